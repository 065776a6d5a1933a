// The real application on a private X server, checked through its QML object tree.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "AppProcess.h"
#include "TestData.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;

// Starts a fresh application for each test, acts on it with clicks, keys or property writes, and
// reads the result back from its live objects. Actions take effect in another process, so a check
// that follows one usually polls with waitFor until the state arrives. The header pill and the
// tray icon serve as two independent views of whether touch control is on.
std::string pillText(AppProcess& app) {
    return app.get("headerPill/pillText", "text").get<std::string>();
}
std::string trayIcon(AppProcess& app) {
    return app.get("tray", "iconState").get<std::string>();
}

// A missing item counts as not visible, so this can be polled before the item exists.
bool visible(AppProcess& app, const std::string& name) {
    const auto i = app.item(name);
    return !i.is_null() && i.value("visible", false);
}

TEST(Desktop, MainWindowShowsHeaderCardsAndSetup) {
    AppProcess app;
    ASSERT_TRUE(app.ok()) << "the application did not start or answer the probe";
    const auto tree = app.command("tree");
    bool mainShown = false;
    for (const auto& w : tree["windows"]) {
        if (w["title"] == "Varrelin") mainShown = w["visible"].get<bool>();
    }
    EXPECT_TRUE(mainShown);
    EXPECT_EQ(app.item("headerTitle")["text"], "Varrelin");
    EXPECT_EQ(pillText(app), "PREVIEW");

    // The cards, top to bottom.
    const std::vector<std::string> order{"controlCard",   "setupCard",  "calibrationCard",
                                         "gesturesCard",  "tuningCard", "motionCard",
                                         "howItWorksCard"};
    // rect holds x, y, width and height, so element 1 is the top edge. Sorted tops mean the cards
    // appear in the listed order.
    std::vector<double> tops;
    for (const auto& name : order) {
        const auto i = app.item(name);
        ASSERT_FALSE(i.is_null()) << name;
        tops.push_back(i["rect"][1].get<double>());
    }
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));

    // No camera here: the camera row and the preview say so, with nothing to allow.
    EXPECT_EQ(app.get("setupCamera/setupDetail", "text"), "No camera found \u2014 plug one in");
    EXPECT_FALSE(app.get("setupCamera/setupButton", "visible").get<bool>());
    EXPECT_EQ(app.get("setupCalibration/setupDetail", "text"), "Using a rough default");
    EXPECT_TRUE(app.get("setupCalibration/setupButton", "visible").get<bool>());
    EXPECT_TRUE(visible(app, "cameraRequest"));
    EXPECT_FALSE(visible(app, "preview"));
    // A status of 0 within the time limit shows that the application ended by itself and without
    // error.
    EXPECT_EQ(app.quitAndWait(10s), 0);
}

TEST(Desktop, TouchControlFromTheSwitchAndTheHotKey) {
    AppProcess app;
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(trayIcon(app), "outlined");
    ASSERT_TRUE(app.clickItem("controlSwitch"));
    EXPECT_TRUE(AppProcess::waitFor([&] { return pillText(app) == "LIVE"; }, 5s));
    // Read once without waiting: the tray icon must already have changed by the time the pill says
    // LIVE.
    EXPECT_EQ(trayIcon(app), "filled");
    EXPECT_TRUE(app.get("overlay", "visible").get<bool>());

    // Ctrl+Alt+T from anywhere: off, and on again.
    app.pressKeys({XK_Control_L, XK_Alt_L, XK_t});
    EXPECT_TRUE(AppProcess::waitFor([&] { return pillText(app) == "PREVIEW"; }, 5s));
    EXPECT_EQ(trayIcon(app), "outlined");
    app.pressKeys({XK_Control_L, XK_Alt_L, XK_t});
    EXPECT_TRUE(AppProcess::waitFor([&] { return pillText(app) == "LIVE"; }, 5s));
    EXPECT_EQ(trayIcon(app), "filled");
    // Another modifier set does nothing.
    app.pressKeys({XK_Super_L, XK_Alt_L, XK_t});
    app.command("tree");  // a round trip, so a wrongly handled key would have arrived
    EXPECT_EQ(pillText(app), "LIVE");
}

TEST(Desktop, ClicksGoThroughTheRing) {
    AppProcess app;
    ASSERT_TRUE(app.ok());
    // Turned on through the engine rather than the switch, so the one click in this test is made
    // with the ring on screen.
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    // Without this wait the click could land before the ring's window is up and would pass without
    // testing anything.
    ASSERT_TRUE(AppProcess::waitFor([&] { return app.get("overlay", "visible") == true; }, 5s));
    // The ring's window covers the whole screen, the switch included.
    const auto sw = app.item("controlSwitch");
    ASSERT_FALSE(sw.is_null());
    const auto screen = app.get("overlay", "width").get<int>();
    // The switch's right edge is x + width. The overlay must reach at least that far, or the click
    // would not pass through it.
    EXPECT_GE(screen, sw["rect"][0].get<double>() + sw["rect"][2].get<double>());
    ASSERT_TRUE(app.clickItem("controlSwitch"));
    EXPECT_TRUE(AppProcess::waitFor([&] { return pillText(app) == "PREVIEW"; }, 5s));
}

TEST(Desktop, ClosingTheWindowKeepsRunningAndShowBringsItBack) {
    AppProcess app;
    ASSERT_TRUE(app.ok());
    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    EXPECT_TRUE(AppProcess::waitFor([&] { return app.get("mainWindow", "visible") == false; }, 5s));
    // Still answering, touch control still switchable.
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    // The tray icon is the witness here because the main window is hidden.
    EXPECT_TRUE(AppProcess::waitFor([&] { return trayIcon(app) == "filled"; }, 5s));
    app.command("call shell showWindow");
    EXPECT_TRUE(AppProcess::waitFor([&] { return app.get("mainWindow", "visible") == true; }, 5s));
    app.command("call shell showWindow");  // already open: still the one window
    const auto tree = app.command("tree");
    int mains = 0;
    // Each comparison adds 0 or 1. Hidden windows would count too, so a second main window is
    // noticed even when it is not visible.
    for (const auto& w : tree["windows"]) mains += w["title"] == "Varrelin";
    EXPECT_EQ(mains, 1);
}

TEST(Desktop, CameraClipShowsTheHandSkeleton) {
    VARRELIN_REQUIRE_SHARED_DATA();
    const auto clip = sharedDataDir() / "videos" / "dex_hand_pinch_fist_10-20.7s.mp4";
    AppProcess app({"--camera", clip.string()});
    ASSERT_TRUE(app.ok());
    EXPECT_TRUE(AppProcess::waitFor([&] { return visible(app, "preview"); }, 10s));
    // The skeleton gets a longer limit than the preview, since a hand must first be detected in
    // the clip, which can be slow on a busy machine.
    EXPECT_TRUE(AppProcess::waitFor(
        [&] {
            // The value may not be a number yet, so its type is checked before get<int>(), which
            // would throw.
            const auto n = app.get("preview", "jointCount");
            return n.is_number() && n.get<int>() >= 15;
        },
        60s))
        << "no hand skeleton was drawn from the clip";
    // Joints alone could be drawn over an empty background; this confirms that the preview also
    // holds a camera picture.
    EXPECT_TRUE(app.get("preview", "hasImage").get<bool>());
}

}  // namespace
}  // namespace varrelin::test
