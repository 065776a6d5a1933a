#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

namespace varrelin {

// "Start Varrelin when I log in": an XDG autostart entry that starts the program with
// --background. The entry itself is the stored state (it is not a setting): present and not
// hidden means on.
class Autostart : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    // Why the last change failed and what to do, or empty.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

  public:
    // `entry`: the autostart file; `program`: what it starts.
    Autostart(QString entry = defaultEntry(), QString program = QString(),
              QObject* parent = nullptr);

    bool enabled() const;
    void setEnabled(bool on);
    const QString& error() const { return error_; }
    const QString& entry() const { return entry_; }

    // $XDG_CONFIG_HOME/autostart/varrelin.desktop
    static QString defaultEntry();
    // The Exec= value that starts `program` in the background (quoted as the desktop entry
    // format asks when the path needs it).
    static QString execLine(const QString& program);

    // Writes a line to the diagnostic log.
    std::function<void(const std::string&)> log;

  signals:
    void enabledChanged();
    void errorChanged();

  private:
    void setError(const QString& error);

    QString entry_;
    QString program_;
    QString error_;
};

}  // namespace varrelin
