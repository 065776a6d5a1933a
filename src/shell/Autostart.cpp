/*
 * Turns starting at login on and off by writing or deleting one desktop entry, and reads that same
 * file back whenever the state is asked for. No copy of the state is kept in memory, so a change
 * made by another program shows at the next enabled() call. setEnabled() gets its command line
 * from execLine() and hands its outcome to setError(), which keeps the last failure for display
 * and is cleared by the next success.
 */
#include "shell/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include "shell/WriteProblem.h"

namespace varrelin {

// An empty program stands for the running executable. Its path comes from QCoreApplication, so the
// application object must exist before this is built that way.
Autostart::Autostart(QString entry, QString program, QObject* parent)
    : QObject(parent),
      entry_(std::move(entry)),
      program_(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program)) {}

QString Autostart::defaultEntry() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/varrelin.desktop");
}

QString Autostart::execLine(const QString& program) {
    // Inside quotes the format reserves ", `, $ and \ (escaped with \); % is doubled anywhere.
    QString path = program;
    path.replace(QLatin1Char('%'), QLatin1String("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote =
        std::any_of(path.begin(), path.end(), [](QChar c) { return reserved.contains(c); });
    // /opt/my app/50% becomes "/opt/my app/50%%" --background: the space calls for the quotes, a
    // percent sign alone would not. The option stays outside the quotes so that it is an argument
    // of its own.
    if (quote) {
        QString escaped;
        for (QChar c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += QLatin1Char('\\');
            escaped += c;
        }
        path = QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    return path + QStringLiteral(" --background");
}

bool Autostart::enabled() const {
    QFile file(entry_);
    // A missing or unreadable entry counts as off.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    // A desktop may switch an entry off without removing it.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

void Autostart::setEnabled(bool on) {
    const bool was = enabled();
    if (on) {
        const QString folder = QFileInfo(entry_).absolutePath();
        // QSaveFile writes to a temporary file and replaces the entry only in commit(), so a
        // failed write leaves an earlier entry as it was.
        QSaveFile file(entry_);
        const QByteArray text = QStringLiteral(
                                    "[Desktop Entry]\n"
                                    "Type=Application\n"
                                    "Name=Varrelin\n"
                                    "Comment=Touch-style control for your computer — camera hand "
                                    "tracking + built-in motion sensor\n"
                                    "Exec=%1\n"
                                    "Icon=varrelin\n"
                                    "Terminal=false\n"
                                    "X-GNOME-Autostart-enabled=true\n")
                                    .arg(execLine(program_))
                                    .toUtf8();
        const bool folderMade = QDir().mkpath(folder);
        // The checks stop at the first failure, so errorString() below describes that step.
        // Without the folder the file was never opened and has no error to give, hence
        // whyNotWritable().
        if (!folderMade || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size() ||
            !file.commit()) {
            const QString reason =
                folderMade ? file.errorString()
                           : QString::fromStdString(whyNotWritable(entry_.toStdString()));
            setError(QStringLiteral("Could not write %1 (%2). Make sure %3 is a folder you can "
                                    "write to, then try again.")
                         .arg(entry_, reason, folder));
        } else {
            setError({});
            if (log) log("start at login on: " + entry_.toStdString());
        }
    } else if (QFile::exists(entry_) && !QFile::remove(entry_)) {
        setError(QStringLiteral("Could not remove %1. Remove it yourself to stop starting "
                                "Varrelin when you log in.")
                     .arg(entry_));
    } else {
        setError({});
        // Silent when there was no entry or it was already switched off, since nothing changed for
        // the user.
        if (was && log) log("start at login off: removed " + entry_.toStdString());
    }
    // Also when nothing changed: the switch that asked must show the file's state again.
    emit enabledChanged();
}

void Autostart::setError(const QString& error) {
    // Logged before the comparison: a repeated failure leaves a line each time, while errorChanged
    // is emitted only when the text differs.
    if (!error.isEmpty() && log) log("start at login: " + error.toStdString());
    if (error_ == error) return;
    error_ = error;
    emit errorChanged();
}

}  // namespace varrelin
