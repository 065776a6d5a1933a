// Recorded hands aimed at small controls of real Debian programs through varrelin-replay, each
// program on a private desktop and accessibility bus of its own: the GTK 3 widget factory at scale
// 1 and at GDK_SCALE=2 on a 3840x2160 X server (Varrelin at 200 % too), the GTK 4 widget factory on
// an X server and on a headless sway, and a local page with a small button in Firefox and in
// Chromium. The
// program's own state, read through AT-SPI, tells what the presses did:
//   - beside a small control, without snapping, the press lands beside it and nothing changes;
//   - with snapping, the pointer locks onto the control, the press lands on it, and it changes
//     once;
//   - aimed at a wide control (no small control near), the press stays where aimed, and that
//     control changes.
// One program start serves all three replays.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "AtspiTree.h"
#include "ChildProcess.h"
#include "HandScript.h"
#include "HeadlessSway.h"
#include "PrivateDesktop.h"
#include "RunProcess.h"
#include "mapping/CalibrationData.h"
#include "platform/atspi/AtspiPlacement.h"
#include "platform/x11/X11Stacking.h"

namespace varrelin::test {
namespace {

using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

// A control of the program: its role, its name at the start, and the state that tells it changed
// (none: its name tells).
struct Control {
    std::string role;
    std::string name;
    std::string changedState;
};

struct Program {
    const char* test;
    const char* app;  // its accessible name
    std::vector<std::string> argv;
    Env env;
    bool sway = false;
    const char* xvfbScreen = "1920x1080x24";
    double scale = 1;             // Varrelin's (the replay's --scale)
    double toolkitScale = 1;      // the program's (GDK_SCALE)
    bool windowRelative = false;  // its extents are relative to its window (GTK 4)
    bool skipHidden = true;       // nothing of interest lies inside an element of no size
    const char* swayAppId = "";
    Control small, wide;
    // An extra set-up in the program's folder (Firefox's profile and page).
    std::function<void(const std::string& folder, std::vector<std::string>& argv)> prepare;
};

void PrintTo(const Program& p, std::ostream* os) {
    *os << p.test;
}

const HeadlessSway& sharedSway() {
    static HeadlessSway sway;
    return sway;
}

// Firefox with a profile of its own that asks nothing at its first start, on a page with a small
// button (40x24) and a wide one; each counts its clicks in its label.
void prepareFirefox(const std::string& folder, std::vector<std::string>& argv) {
    const std::string profile = folder + "/profile";
    std::filesystem::create_directories(profile);
    std::ofstream(profile + "/user.js")
        << "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
           "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
           "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
           "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
           "user_pref(\"datareporting.policy.firstRunURL\", \"\");\n"
           "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
           "user_pref(\"trailhead.firstrun.didSeeAboutWelcome\", true);\n"
           "user_pref(\"browser.startup.page\", 0);\n";
    const std::string page = folder + "/page.html";
    std::ofstream(page)
        << "<!doctype html><html><head><title>Snapping</title></head>"
           "<body style=\"margin:0;font:14px sans-serif\">"
           "<button style=\"position:absolute;left:400px;top:200px;width:40px;height:24px\" "
           "onclick=\"this.textContent='Hit '+(++a)\">Go</button>"
           "<button style=\"position:absolute;left:150px;top:400px;width:320px;height:40px\" "
           "onclick=\"this.textContent='Wide '+(++b)\">Wide</button>"
           "<script>var a=0,b=0;</script></body></html>";
    argv = {"firefox-esr", "--no-remote", "--profile", profile,         "-width",
            "1100",        "-height",     "800",       "file://" + page};
}

// Chromium shows its pages to assistive technologies only when started with
// --force-renderer-accessibility (the accessibility bus alone does not do it); as root it runs
// only without its sandbox.
void prepareChromium(const std::string& folder, std::vector<std::string>& argv) {
    prepareFirefox(folder, argv);
    const std::string page = argv.back();
    argv = {"chromium",
            "--force-renderer-accessibility",
            "--no-first-run",
            "--user-data-dir=" + folder + "/chromium",
            "--window-position=0,0",
            "--window-size=1100,800"};
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    argv.push_back(page);
}

class RealApp : public ::testing::TestWithParam<Program> {
  protected:
    void SetUp() override {
        const Program& p = GetParam();
        ASSERT_FALSE(folder_.path().empty());
        if (p.sway) {
            ASSERT_EQ(sharedSway().error(), "");
            bus_ = std::make_unique<PrivateSessionBus>();
            ASSERT_TRUE(bus_->ok()) << "the private session and accessibility buses did not start";
            env_ = bus_->env();
            env_.push_back({"WAYLAND_DISPLAY", sharedSway().socket()});
            env_.push_back({"DISPLAY", ""});
            env_.push_back({"GDK_BACKEND", "wayland"});
        } else {
            xvfb_ = std::make_unique<XvfbServer>(p.xvfbScreen);
            ASSERT_TRUE(xvfb_->ok()) << "Xvfb did not start";
            bus_ = std::make_unique<PrivateSessionBus>(xvfb_->display());
            ASSERT_TRUE(bus_->ok()) << "the private session and accessibility buses did not start";
            env_ = bus_->env();
            env_.push_back({"GDK_BACKEND", "x11"});
        }
        env_.push_back({"HOME", folder_.path()});
        // Varrelin turns the accessibility bus on as it does on a user's desktop.
        ASSERT_EQ(
            runProcess({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                        "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"},
                       "", env_)
                .status,
            0);
        std::vector<std::string> argv = p.argv;
        if (p.prepare) p.prepare(folder_.path(), argv);
        ChildProcess::Options options;
        options.env = env_;
        for (const auto& e : p.env) options.env.push_back(e);
        options.captureOut = false;
        program_ = std::make_unique<ChildProcess>(argv, options);
        // Ready once its controls are on the accessibility bus with a size.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!(small_ && wide_) && std::chrono::steady_clock::now() < deadline) {
            if (const auto tree = this->tree()) {
                small_ = findAtspiNode(*tree, p.small.role, p.small.name);
                wide_ = findAtspiNode(*tree, p.wide.role, p.wide.name);
                window_ = findAtspiNode(*tree, "frame", std::nullopt);
            }
            if (!(small_ && wide_)) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(small_ && wide_ && window_)
            << p.app << " did not show its controls on the accessibility bus";
        ASSERT_NO_FATAL_FAILURE(place());
    }

    std::optional<std::vector<AtspiNode>> tree() const {
        std::vector<std::string> argv{VARRELIN_ATSPI_TREE, GetParam().app};
        if (GetParam().windowRelative) argv.push_back("--window");
        if (GetParam().skipHidden) argv.push_back("--skip-hidden");
        const auto r = runProcess(argv, "", env_);
        if (r.status != 0) return std::nullopt;
        std::vector<AtspiNode> nodes;
        for (const auto& l : lines(r.out)) {
            if (auto n = parseAtspiLine(l)) nodes.push_back(std::move(*n));
        }
        return nodes;
    }

    // Where the program's extents lie in the engine's points.
    void place() {
        const Program& p = GetParam();
        if (!p.windowRelative) {
            placement_.scale = p.toolkitScale / p.scale;
            return;
        }
        std::optional<Rect> frame;
        if (p.sway) {
            frame = sharedSway().windowFrame(p.swayAppId);
        } else {
            auto stacking = X11Stacking::open(xvfb_->display());
            const auto top = stacking ? stacking->frontmostAt({50, 50}) : std::nullopt;
            if (top) frame = top->frame;
        }
        ASSERT_TRUE(frame) << "the program's window was not found on the desktop";
        const auto placed = atspiPlaceWindow(window_->extents, *frame, true);
        ASSERT_TRUE(placed);
        placement_ = *placed;
        placement_.origin = placement_.origin * (1 / p.scale);
        placement_.scale /= p.scale;
    }

    Rect points(const AtspiNode& n) const { return placement_.toDevice(n.extents); }

    // The control's look now (name and telling state), found where it was at the start.
    std::optional<std::string> look(const Control& c, const AtspiNode& at) const {
        const auto nodes = tree();
        if (!nodes) return std::nullopt;
        for (const auto& n : *nodes) {
            if (n.role == c.role && n.extents == at.extents) {
                return n.name + (!c.changedState.empty() && n.has(c.changedState) ? " +" : " -");
            }
        }
        return std::nullopt;
    }

    // Waits until the control's look is not `before` (or the time is up): the program's answer.
    std::optional<std::string> changedFrom(const Control& c, const AtspiNode& at,
                                           const std::string& before) const {
        std::optional<std::string> now;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            now = look(c, at);
            if (now && *now != before) return now;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return now;
    }

    struct Replay {
        int status = -1;
        std::string err;
        std::vector<nlohmann::json> out;
        std::vector<Point> downs() const {
            std::vector<Point> d;
            for (const auto& j : out) {
                if (j.value("event", "") == "down") d.push_back({j["x"], j["y"]});
            }
            return d;
        }
        bool sawLabel(const std::string& label) const {
            for (const auto& j : out) {
                if (j.contains("label") && j["label"].get<std::string>().rfind(label, 0) == 0)
                    return true;
            }
            return false;
        }
    };

    // Points at `at`, pinches and lets go.
    Replay pinchAt(Point at, const std::vector<std::string>& args = {}) {
        const Program& p = GetParam();
        HandScript script;
        script.hold("point", at, 0.7).hold("pinch", at, 0.1).hold("point", at, 0.4);
        const std::string recording = folder_.path() + "/hand.jsonl";
        const std::string calibration = folder_.path() + "/calibration.json";
        std::ofstream(recording) << script.text();
        std::ofstream(calibration) << *encodeCalibration(HandScript::calibration());
        std::vector<std::string> argv{VARRELIN_REPLAY_BIN,
                                      "run",
                                      recording,
                                      "--desktop",
                                      p.sway ? "wlroots" : "x11",
                                      "--calibration",
                                      calibration,
                                      "--accessibility",
                                      "atspi",
                                      "--screen",
                                      "1920x1080"};
        if (p.scale != 1) argv.insert(argv.end(), {"--scale", std::to_string(p.scale)});
        argv.insert(argv.end(), args.begin(), args.end());
        Env env = env_;
        if (p.sway) env.push_back({"SWAYSOCK", sharedSway().ipcSocket()});
        const auto r = runProcess(argv, "", env);
        Replay out;
        out.status = r.status;
        out.err = r.err;
        for (const auto& l : lines(r.out)) {
            auto j = nlohmann::json::parse(l, nullptr, false);
            if (!j.is_discarded()) out.out.push_back(std::move(j));
        }
        return out;
    }

    RuntimeDir folder_;
    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<PrivateSessionBus> bus_;
    Env env_;
    std::unique_ptr<ChildProcess> program_;
    std::optional<AtspiNode> small_, wide_, window_;
    AtspiPlacement placement_;
};

TEST_P(RealApp, SnapsOntoASmallControlAndAPressElsewhereStaysWhereAimed) {
    const Program& p = GetParam();
    const Rect small = points(*small_), wide = points(*wide_);
    ASSERT_LE(small.width, 72) << "not a small control";
    ASSERT_GT(wide.width, 72) << "a control that attracts the pointer";
    const auto smallBefore = look(p.small, *small_), wideBefore = look(p.wide, *wide_);
    ASSERT_TRUE(smallBefore && wideBefore);
    // Beside the small control, 5 points right of its edge: within snapping's reach, outside it.
    const Point beside{small.maxX() + 5, small.center().y};

    {
        SCOPED_TRACE("without snapping the press lands beside the control");
        const auto r = pinchAt(beside, {"--set", "snapToButtons=false"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto downs = r.downs();
        ASSERT_EQ(downs.size(), 1u) << r.err;
        EXPECT_LE(hypot(downs[0] - beside), 1.5);
        // Its answer to a request after the press: the press has been handled.
        EXPECT_EQ(look(p.small, *small_), smallBefore);
    }
    {
        SCOPED_TRACE("with snapping the press lands on the control, which changes once");
        const auto r = pinchAt(beside);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.sawLabel("Locked on button")) << r.err;
        const auto downs = r.downs();
        ASSERT_EQ(downs.size(), 1u) << r.err;
        EXPECT_LE(hypot(downs[0] - small.center()), 1.5)
            << "pressed at " << downs[0].x << "," << downs[0].y;
        const auto after = changedFrom(p.small, *small_, *smallBefore);
        ASSERT_TRUE(after);
        EXPECT_NE(*after, *smallBefore) << "the control did not change";
        if (p.small.changedState.empty()) {
            EXPECT_EQ(*after, "Hit 1 -");
        }
    }
    const auto smallAfter = look(p.small, *small_);
    {
        SCOPED_TRACE("aimed at a wide control the press stays where aimed");
        const Point at = wide.center();
        const auto r = pinchAt(at);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.sawLabel("Locked on button")) << r.err;
        const auto downs = r.downs();
        ASSERT_EQ(downs.size(), 1u) << r.err;
        EXPECT_LE(hypot(downs[0] - at), 1.5) << "pressed at " << downs[0].x << "," << downs[0].y;
        const auto after = changedFrom(p.wide, *wide_, *wideBefore);
        ASSERT_TRUE(after);
        EXPECT_NE(*after, *wideBefore) << "the wide control did not change";
        if (p.wide.changedState.empty()) {
            EXPECT_EQ(*after, "Wide 1 -");
        }
        EXPECT_EQ(look(p.small, *small_), smallAfter) << "the small control changed again";
    }
}

const Control kGtk3Switch{"toggle button", "", "checked"};
const Control kGtk3Toggle{"toggle button", "togglebutton", "checked"};
const Control kGtk4Switch{"check box", "GtkSwitch", "checked"};
const Control kGtk4Toggle{"push button", "togglebutton", "pressed"};

std::vector<Program> programs() {
    Program gtk3;
    gtk3.test = "Gtk3";
    gtk3.app = "gtk3-widget-factory";
    gtk3.argv = {"gtk3-widget-factory"};
    gtk3.small = kGtk3Switch;
    gtk3.wide = kGtk3Toggle;
    Program gtk3Scaled = gtk3;
    gtk3Scaled.test = "Gtk3Scale2";
    gtk3Scaled.env = {{"GDK_SCALE", "2"}};
    gtk3Scaled.xvfbScreen = "3840x2160x24";
    gtk3Scaled.scale = 2;
    gtk3Scaled.toolkitScale = 2;
    Program gtk4;
    gtk4.test = "Gtk4";
    gtk4.app = "gtk4-widget-factory";
    gtk4.argv = {"gtk4-widget-factory"};
    gtk4.windowRelative = true;
    gtk4.small = kGtk4Switch;
    gtk4.wide = kGtk4Toggle;
    Program gtk4Sway = gtk4;
    gtk4Sway.test = "Gtk4Sway";
    gtk4Sway.sway = true;
    gtk4Sway.swayAppId = "org.gtk.WidgetFactory4";
    Program firefox;
    firefox.test = "FirefoxPage";
    firefox.app = "Firefox";
    firefox.skipHidden = false;
    firefox.small = {"push button", "Go", ""};
    firefox.wide = {"push button", "Wide", ""};
    firefox.prepare = prepareFirefox;
    Program chromium = firefox;
    chromium.test = "ChromiumPage";
    chromium.app = "Chromium";
    chromium.prepare = prepareChromium;
    return {gtk3, gtk3Scaled, gtk4, gtk4Sway, firefox, chromium};
}

INSTANTIATE_TEST_SUITE_P(Programs, RealApp, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return std::string(info.param.test); });

}  // namespace
}  // namespace varrelin::test
