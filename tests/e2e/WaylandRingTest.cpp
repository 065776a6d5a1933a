// The real application on a headless sway and on a headless mutter, its ring shown and touch
// control on: a click posted at the ring's point reaches the window beneath, and the ring is on
// screen where the probe says. One compositor per test.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "AppProcess.h"
#include "ChildProcess.h"
#include "HandFixtures.h"
#include "HeadlessMutter.h"
#include "HeadlessSway.h"
#include "ScreenCastShot.h"
#include "platform/gnome/GnomeDesktop.h"
#include "platform/wayland/WlrootsDesktop.h"
#include "tracking/Recording.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

// A pointing hand held still, long enough for the whole test (the recording repeats anyway).
std::string heldPointingHand() {
    std::string out;
    for (int i = 0; i < 90; ++i) {
        out +=
            encodeRecordedFrame(
                {i / 30.0, 960, 540, {test::HandBuilder::pose("point").at({0.5, 0.8}).build()}}) +
            "\n";
    }
    return out;
}

struct RunningApp {
    std::string socket;
    std::string folder;
    std::unique_ptr<test::ChildProcess> process;

    // Starts the application on a pointing hand held still, its probe, settings and log in
    // `where`; true once its engine answers.
    bool start(const std::string& where, std::vector<std::pair<std::string, std::string>> env,
               std::vector<std::string> args = {}) {
        folder = where;
        const std::string hands = folder + "/hands.jsonl";
        std::ofstream(hands) << heldPointingHand();
        socket = folder + "/probe";
        test::ChildProcess::Options options;
        options.env = std::move(env);
        options.env.push_back({"VARRELIN_PROBE", socket});
        options.env.push_back({"XDG_CONFIG_HOME", folder + "/config"});
        options.env.push_back({"XDG_STATE_HOME", folder + "/state"});
        options.captureOut = false;
        std::vector<std::string> argv{VARRELIN_APP_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--hands", hands});
        process = std::make_unique<test::ChildProcess>(argv, options);
        return test::AppProcess::waitFor([&] { return !get("engine", "controlEnabled").is_null(); },
                                         30s);
    }
    std::string log() const {
        std::ifstream logFile(folder + "/state/varrelin/varrelin.log");
        return std::string(std::istreambuf_iterator<char>(logFile), {});
    }
    nlohmann::json get(const std::string& path, const std::string& property) const {
        const auto r = test::probeCommand(socket, "get " + path + " " + property);
        return r.contains("value") ? r["value"] : nlohmann::json();
    }
    bool set(const std::string& path, const std::string& property, const std::string& json) const {
        return test::probeCommand(socket, "set " + path + " " + property + " " + json)
            .value("ok", false);
    }
};

// Pixels that differ between two screenshots of the same size; their bounding box in `box`.
int differingPixels(const QImage& a, const QImage& b, QRect& box) {
    int n = 0;
    box = {};
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            ++n;
            box |= QRect(x, y, 1, 1);
        }
    }
    return n;
}

// Waits until the ring is shown and has stopped moving (the hand is held still); its point.
std::optional<QPointF> settledRing(const RunningApp& app) {
    if (!test::AppProcess::waitFor([&] { return app.get("overlay", "ringVisible") == true; }, 10s))
        return std::nullopt;
    QPointF at;
    const bool settled = test::AppProcess::waitFor(
        [&] {
            const auto p = app.get("overlay", "ringPosition");
            if (!p.is_array() && !p.is_object()) return false;
            const QPointF now = p.is_array() ? QPointF(p[0].get<double>(), p[1].get<double>())
                                             : QPointF(p["x"].get<double>(), p["y"].get<double>());
            const bool still = (now - at).manhattanLength() < 0.5;
            at = now;
            return still;
        },
        10s);
    if (!settled) return std::nullopt;
    return at;
}

}  // namespace

// Takes pictures (shoot writes `path`, false when it could not) until one differs from `before`,
// which showed the ring at p: what changed must be that ring and nothing else.
void expectOnlyTheRingGone(const QImage& before, const std::string& path, Point p,
                           std::chrono::seconds limit, const std::function<bool()>& shoot) {
    QRect changed;
    int count = 0;
    test::AppProcess::waitFor(
        [&] {
            if (!shoot()) return false;
            const QImage after(QString::fromStdString(path));
            if (after.size() != before.size()) return false;
            count = differingPixels(before, after, changed);
            return count > 0;
        },
        limit);
    EXPECT_GT(count, 200) << "the ring was not visible in the screenshot";
    const QPoint c = changed.center();
    EXPECT_LE(std::abs(c.x() - p.x), 3) << "the ring is not drawn at its point";
    EXPECT_LE(std::abs(c.y() - p.y), 3);
    EXPECT_LE(changed.width(), 80);
    EXPECT_LE(changed.height(), 80);
}

// Clicks at p with a pointer device of the test's own and checks the client received the click.
// origin: where the client's surface sits on the screen. A fresh virtual device may miss its first
// events, and mutter drops a device's first motion after another device moved the pointer, so the
// pointer moves one point aside and back until the client sees it arrive.
void clickForTheClient(DesktopEvents& pointer, test::ChildProcess& client, Point p, Point origin) {
    const auto at = [&](const char* what) {
        std::ostringstream line;
        line << what << " " << int(p.x - origin.x) << " " << int(p.y - origin.y) << " ";
        return line.str();
    };
    bool reached = false;
    for (int attempt = 0; attempt < 50 && !reached; ++attempt) {
        pointer.postMouse(MouseEventType::moved, p + Point{1, 0}, MouseButton::left, 0);
        pointer.postMouse(MouseEventType::moved, p, MouseButton::left, 0);
        reached = client.waitForLine(at("move"), 200ms).has_value();
    }
    ASSERT_TRUE(reached) << "the client never saw the test's pointer at " << p.x << "," << p.y;
    pointer.postMouse(MouseEventType::leftDown, p, MouseButton::left, 1);
    pointer.postMouse(MouseEventType::leftUp, p, MouseButton::left, 1);
    const bool clicked = client.waitForLine(at("press left"), 10s).has_value();
    std::string seen;
    for (const auto& line : client.seen()) {
        if (line.rfind("control", 0) != 0) seen += line + "\n";
    }
    EXPECT_TRUE(clicked) << "the client did not receive the click at " << p.x << "," << p.y
                         << "; it received:\n"
                         << seen;
}

TEST(WaylandRing, ClicksUnderTheRingReachTheWindowBelowAndTheRingIsOnScreen) {
    // The main window goes to a workspace of its own, so the client fills the first one.
    test::HeadlessSway sway({"for_window [title=\"^Varrelin$\"] move container to workspace 2"});
    ASSERT_EQ(sway.error(), "");
    test::RuntimeDir files;
    test::ChildProcess::Options clientOptions;
    clientOptions.env = sway.clientEnv();
    test::ChildProcess client({VARRELIN_TEST_CLIENT}, clientOptions);
    ASSERT_TRUE(client.waitForLine("ready", 30s));

    RunningApp app;
    ASSERT_TRUE(app.start(files.path(), sway.clientEnv()));
    // The window and the log say how clicks reach this desktop.
    EXPECT_EQ(app.get("setupAccessibility", "detail"),
              "Can click, drag & scroll through Wayland (wlroots virtual pointer)");
    std::string log;
    EXPECT_TRUE(test::AppProcess::waitFor(
        [&] {
            log = app.log();
            return log.find("input backend: Wayland (wlroots virtual pointer)") !=
                   std::string::npos;
        },
        10s))
        << log;
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    const auto ring = settledRing(app);
    ASSERT_TRUE(ring) << app.log();
    const QPointF at = *ring;
    const auto frame = sway.windowFrame("varrelin-test-client");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(at.x() >= frame->x && at.x() < frame->maxX() && at.y() >= frame->y &&
                at.y() < frame->maxY())
        << "the ring is not over the client window";

    const std::string withRing = files.path() + "/with-ring.png";
    ASSERT_TRUE(sway.screenshot(withRing));
    // Kept for a person to look at when asked.
    if (const char* keep = std::getenv("VARRELIN_KEEP_SCREENSHOTS")) {
        std::filesystem::copy_file(withRing, std::string(keep) + "/wayland-ring.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // A click at the ring's point, through a virtual pointer of the test's own.
    auto connected = WlrootsDesktop::connect(sway.socket().c_str());
    ASSERT_TRUE(connected) << connected.message();
    auto& pointer = *connected;
    const Point p{std::round(at.x()), std::round(at.y())};
    clickForTheClient(*pointer, client, p, {double(frame->x), double(frame->y)});
    if (HasFatalFailure()) return;

    // Touch control off removes the ring: the screen changes around its point and nowhere else.
    ASSERT_TRUE(app.set("engine", "controlEnabled", "false"));
    const QImage before(QString::fromStdString(withRing));
    ASSERT_FALSE(before.isNull());
    const std::string without = files.path() + "/without-ring.png";
    expectOnlyTheRingGone(before, without, p, 10s, [&] { return sway.screenshot(without); });
}

// On a sway output scaled by 2 the ring's buffers hold device pixels, painted in logical ones: it
// is drawn at twice the point where the engine has it (the engine's screen is the logical one),
// and twice as large.
TEST(WaylandRing, OnAScaledOutputTheRingIsDrawnInDevicePixels) {
    test::HeadlessSway sway({"output HEADLESS-1 scale 2",
                             "for_window [title=\"^Varrelin$\"] move container to workspace 2"});
    ASSERT_EQ(sway.error(), "");
    test::RuntimeDir files;
    RunningApp app;
    ASSERT_TRUE(app.start(files.path(), sway.clientEnv()));
    // With the ring, then without: the ring is what changed. The surface shows a little after the
    // probe reports the ring, so a round that saw no change is tried again.
    const std::string withRing = files.path() + "/with-ring.png";
    const std::string without = files.path() + "/without-ring.png";
    QPointF device;
    QRect changed;
    int count = 0;
    for (int round = 0; round < 3 && count == 0; ++round) {
        ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
        const auto ring = settledRing(app);
        ASSERT_TRUE(ring);
        device = *ring * 2;
        ASSERT_TRUE(sway.screenshot(withRing));
        ASSERT_TRUE(app.set("engine", "controlEnabled", "false"));
        const QImage before(QString::fromStdString(withRing));
        ASSERT_EQ(before.size(), QSize(1920, 1080));
        test::AppProcess::waitFor(
            [&] {
                if (!sway.screenshot(without)) return false;
                const QImage after(QString::fromStdString(without));
                if (after.size() != before.size()) return false;
                count = differingPixels(before, after, changed);
                return count > 0;
            },
            5s);
    }
    ASSERT_GT(count, 400) << "the ring was not visible in the screenshot";
    EXPECT_LE(std::abs(changed.center().x() - device.x()), 4) << "not at twice its point";
    EXPECT_LE(std::abs(changed.center().y() - device.y()), 4);
    EXPECT_GE(changed.width(), 60) << "not drawn at twice its size";
    EXPECT_LE(changed.width(), 160);
}

// On GNOME the application runs through XWayland (its ring an X window with a shape mask) and
// posts through mutter's remote desktop; the client below is a native Wayland window.
TEST(WaylandRing, OnMutterClicksUnderTheRingReachTheWindowBelow) {
    test::HeadlessMutter mutter(/*xwayland=*/true, /*screenCast=*/true);
    ASSERT_EQ(mutter.error(), "");
    test::RuntimeDir files;
    test::ChildProcess::Options clientOptions;
    clientOptions.env = mutter.clientEnv();
    test::ChildProcess client({VARRELIN_TEST_CLIENT, "--full-screen"}, clientOptions);
    ASSERT_TRUE(client.waitForLine("ready", 30s));

    auto env = mutter.clientEnv();
    // As GNOME's session starts it: Qt's platform is the application's own choice.
    env.push_back({"QT_QPA_PLATFORM", ""});
    env.push_back({"XDG_SESSION_TYPE", "wayland"});
    env.push_back({"XDG_CURRENT_DESKTOP", "GNOME"});
    RunningApp app;
    // In the background: the main window stays out of the way of the client.
    ASSERT_TRUE(app.start(files.path(), env, {"--background"}));
    // (The window's wording of the backend is checked on sway; in the background there is none.)
    std::string log;
    EXPECT_TRUE(test::AppProcess::waitFor(
        [&] {
            log = app.log();
            return log.find("input backend: GNOME remote desktop") != std::string::npos;
        },
        10s))
        << log;
    ASSERT_TRUE(app.set("engine", "controlEnabled", "true"));
    const auto ring = settledRing(app);
    ASSERT_TRUE(ring) << app.log();
    const Point p{std::round(ring->x()), std::round(ring->y())};

    // A click at the ring's point through a remote-desktop session of the test's own.
    auto connected = GnomeDesktop::connect(mutter.busAddress());
    ASSERT_TRUE(connected) << connected.message();
    auto& pointer = *connected;
    clickForTheClient(*pointer, client, p, {0, 0});
    if (HasFatalFailure()) return;
    EXPECT_EQ(app.get("overlay", "ringVisible"), true) << "the ring went away meanwhile";

    // The ring on screen as mutter composites it, from its screen-cast stream: switching touch
    // control off changes the picture around the ring's point and nowhere else.
    const std::string withRing = files.path() + "/with-ring.png";
    const std::string shotError =
        test::screenCastShot(mutter.busAddress(), "Meta-0", withRing, mutter.clientEnv());
    ASSERT_EQ(shotError, "");
    if (const char* keep = std::getenv("VARRELIN_KEEP_SCREENSHOTS")) {
        std::filesystem::copy_file(withRing, std::string(keep) + "/gnome-ring.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(app.set("engine", "controlEnabled", "false"));
    const QImage before(QString::fromStdString(withRing));
    ASSERT_FALSE(before.isNull());
    const std::string without = files.path() + "/without-ring.png";
    expectOnlyTheRingGone(before, without, p, 20s, [&] {
        return test::screenCastShot(mutter.busAddress(), "Meta-0", without, mutter.clientEnv())
            .empty();
    });
}
