/*
 * Checks that one copy of the program becomes the primary and that later copies hand it their
 * request over a local socket. A copy first calls claim(), which tells its role, and the primary
 * then calls listen() and answers from its event loop. Each test works in its own temporary
 * folder, which both copies must share to find each other.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <future>

#include "shell/SingleInstance.h"

namespace varrelin {
namespace {

// The reply of a later copy, asked on its own thread while this one's event loop answers.
Result<SingleInstance::Role> claimBeside(const QString& folder, const QString& request) {
    // The captures by reference are fine because this function does not return before the other
    // thread is done.
    auto later = std::async(std::launch::async, [&] {
        SingleInstance second(folder);
        return second.claim(request);
    });
    // The later copy waits for a reply that only this thread's event loop can give, so calling
    // get() right away would block both. The 10 ms wait keeps the loop from spinning.
    while (later.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return later.get();
}

TEST(SingleInstance, LaterCopiesHandTheirRequestToTheFirst) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/varrelin";
    SingleInstance first(folder);
    const auto role = first.claim("show");
    ASSERT_TRUE(role) << role.message();
    ASSERT_EQ(*role, SingleInstance::Role::primary);
    const auto listening = first.listen();
    ASSERT_TRUE(listening) << listening.message();
    int shows = 0, toggles = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shows; });
    QObject::connect(&first, &SingleInstance::toggleRequested, [&] { ++toggles; });

    struct Case {
        QString request;
        const char* refusal;  // none: handed over
        int shows, toggles;
    };
    // The counts are running totals over the rows: after "toggle" the one show from the row before
    // still stands. "ping" is accepted but raises neither signal, and an unknown request must
    // change nothing.
    const Case cases[] = {
        {"show", nullptr, 1, 0},
        {"toggle", nullptr, 1, 1},
        {"ping", nullptr, 1, 1},
        {"explode", "the running copy refused \"explode\": unknown request", 1, 1},
    };
    for (const Case& c : cases) {
        const auto later = claimBeside(folder, c.request);
        if (c.refusal) {
            ASSERT_FALSE(later) << c.request.toStdString();
            EXPECT_EQ(later.message(), c.refusal);
        } else {
            ASSERT_TRUE(later) << later.message();
            EXPECT_EQ(*later, SingleInstance::Role::handedOver) << c.request.toStdString();
        }
        EXPECT_EQ(shows, c.shows) << c.request.toStdString();
        EXPECT_EQ(toggles, c.toggles) << c.request.toStdString();
    }
}

TEST(SingleInstance, SocketLeftByADeadCopyIsReplaced) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/varrelin";
    // Mode 0700 matters, as claim() refuses a folder that others can reach.
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    // A bound socket nobody listens on any more, as a killed copy leaves it.
    SingleInstance probe(folder);
    // The probe never claims anything. It only tells which socket path the class uses for this
    // folder.
    const QByteArray path = QFile::encodeName(probe.socketPath());
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed, so the copied path ends in a null byte as long as it is shorter than
    // sun_path.
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // bind() creates the socket file and close() does not remove it, so the next copy finds a path
    // that is taken but refuses connections.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(s);

    SingleInstance next(folder);
    const auto role = next.claim("show");
    ASSERT_TRUE(role) << role.message();
    ASSERT_EQ(*role, SingleInstance::Role::primary);
    const auto listening = next.listen();
    ASSERT_TRUE(listening) << listening.message();
    // A full round trip shows that the new socket really answers, not just that listen() reported
    // success.
    const auto later = claimBeside(folder, "ping");
    ASSERT_TRUE(later) << later.message();
    EXPECT_EQ(*later, SingleInstance::Role::handedOver);
}

TEST(SingleInstance, RefusesAFolderOthersCanReach) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/varrelin";
    // mkdir() cuts the mode by the umask, for example 0777 to 0755 with 022, so the chmod() after
    // it sets the open mode in full.
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0777), 0);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    SingleInstance instance(folder);
    const auto role = instance.claim("show");
    ASSERT_FALSE(role);
    // The message has to name the folder, so that the user knows what to correct.
    EXPECT_NE(role.message().find(folder.toStdString()), std::string::npos) << role.message();
    // The refusal must come before anything is written into the folder.
    EXPECT_FALSE(QFile::exists(instance.lockPath()));
}

}  // namespace
}  // namespace varrelin
