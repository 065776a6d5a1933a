// The real calibration window over a played hand: opened from the calibration card, driven by
// Space and Escape pressed on the X server.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>

#include "AppProcess.h"
#include "HandFixtures.h"
#include "tracking/Recording.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

// A pointing hand that sways side to side for two minutes: it never holds still long enough for a
// corner to be taken by itself, so only Space captures one however slowly the test runs.
std::string pointingHand() {
    std::string out;
    for (int i = 0; i < 120 * 30; ++i) {
        const double t = i / 30.0;
        const Point wrist{0.5 + 0.1 * std::sin(2 * M_PI * t), 0.75};
        out += encodeRecordedFrame({t, 960, 540, {HandBuilder::pose("point").at(wrist).build()}}) +
               "\n";
    }
    return out;
}

std::string text(AppProcess& app, const std::string& name) {
    const auto v = app.get(name, "text");
    return v.is_string() ? v.get<std::string>() : "";
}

bool calibrationOpen(AppProcess& app) {
    return !app.get("engine", "calib").is_null();
}

TEST(Desktop, CalibrationWindowFollowsTheHandAndTakesSpaceAndEscape) {
    TempFile hands(pointingHand());
    ASSERT_FALSE(hands.path().empty());
    AppProcess app({"--hands", hands.path()});
    ASSERT_TRUE(app.ok());

    ASSERT_TRUE(app.clickItem("trackpadButton"));
    ASSERT_TRUE(AppProcess::waitFor([&] { return calibrationOpen(app); }, 5s));
    ASSERT_TRUE(AppProcess::waitFor([&] { return app.get("target", "visible") == true; }, 5s));
    EXPECT_EQ(text(app, "calibHeading"),
              "Move your pointing hand to the TOP-LEFT of a comfortable area");
    // The played hand is seen: the status says so and the thumbnail draws its skeleton.
    EXPECT_TRUE(AppProcess::waitFor(
        [&] { return text(app, "calibStatus") == "Pointing \u2014 hold still"; }, 10s))
        << text(app, "calibStatus");
    EXPECT_TRUE(AppProcess::waitFor(
        [&] {
            const auto n = app.get("calibPreview", "jointCount");
            return n.is_number() && n.get<int>() > 0;
        },
        10s));

    // Space captures this corner at once: the next one is asked for.
    app.pressKeys({XK_space});
    EXPECT_TRUE(AppProcess::waitFor([&] { return app.get("engine", "calib")["index"] == 1; }, 5s))
        << app.get("engine", "calib").dump();
    EXPECT_TRUE(AppProcess::waitFor(
        [&] { return text(app, "calibHeading").find("TOP-RIGHT") != std::string::npos; }, 5s))
        << text(app, "calibHeading");

    // Escape cancels: the session and the window go.
    app.pressKeys({XK_Escape});
    EXPECT_TRUE(AppProcess::waitFor([&] { return !calibrationOpen(app); }, 5s));
    const auto tree = app.command("tree");
    for (const auto& w : tree["windows"]) {
        if (w["name"] == "calibrationWindow") {
            EXPECT_FALSE(w["visible"].get<bool>());
        }
    }
}

}  // namespace
}  // namespace varrelin::test
