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
SingleInstance::Role claimBeside(const QString& folder, const QString& request, QString* error) {
    auto later = std::async(std::launch::async, [&] {
        SingleInstance second(folder);
        const auto role = second.claim(request);
        *error = second.error();
        return role;
    });
    while (later.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return later.get();
}

TEST(SingleInstance, LaterCopiesHandTheirRequestToTheFirst) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/varrelin";
    SingleInstance first(folder);
    ASSERT_EQ(first.claim("show"), SingleInstance::Role::primary) << first.error().toStdString();
    ASSERT_TRUE(first.listen()) << first.error().toStdString();
    int shows = 0, toggles = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shows; });
    QObject::connect(&first, &SingleInstance::toggleRequested, [&] { ++toggles; });

    struct Case {
        QString request;
        SingleInstance::Role role;
        int shows, toggles;
    };
    const Case cases[] = {
        {"show", SingleInstance::Role::handedOver, 1, 0},
        {"toggle", SingleInstance::Role::handedOver, 1, 1},
        {"ping", SingleInstance::Role::handedOver, 1, 1},
        {"explode", SingleInstance::Role::failed, 1, 1},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(claimBeside(folder, c.request, &error), c.role) << c.request.toStdString();
        EXPECT_EQ(shows, c.shows) << c.request.toStdString();
        EXPECT_EQ(toggles, c.toggles) << c.request.toStdString();
        EXPECT_EQ(error.isEmpty(), c.role != SingleInstance::Role::failed) << error.toStdString();
    }
}

TEST(SingleInstance, SocketLeftByADeadCopyIsReplaced) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/varrelin";
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    // A bound socket nobody listens on any more, as a killed copy leaves it.
    SingleInstance probe(folder);
    const QByteArray path = QFile::encodeName(probe.socketPath());
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(s);

    SingleInstance next(folder);
    ASSERT_EQ(next.claim("show"), SingleInstance::Role::primary) << next.error().toStdString();
    ASSERT_TRUE(next.listen()) << next.error().toStdString();
    QString error;
    EXPECT_EQ(claimBeside(folder, "ping", &error), SingleInstance::Role::handedOver)
        << error.toStdString();
}

TEST(SingleInstance, RefusesAFolderOthersCanReach) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/varrelin";
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0777), 0);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    SingleInstance instance(folder);
    EXPECT_EQ(instance.claim("show"), SingleInstance::Role::failed);
    EXPECT_TRUE(instance.error().contains(folder)) << instance.error().toStdString();
    EXPECT_FALSE(QFile::exists(instance.lockPath()));
}

}  // namespace
}  // namespace varrelin
