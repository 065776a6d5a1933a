#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include "common/Result.h"

namespace varrelin {

// One running copy per user. The first copy takes an flock on a lock file and listens on a local
// socket beside it; a later start hands its request to that copy and exits. The kernel drops the
// lock when a copy dies in any way (SIGKILL too), so a socket file left behind by a crash never
// blocks the next start: whoever holds the lock replaces it.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    enum class Role { primary, handedOver };

    // `folder` holds the lock and the socket; created (mode 0700) when missing.
    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Becomes the running copy, or sends `request` ("show", "toggle" or "ping") to the copy that
    // runs and waits for its answer, or says what went wrong and what to do. Plain system calls:
    // no Qt application object is needed yet.
    Result<Role> claim(const QString& request);
    // Starts answering later copies (the running copy, once the Qt application exists).
    Result<void> listen();

    QString socketPath() const { return folder_ + QStringLiteral("/instance.socket"); }
    QString lockPath() const { return folder_ + QStringLiteral("/instance.lock"); }

    // $XDG_RUNTIME_DIR/varrelin, or a private folder under /tmp without a runtime folder.
    static QString defaultFolder();

  signals:
    void showRequested();
    void toggleRequested();

  private:
    Result<void> prepareFolder();
    // Whether this copy holds the lock now (false: another copy does).
    Result<bool> tryLock();
    // The running copy's answer to `request`, or an empty string when none listens yet; a
    // failure when asking again is no use (or could switch touch control twice).
    Result<QString> send(const QString& request);
    QString handle(const QString& request);

    QString folder_;
    int lockFd_ = -1;
    QLocalServer server_;
};

}  // namespace varrelin
