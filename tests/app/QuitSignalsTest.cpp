// Quit signals reach the Qt main thread as a call, and the old handlers come back afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "QtWait.h"
#include "shell/QuitSignals.h"

namespace varrelin {
namespace {

TEST(QuitSignals, SignalBecomesACallOnTheMainThreadAndHandlersAreRestored) {
    // SIGUSR1/2 stand in for SIGTERM and SIGINT, which would end the test runner if missed.
    std::vector<int> got;
    {
        QuitSignals quit([&](int sig) { got.push_back(sig); }, {SIGUSR1, SIGUSR2});
        ASSERT_TRUE(quit.ok());
        // Only one set of handlers at a time.
        QuitSignals second([&](int) { got.push_back(-1); }, {SIGUSR2});
        EXPECT_FALSE(second.ok());
        ::raise(SIGUSR1);
        EXPECT_TRUE(got.empty()) << "ran inside the signal handler";
        ASSERT_TRUE(test::runUntil([&] { return !got.empty(); }));
        EXPECT_EQ(got, std::vector<int>{SIGUSR1});
    }
    struct sigaction now {};
    ::sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ::sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);

    // Installed again after the first one went: a fresh count, so one signal is again a call.
    got.clear();
    QuitSignals again([&](int sig) { got.push_back(sig); }, {SIGUSR2});
    ASSERT_TRUE(again.ok());
    ::raise(SIGUSR2);
    ASSERT_TRUE(test::runUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<int>{SIGUSR2});
}

TEST(QuitSignals, ASecondSignalWhileTheQuitRunsEndsTheProcess) {
    // The first one only asks for the orderly quit (which here never runs); the second one,
    // e.g. a second Ctrl+C because the quit hangs, ends the process the default way.
    EXPECT_EXIT(
        {
            QuitSignals quit([](int) {}, {SIGUSR1});
            ::raise(SIGUSR1);
            ::raise(SIGUSR1);
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGUSR1), "");
}

}  // namespace
}  // namespace varrelin
