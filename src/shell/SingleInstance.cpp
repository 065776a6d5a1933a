/*
 * Keeps to one running copy per user with a locked file and a line-based local socket in a private
 * folder. claim() checks the folder, then alternates between trying the lock and sending the
 * request until one of them settles the role. The primary copy calls listen(); from then on a
 * connection brings one line, handle() turns it into a signal, and the one-line answer tells the
 * later copy whether its request was taken. The lock must be held before listen(), which deletes
 * any socket file it finds.
 */
#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace varrelin {

namespace {

using Clock = std::chrono::steady_clock;

// A copy that has the lock but is still loading its window may take this long to listen.
constexpr auto kStartupWait = std::chrono::seconds(15);
// The running copy answers from its event loop; a busy loop still answers within this.
constexpr int kAnswerSeconds = 10;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Failure failure(const QString& why) {
    return Failure{why.toStdString()};
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the loop drains them.
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // A request can arrive in pieces: nothing is read until the newline is there, and
                // the next readyRead looks again.
                if (!socket->canReadLine()) return;
                const QString request = QString::fromUtf8(socket->readLine()).trimmed();
                socket->write(handle(request).toUtf8() + "\n");
                socket->flush();
                // Closes only after the pending answer is written; the disconnected signal then
                // deletes the socket.
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    // Closing the descriptor drops the lock. The file stays, because removing it could let two
    // copies lock different files under the same name.
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable that names a missing folder falls through to the temporary folder, where the user
    // id keeps users apart, as in varrelin-1000.
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + QStringLiteral("/varrelin");
    return QDir::tempPath() + QStringLiteral("/varrelin-") + QString::number(::getuid());
}

Result<void> SingleInstance::prepareFolder() {
    const QByteArray path = QFile::encodeName(folder_);
    // An existing folder passes here and is judged by the checks below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return failure(QStringLiteral("cannot create %1: %2").arg(folder_, systemError(errno)));
    // In a shared folder such as /tmp someone else could have made it first to catch our
    // requests: only a private folder of our own will do.
    struct stat st {};
    // lstat() does not follow links, so a symbolic link fails S_ISDIR whatever it points to. 077
    // covers the bits of group and others: 0750 leaves 050 and is refused, 0700 leaves 0 and
    // passes.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        return failure(QStringLiteral("%1 is not a private folder of this user; remove it or set "
                                      "XDG_RUNTIME_DIR to one, then start Varrelin again")
                           .arg(folder_));
    }
    // Equality is refused too, to leave room for the closing zero: with a sun_path of 108 bytes,
    // 107 is the longest path. The memcpy in send() relies on this check.
    if (QFile::encodeName(socketPath()).size() >= static_cast<int>(sizeof(sockaddr_un::sun_path))) {
        return failure(QStringLiteral("the path %1 is too long for a local socket; set "
                                      "XDG_RUNTIME_DIR to a shorter folder")
                           .arg(socketPath()));
    }
    return {};
}

Result<bool> SingleInstance::tryLock() {
    // The descriptor is kept between attempts, so a retry only repeats flock(). O_CLOEXEC keeps a
    // program started later from inheriting it and holding the lock after this copy has gone.
    if (lockFd_ < 0) {
        lockFd_ = ::open(QFile::encodeName(lockPath()).constData(),
                         O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0)
            return failure(
                QStringLiteral("cannot open %1: %2").arg(lockPath(), systemError(errno)));
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
    // An interrupted call counts as "not ours yet", and claim() comes round again.
    if (errno != EWOULDBLOCK && errno != EINTR)
        return failure(QStringLiteral("cannot lock %1: %2").arg(lockPath(), systemError(errno)));
    return false;
}

Result<SingleInstance::Role> SingleInstance::claim(const QString& request) {
    if (const auto prepared = prepareFolder(); !prepared) return prepared.failure();
    const auto deadline = Clock::now() + kStartupWait;
    // The lock is tried afresh in each round, so if the other copy dies while starting, this one
    // takes its place.
    for (;;) {
        const auto locked = tryLock();
        if (!locked) return locked.failure();
        if (*locked) return Role::primary;
        const auto answer = send(request);
        if (!answer) return answer.failure();
        if (*answer == QLatin1String("ok")) return Role::handedOver;
        // An answer other than "ok" is final, since repeating the same request would not change
        // it. Only an empty one, when nobody listens yet, leads to another round.
        if (!answer->isEmpty()) {
            return failure(
                QStringLiteral("the running copy refused \"%1\": %2").arg(request, *answer));
        }
        if (Clock::now() > deadline) {
            return failure(QStringLiteral("another copy holds %1 but does not listen on %2; end "
                                          "that varrelin and start it again")
                               .arg(lockPath(), socketPath()));
        }
        // With this pause the 15 seconds allow at most about 150 rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

Result<QString> SingleInstance::send(const QString& request) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return failure(QStringLiteral("cannot open a local socket: %1").arg(systemError(errno)));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath());
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Not listening yet (still starting) or a file left by a crash: the caller tries again.
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(s);
        return QString();
    }
    const QByteArray line = request.toUtf8() + "\n";
    // The limit applies to each read(), not to the answer as a whole.
    timeval tv{kAnswerSeconds, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    QByteArray answer;
    // MSG_NOSIGNAL turns a peer that has gone into an error result; otherwise SIGPIPE would end
    // this process.
    if (::send(s, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL) ==
        line.size()) {
        char buf[256];
        while (!answer.contains('\n')) {
            const ssize_t n = ::read(s, buf, sizeof(buf));
            // End of stream and timeout both leave the answer without its newline, which becomes
            // the failure below.
            if (n <= 0) break;
            answer.append(buf, n);
        }
    }
    ::close(s);
    // Sent but unanswered: asking again could switch touch control twice.
    if (!answer.contains('\n')) {
        return failure(QStringLiteral("the running copy did not answer on %1; end it and start "
                                      "Varrelin again")
                           .arg(socketPath()));
    }
    return QString::fromUtf8(answer).trimmed();
}

Result<void> SingleInstance::listen() {
    // We hold the lock, so a socket file already there was left by a copy that died.
    QLocalServer::removeServer(socketPath());
    // Must precede listen(), which creates the socket with these access rights.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(socketPath())) return {};
    return failure(
        QStringLiteral("cannot listen on %1: %2").arg(socketPath(), server_.errorString()));
}

QString SingleInstance::handle(const QString& request) {
    if (request == QLatin1String("show")) {
        emit showRequested();
    } else if (request == QLatin1String("toggle")) {
        emit toggleRequested();
    } else if (request != QLatin1String("ping")) {
        return QStringLiteral("unknown request");
    }
    // "ping" gets here without a signal, so it shows that a copy answers and changes nothing.
    return QStringLiteral("ok");
}

}  // namespace varrelin
