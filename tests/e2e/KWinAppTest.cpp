// The real application (and the replay) on private headless KWins, KDE Plasma's compositor: the
// ring on the pointer in KWin's own screenshot and clicks through it, Ctrl+Alt+T through KWin's
// global shortcuts, what the window says and does while KWin withholds its fake input, and
// logical points on a scaled output. One KWin per test.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "AppProcess.h"
#include "ChildProcess.h"
#include "HandFixtures.h"
#include "HandScript.h"
#include "HeadlessKWin.h"
#include "KWinScreenShot.h"
#include "RunProcess.h"
#include "WaylandApp.h"
#include "platform/kwin/KGlobalAccelHotKey.h"
#include "platform/kwin/KWinDesktop.h"

using namespace varrelin;
using namespace std::chrono_literals;
using test::AppProcess;
using test::RunningApp;

namespace {

namespace fs = std::filesystem;

const std::vector<uint32_t> kCtrlAltT{KEY_LEFTCTRL, KEY_LEFTALT, KEY_T};

// A KWin whose desktop files give `program` (and this test program) the fake input.
test::HeadlessKWin::Options trusting(const std::string& program) {
    test::HeadlessKWin::Options o;
    o.trusted = {program};
    return o;
}

// The same on a 1920x1080 output scaled by 2: 960x540 logical pixels.
test::HeadlessKWin::Options trustingScaled(const std::string& program) {
    test::HeadlessKWin::Options o = trusting(program);
    o.width = 960;
    o.height = 540;
    o.scale = 2;
    return o;
}

// The client window, full screen (KWin puts it at the output's corner), once it shows.
std::unique_ptr<test::ChildProcess> startClient(const test::HeadlessKWin& kwin) {
    test::ChildProcess::Options options;
    options.env = kwin.clientEnv();
    auto client = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{VARRELIN_TEST_CLIENT, "--full-screen"}, options);
    if (!client->waitForLine("ready", 30s)) return nullptr;
    return client;
}

// The point of a client line of this kind: "move X Y BUTTONS T" or "press BUTTON X Y T".
std::optional<Point> pointOf(const std::string& line, const std::string& kind) {
    std::istringstream in(line);
    std::string what, button;
    double x = 0, y = 0;
    if (!(in >> what) || what != kind) return std::nullopt;
    if (kind != "move" && !(in >> button)) return std::nullopt;
    if (!(in >> x >> y)) return std::nullopt;
    return Point{x, y};
}

// Reads the client's lines until one of `kind` lies within `tolerance` of p (anywhere when
// tolerance is negative); its point, or none in time.
std::optional<Point> lineNear(test::ChildProcess& client, const std::string& kind, Point p,
                              double tolerance, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = client.readLine(100ms);
        const auto at = line ? pointOf(*line, kind) : std::nullopt;
        if (at && (tolerance < 0 || hypot(*at - p) <= tolerance)) return at;
    }
    return std::nullopt;
}

bool logSays(const RunningApp& app, const std::string& text) {
    return AppProcess::waitFor([&] { return app.log().find(text) != std::string::npos; }, 10s);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A pointing hand that pinches for a moment every two seconds, for a minute.
std::string pinchingHand() {
    test::ScriptedRecording hand({0.5, 0.8});
    for (int k = 0; k < 30; ++k) hand.add("point", 51).add("pinch", 9);
    return hand.text();
}

const test::HeadlessKWin::Action kOther{"other", "launch", "Other", "Launch"};
const test::HeadlessKWin::Action kOurs{"varrelin", "toggle-touch-control", "Varrelin",
                                       "Touch control on/off"};
constexpr int kCtrlAltR = 0x04000000 | 0x08000000 | 0x52;

}  // namespace

// With the desktop file KWin asks for, the application posts through KWin's fake input: the
// window and the log say so, the pointer goes where the ring is (the client below sees it arrive,
// and KWin draws its cursor there), KWin's screenshot shows the ring there and nothing else when
// it goes, and a click at the ring's centre reaches the window beneath.
TEST(KWinApp, TheRingIsOnThePointerAndClicksAtItsCentreReachTheWindowBelow) {
    test::HeadlessKWin kwin(trusting(VARRELIN_APP_BIN));
    ASSERT_EQ(kwin.error(), "");
    test::RuntimeDir files;
    auto client = startClient(kwin);
    ASSERT_TRUE(client) << "the client did not show";

    RunningApp app;
    ASSERT_TRUE(app.start(files.path(), kwin.clientEnv()));
    EXPECT_EQ(app.get("setupAccessibility", "detail"),
              "Can click, drag & scroll through KDE Plasma (KWin fake input)");
    EXPECT_TRUE(logSays(app, "input backend: KDE Plasma (KWin fake input)\n")) << app.log();
    const auto shoot = [&](const std::string& path) {
        return [&kwin, path] { return test::kwinScreenShot(kwin.busAddress(), path).empty(); };
    };
    // (The window itself keeps changing: its preview shows the hand.)
    const std::string window = files.path() + "/window.png";
    ASSERT_TRUE(shoot(window)());
    test::keepScreenshot(window, "kwin-window.png");
    // The main window out of the way: the client fills the screen under the ring. What the screen
    // shows then is what the ring is drawn over.
    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    const std::string bare = files.path() + "/bare.png";
    ASSERT_TRUE(
        test::settledPicture(QImage(QString::fromStdString(window)), bare, 10s, shoot(bare)))
        << "the window did not go";
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    const auto ring = test::settledRing(app);
    ASSERT_TRUE(ring) << app.log();
    const Point p{std::round(ring->x()), std::round(ring->y())};
    EXPECT_TRUE(lineNear(*client, "move", p, 1.5, 10s))
        << "the pointer did not arrive at the ring's point " << p.x << "," << p.y;

    // The ring shows a moment after the application has it where it settled.
    const std::string withRing = files.path() + "/with-ring.png";
    ASSERT_TRUE(
        test::settledPicture(QImage(QString::fromStdString(bare)), withRing, 10s, shoot(withRing)))
        << "the ring did not show";
    test::keepScreenshot(withRing, "kwin-ring.png");
    const QImage before(QString::fromStdString(withRing));
    ASSERT_EQ(before.size(), QSize(1920, 1080));
    // The pointer is under the ring: KWin's picture with its cursor differs from the one without
    // only where the cursor is drawn, its tip (the arrow's hot spot) at the ring's centre.
    const std::string withCursor = files.path() + "/with-cursor.png";
    ASSERT_EQ(test::kwinScreenShot(kwin.busAddress(), withCursor, /*withCursor=*/true), "");
    test::keepScreenshot(withCursor, "kwin-ring-cursor.png");
    QRect cursor;
    ASSERT_GT(test::differingPixels(before, QImage(QString::fromStdString(withCursor)), cursor), 20)
        << "no cursor in KWin's picture";
    EXPECT_LE(std::abs(cursor.left() - p.x), 4) << "the pointer is not at the ring's centre";
    EXPECT_LE(std::abs(cursor.top() - p.y), 4);
    EXPECT_LE(cursor.width(), 64);

    auto connected = KWinDesktop::connect(kwin.socket().c_str());
    ASSERT_TRUE(connected) << connected.message();
    test::clickForTheClient(**connected, *client, p, {0, 0});
    if (HasFatalFailure()) return;
    EXPECT_EQ(app.get("overlay", "ringVisible"), true) << "the ring went away meanwhile";

    ASSERT_TRUE(app.set("engine", "controlEnabled", "false"));
    const std::string without = files.path() + "/without-ring.png";
    test::expectOnlyTheRingGone(before, without, p, 10s, shoot(without));
}

// Ctrl+Alt+T typed on KWin (through a fake keyboard of the test's own) switches touch control
// in the running application on and off, its window in the background.
TEST(KWinApp, CtrlAltTTypedOnKWinSwitchesTouchControl) {
    test::HeadlessKWin kwin(trusting(VARRELIN_APP_BIN));
    ASSERT_EQ(kwin.error(), "");
    test::RuntimeDir files;
    RunningApp app;
    ASSERT_TRUE(app.start(files.path(), kwin.clientEnv(), {"--background"}));
    // The key is registered at boot, before this line is written.
    ASSERT_TRUE(logSays(app, "input backend:")) << app.log();
    ASSERT_EQ(app.get("engine", "hotKeyTaken"), false);
    auto typist = KWinDesktop::connect(kwin.socket().c_str());
    ASSERT_TRUE(typist) << typist.message();
    for (const bool on : {true, false}) {
        ASSERT_EQ(app.get("engine", "controlEnabled"), !on);
        ASSERT_TRUE((*typist)->typeKeys(kCtrlAltT));
        EXPECT_TRUE(
            AppProcess::waitFor([&] { return app.get("engine", "controlEnabled") == on; }, 10s))
            << "touch control did not switch " << (on ? "on" : "off");
        if (on) {
            EXPECT_TRUE(
                AppProcess::waitFor([&] { return app.get("overlay", "ringVisible") == true; }, 10s))
                << "no ring";
        }
    }
}

// Another program holds Ctrl+Alt+T: the window says so instead of promising the key. Once the user
// gives Varrelin the key in Plasma's settings, the window promises it again and it works.
TEST(KWinApp, WhenAnotherProgramHoldsCtrlAltTTheWindowSaysItIsTakenUntilTheUserGivesIt) {
    test::HeadlessKWin kwin(trusting(VARRELIN_APP_BIN));
    ASSERT_EQ(kwin.error(), "");
    // As Konsole holds it on Plasma.
    ASSERT_TRUE(kwin.holdShortcut(kOther, KGlobalAccelHotKey::ctrlAltT));
    test::RuntimeDir files;
    RunningApp app;
    ASSERT_TRUE(app.start(files.path(), kwin.clientEnv()));
    EXPECT_TRUE(AppProcess::waitFor([&] { return app.get("engine", "hotKeyTaken") == true; }, 10s));
    const auto note = app.get("hotKeyNote", "text");
    ASSERT_TRUE(note.is_string());
    EXPECT_NE(note.get<std::string>().find("Ctrl+Alt+T is taken by another program"),
              std::string::npos)
        << note;

    // In Plasma's shortcut settings the other program gets Ctrl+Alt+R, Varrelin Ctrl+Alt+T.
    ASSERT_TRUE(kwin.giveShortcut(kOther, kCtrlAltR));
    ASSERT_TRUE(kwin.giveShortcut(kOurs, KGlobalAccelHotKey::ctrlAltT));
    EXPECT_TRUE(
        AppProcess::waitFor([&] { return app.get("engine", "hotKeyTaken") == false; }, 10s));
    EXPECT_EQ(app.get("hotKeyNote", "text"), "Ctrl+Alt+T turns it on/off from anywhere");
    auto typist = KWinDesktop::connect(kwin.socket().c_str());
    ASSERT_TRUE(typist) << typist.message();
    ASSERT_TRUE((*typist)->typeKeys(kCtrlAltT));
    EXPECT_TRUE(
        AppProcess::waitFor([&] { return app.get("engine", "controlEnabled") == true; }, 10s))
        << "the key given later does not switch touch control";
}

// Without the desktop file KWin gives the application no fake input: the log and the window say
// what KWin asks for and how to give it, a pinch posts nothing to the window below, and the
// window's offer writes a desktop file that KWin takes when the application starts again.
TEST(KWinApp, WithoutTheDesktopFileNothingIsPostedAndTheWindowOffersTheFile) {
    test::HeadlessKWin kwin;  // trusts only this test program, for its own pointer
    ASSERT_EQ(kwin.error(), "");
    test::RuntimeDir files;
    auto client = startClient(kwin);
    ASSERT_TRUE(client) << "the client did not show";
    RunningApp app;
    ASSERT_TRUE(app.start(files.path(), kwin.clientEnv(), {}, pinchingHand()));
    ASSERT_TRUE(logSays(app, "input backend:")) << app.log();
    if (app.log().find("input backend: uinput") != std::string::npos)
        GTEST_SKIP() << "input can be posted here another way (/dev/uinput is writable)";
    const std::string help = app.get("engine", "inputHelp").get<std::string>();

    const std::string program = fs::canonical(VARRELIN_APP_BIN).string();
    const std::string entryPath = kwin.dataHome() + "/applications/varrelin-local.desktop";
    for (const std::string& part :
         {program, std::string("X-KDE-Wayland-Interfaces"), std::string("org_kde_kwin_fake_input"),
          std::string("make install"), entryPath}) {
        EXPECT_NE(help.find(part), std::string::npos) << part << " missing from: " << help;
    }
    EXPECT_TRUE(logSays(app, "input backend: none; " + help +
                                 " (not used: KWin fake input: the compositor does not offer "
                                 "KWin's fake input to this program)\n"))
        << app.log();
    ASSERT_TRUE(app.call("engine", "requestAccessibility"));
    ASSERT_TRUE(
        AppProcess::waitFor([&] { return app.get("privacyHelpText", "visible") == true; }, 10s));
    EXPECT_EQ(app.get("privacyHelpText", "text"), help);
    EXPECT_EQ(app.get("inputOffer", "visible"), true);
    if (std::getenv("VARRELIN_KEEP_SCREENSHOTS")) {
        const std::string shot = files.path() + "/help.png";
        EXPECT_EQ(test::kwinScreenShot(kwin.busAddress(), shot), "");
        test::keepScreenshot(shot, "kwin-no-permission.png");
    }

    // The offer writes the desktop file KWin asks for, and says where.
    ASSERT_TRUE(app.call("engine", "writeInputPermission"));
    EXPECT_TRUE(AppProcess::waitFor([&] { return app.get("engine", "inputOffer") == false; }, 10s));
    EXPECT_EQ(app.get("inputOffer", "visible"), false);
    const auto note = app.get("inputNote", "text");
    ASSERT_TRUE(note.is_string()) << note;
    EXPECT_EQ(note.get<std::string>().rfind("Written " + entryPath + ".", 0), 0u) << note;
    if (std::getenv("VARRELIN_KEEP_SCREENSHOTS")) {
        // Once the window shows the note instead of the offer.
        const std::string shot = files.path() + "/written.png";
        QRect changed;
        test::pixelsChanged(
            QImage(QString::fromStdString(files.path() + "/help.png")), shot, 10s,
            [&] { return test::kwinScreenShot(kwin.busAddress(), shot).empty(); }, changed);
        test::keepScreenshot(shot, "kwin-desktop-file-written.png");
    }
    const std::string entry = fileText(entryPath);
    EXPECT_NE(entry.find("\nExec=" + program + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"), std::string::npos)
        << entry;

    // Touch control on and the hand pinching: the engine presses (the ring shows it), KWin gets
    // nothing: the application's fake input was refused when it started. The test's own pointer
    // then moves to a corner until the client sees it: whatever had been posted before would
    // have arrived first.
    ASSERT_TRUE(app.set("mainWindow", "visible", "false"));
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    EXPECT_TRUE(AppProcess::waitFor([&] { return app.get("overlay", "mode") == "pressed"; }, 20s))
        << "the hand never pressed";
    auto pointer = KWinDesktop::connect(kwin.socket().c_str());
    ASSERT_TRUE(pointer) << pointer.message();
    bool barrier = false;
    for (int attempt = 0; attempt < 50 && !barrier; ++attempt) {
        (*pointer)->postMouse(MouseEventType::moved, {5, 5}, MouseButton::left, 0);
        (*pointer)->postMouse(MouseEventType::moved, {6, 5}, MouseButton::left, 0);
        barrier = lineNear(*client, "move", {6, 5}, 0, 200ms).has_value();
    }
    ASSERT_TRUE(barrier) << "the client never saw the test's pointer";
    for (const auto& line : client->seen()) {
        EXPECT_FALSE(pointOf(line, "press")) << line;
        if (const auto m = pointOf(line, "move")) {
            EXPECT_TRUE(m->y == 5 && m->x <= 6) << "a move the test did not make: " << line;
        }
    }

    // Started again, it gets the fake input. KWin reads its desktop files again only a second or
    // two after they changed, so an early start may still find none: it is tried until it does.
    ASSERT_TRUE(app.quit());
    bool granted = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!granted && std::chrono::steady_clock::now() < deadline) {
        // The log of the last start goes, so the line read is this start's.
        fs::remove(files.path() + "/state/varrelin/varrelin.log");
        ASSERT_TRUE(app.start(files.path(), kwin.clientEnv(), {"--background"}));
        ASSERT_TRUE(logSays(app, "input backend:"));
        granted =
            app.log().find("input backend: KDE Plasma (KWin fake input)\n") != std::string::npos;
        ASSERT_TRUE(app.quit());
    }
    EXPECT_TRUE(granted) << "KWin did not take the desktop file:\n" << entry;
}

// On a KWin output scaled by 2 the engine works in logical pixels: a replayed pinch lands at its
// logical point in the client's own (logical) coordinates.
TEST(KWinScaled, ReplayedPressesLandAtTheirLogicalPoints) {
    test::HeadlessKWin kwin(trustingScaled(VARRELIN_REPLAY_BIN));
    ASSERT_EQ(kwin.error(), "");
    test::RuntimeDir files;
    auto client = startClient(kwin);
    ASSERT_TRUE(client) << "the client did not show";
    const Point at{300, 200};
    test::HandScript script({960, 540});
    script.hold("point", at, 0.6).hold("pinch", at, 0.15).hold("point", at, 0.4);
    const std::string recording = files.path() + "/hand.jsonl";
    const std::string calibration = files.path() + "/calibration.json";
    std::ofstream(recording) << script.text();
    std::ofstream(calibration) << *encodeCalibration(test::HandScript::calibration());
    const auto r = test::runProcess(
        {VARRELIN_REPLAY_BIN, "run", recording, "--desktop", "kwin", "--calibration", calibration},
        "", kwin.clientEnv());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto pressed = lineNear(*client, "press", at, -1, 10s);
    ASSERT_TRUE(pressed) << "the client received no press";
    EXPECT_LE(hypot(*pressed - at), 1.5) << "pressed at " << pressed->x << "," << pressed->y;
}

// On a KWin output scaled by 2 the ring's buffers hold device pixels, painted in logical ones: in
// KWin's screenshot (in device pixels) it is drawn at twice the point where the engine has it,
// and twice as large.
TEST(KWinScaled, TheRingIsDrawnInDevicePixels) {
    test::HeadlessKWin kwin(trustingScaled(VARRELIN_APP_BIN));
    ASSERT_EQ(kwin.error(), "");
    test::RuntimeDir files;
    RunningApp app;
    ASSERT_TRUE(app.start(files.path(), kwin.clientEnv(), {"--background"}));
    ASSERT_TRUE(logSays(app, "main display 960x540 points")) << app.log();
    const auto shoot = [&](const std::string& path) {
        return [&kwin, path] { return test::kwinScreenShot(kwin.busAddress(), path).empty(); };
    };
    const std::string bare = files.path() + "/bare.png";
    ASSERT_TRUE(test::settledPicture({}, bare, 10s, shoot(bare)));
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    const auto ring = test::settledRing(app);
    ASSERT_TRUE(ring) << app.log();
    const QPointF device = *ring * 2;
    const std::string withRing = files.path() + "/with-ring.png";
    ASSERT_TRUE(
        test::settledPicture(QImage(QString::fromStdString(bare)), withRing, 10s, shoot(withRing)))
        << "the ring did not show";
    test::keepScreenshot(withRing, "kwin-ring-scaled.png");
    ASSERT_TRUE(app.set("engine", "controlEnabled", "false"));
    const QImage before(QString::fromStdString(withRing));
    ASSERT_EQ(before.size(), QSize(1920, 1080));
    const std::string without = files.path() + "/without-ring.png";
    QRect changed;
    const int count = test::pixelsChanged(before, without, 10s, shoot(without), changed);
    ASSERT_GT(count, 400) << "the ring was not visible in the screenshot";
    EXPECT_LE(std::abs(changed.center().x() - device.x()), 4) << "not at twice its point";
    EXPECT_LE(std::abs(changed.center().y() - device.y()), 4);
    EXPECT_GE(changed.width(), 60) << "not drawn at twice its size";
    EXPECT_LE(changed.width(), 160);
}
