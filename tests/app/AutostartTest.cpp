/*
 * Exercises the start-at-login switch against a real desktop entry file in a temporary folder.
 * Each test builds an Autostart with its own entry path and program, so the state under test is
 * whatever that file holds. The tests follow the switch through writing and removing the entry,
 * reading back entries disabled from outside, quoting the Exec line, and failing to create the
 * folder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "shell/Autostart.h"

namespace varrelin {
namespace {

// A file that can't be opened gives a null string, so a missing entry fails the text checks that
// follow instead of stopping the test.
QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Autostart, SwitchWritesAndRemovesTheEntry) {
    QTemporaryDir dir;
    // Neither config nor autostart exists in the fresh temporary folder, so switching on must
    // create both levels before it can write the entry.
    const QString entry = dir.path() + "/config/autostart/varrelin.desktop";
    Autostart autostart(entry, "/usr/bin/varrelin");
    std::vector<std::string> logged;
    autostart.log = [&](const std::string& line) { logged.push_back(line); };
    QSignalSpy changed(&autostart, &Autostart::enabledChanged);
    EXPECT_FALSE(autostart.enabled());

    autostart.setEnabled(true);
    EXPECT_TRUE(autostart.enabled());
    EXPECT_TRUE(autostart.error().isEmpty());
    const QString text = read(entry);
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/varrelin --background\n")) << text.toStdString();
    // The format check runs only where the validator is installed; the text checks above hold
    // everywhere.
    if (const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
        !validate.isEmpty()) {
        QProcess p;
        p.start(validate, {entry});
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }

    autostart.setEnabled(false);
    EXPECT_FALSE(autostart.enabled());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(changed.count(), 2);
    // Switching on and switching off each log one line and emit one signal.
    EXPECT_EQ(logged.size(), 2u);
}

TEST(Autostart, EntrySwitchedOffByTheDesktopReadsAsOff) {
    QTemporaryDir dir;
    const QString entry = dir.path() + "/varrelin.desktop";
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // WriteOnly truncates, so the second pass replaces the first entry and each key is tested
        // alone.
        QFile f(entry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Desktop Entry]\nType=Application\nExec=varrelin\n") + line + "\n");
        f.close();
        EXPECT_FALSE(Autostart(entry, "/usr/bin/varrelin").enabled()) << line;
    }
}

TEST(Autostart, ExecLineQuotesWhatTheFormatReserves) {
    struct Case {
        QString program, exec;
    };
    // A space, dollar sign or double quote puts the program in quotes, with the last two also
    // escaped by a backslash. A percent sign is doubled but needs no quotes, and --background
    // stays outside them.
    const Case cases[] = {
        {"/usr/bin/varrelin", "/usr/bin/varrelin --background"},
        {"/home/a b/varrelin", "\"/home/a b/varrelin\" --background"},
        {"/opt/$x/v\"r", "\"/opt/\\$x/v\\\"r\" --background"},
        {"/opt/100%/varrelin", "/opt/100%%/varrelin --background"},
    };
    for (const Case& c : cases) EXPECT_EQ(Autostart::execLine(c.program), c.exec);
}

TEST(Autostart, FolderThatCannotBeMadeIsReported) {
    QTemporaryDir dir;
    // A file where the autostart folder should be.
    QFile blocker(dir.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Autostart autostart(dir.path() + "/autostart/varrelin.desktop", "/usr/bin/varrelin");
    std::vector<std::string> logged;
    autostart.log = [&](const std::string& line) { logged.push_back(line); };
    QSignalSpy changed(&autostart, &Autostart::enabledChanged);
    autostart.setEnabled(true);
    EXPECT_FALSE(autostart.enabled());
    EXPECT_TRUE(autostart.error().contains(dir.path() + "/autostart"))
        << autostart.error().toStdString();
    // Must be an ASSERT, because the next line indexes the first entry.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("start at login"), std::string::npos);
    // The switch is told to show the real state again.
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace varrelin
