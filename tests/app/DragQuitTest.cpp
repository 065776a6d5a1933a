// The real application holding a drag from a played hand recording, then quitting: whichever
// way it is asked to quit, the X server must not be left with the button held.
#include <gtest/gtest.h>
#include <signal.h>

#include "AppProcess.h"
#include "HandFixtures.h"
#include "tracking/Recording.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

// Point for a second and a half, pinch still, then drag to the right; the last frame (still
// pinching) is held by the player for as long as the application runs.
std::string dragRecording() {
    return ScriptedRecording({0.45, 0.8})
        .add("point", 45, {0.001, 0})
        .add("pinch", 12)
        .add("pinch", 30, {0.005, 0})
        .text();
}

// "camera on" or "camera off": what the log last said about the camera.
std::string lastCameraLine(const std::string& log) {
    const size_t on = log.rfind("camera on");
    const size_t off = log.rfind("camera off");
    if (on == std::string::npos && off == std::string::npos) return "";
    if (off == std::string::npos || (on != std::string::npos && on > off)) return "camera on";
    return "camera off";
}

enum class QuitBy { trayQuit, sigterm, sigint };

std::string name(QuitBy q) {
    switch (q) {
        case QuitBy::trayQuit:
            return "TrayQuit";
        case QuitBy::sigterm:
            return "Sigterm";
        case QuitBy::sigint:
            return "Sigint";
    }
    return "?";
}
void PrintTo(QuitBy q, std::ostream* os) {
    *os << name(q);
}

class DragQuit : public ::testing::TestWithParam<QuitBy> {};

TEST_P(DragQuit, ReleasesTheHeldButton) {
    TempFile hands(dragRecording());
    ASSERT_FALSE(hands.path().empty());
    AppProcess app({"--hands", hands.path()});
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    EXPECT_FALSE(app.leftButtonHeld());

    // The recording plays from the start whenever the camera starts. With the window open it
    // already runs (in preview: nothing posted), so close the window to stop it and let switching
    // touch control on start it afresh.
    ASSERT_TRUE(AppProcess::waitFor([&] { return count(app.log(), "camera on") >= 1; }, 10s))
        << app.log();
    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    ASSERT_TRUE(AppProcess::waitFor([&] { return lastCameraLine(app.log()) == "camera off"; }, 10s))
        << app.log();
    const int starts = count(app.log(), "camera on");
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    ASSERT_TRUE(
        AppProcess::waitFor([&] { return count(app.log(), "camera on") == starts + 1; }, 10s))
        << app.log();

    ASSERT_TRUE(AppProcess::waitFor([&] { return app.leftButtonHeld(); }, 20s))
        << "the played pinch never pressed the button\n"
        << app.log();
    ASSERT_TRUE(
        AppProcess::waitFor([&] { return app.log().find("drag start") != std::string::npos; }, 10s))
        << app.log();
    // Still held once the hand stops moving: a drag, not a click.
    app.command("tree");
    EXPECT_TRUE(app.leftButtonHeld());

    std::optional<int> status;
    switch (GetParam()) {
        case QuitBy::trayQuit:
            status = app.quitAndWait(15s);
            break;
        case QuitBy::sigterm:
            status = app.signalAndWait(SIGTERM, 15s);
            break;
        case QuitBy::sigint:
            status = app.signalAndWait(SIGINT, 15s);
            break;
    }
    EXPECT_EQ(status, 0) << "the application did not quit in order";
    EXPECT_FALSE(app.leftButtonHeld()) << "the button is still held after quitting";
    if (GetParam() != QuitBy::trayQuit) {
        const int sig = GetParam() == QuitBy::sigterm ? SIGTERM : SIGINT;
        EXPECT_NE(app.log().find("quit on signal " + std::to_string(sig)), std::string::npos)
            << app.log();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, DragQuit,
                         ::testing::Values(QuitBy::trayQuit, QuitBy::sigterm, QuitBy::sigint),
                         [](const auto& info) { return name(info.param); });

}  // namespace
}  // namespace varrelin::test
