// run: replays a hand recording through the real engine with a manual clock that follows the
// recording, glide ticks every 1/120 s between frames and a desktop that prints what would be
// posted. The same recording always gives the same output.
//
// With --desktop x11 the replay runs at the recording's speed on a real X server: the events are
// posted through XTEST as well, and the user's real pointer events pause hand control as they do
// in the application. --desktop wlroots posts through a wlroots virtual pointer to the Wayland
// compositor at $WAYLAND_DISPLAY instead, on a screen the size of its main output, and
// --desktop gnome through GNOME's remote-desktop interface on the session bus. --accessibility
// atspi lets pointer snapping find the controls of the programs on that desktop.
// --scale F says how many X pixels make one of the engine's points (the device-pixel ratio of a
// scaled screen); 1 unless told.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <variant>

#include "Command.h"
#include "Input.h"
#include "Knocks.h"
#include "ScreenSize.h"
#include "mapping/CalibrationData.h"
#include "rig/EngineRig.h"
#include "tracking/Recording.h"
#ifdef VARRELIN_HAVE_TRACKING
#include "tracking/camera/MediaFiles.h"
#include "tracking/detector/HandTracker.h"
#endif
#ifdef VARRELIN_HAVE_PLATFORM
#include "LiveDesktop.h"
#include "PacedInputMonitor.h"
#include "WallPacer.h"
#include "platform/ToolkitDisplay.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/gnome/GnomeDesktop.h"
#include "platform/select/PlatformServices.h"
#include "platform/wayland/WlrootsDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11InputMonitor.h"
#endif

namespace varrelin::replay {

namespace {

using Json = nlohmann::ordered_json;

// Recording times are shifted onto an uptime-like clock so that no engine interval starts at 0.
constexpr double kClockOffset = 1000;

struct Printer {
    const ManualClock& clock;
    bool flushEach = false;  // a live replay is watched while it runs
    void line(Json j) const {
        std::cout << j.dump() << '\n';
        if (flushEach) std::cout.flush();
    }
    Json at() const {
        Json j;
        j["t"] = std::round((clock.now() - kClockOffset) * 1e6) / 1e6;
        return j;
    }
};

class PrintingDesktop final : public DesktopEvents {
  public:
    explicit PrintingDesktop(const Printer& out) : out_(out) {}
    void postMouse(MouseEventType type, Point p, MouseButton, int clicks) override {
        const char* name = "move";
        bool withClicks = true;
        switch (type) {
            case MouseEventType::moved:
                name = "move";
                withClicks = false;
                break;
            case MouseEventType::leftDragged:
                name = "drag";
                withClicks = false;
                break;
            case MouseEventType::leftDown:
                name = "down";
                break;
            case MouseEventType::leftUp:
                name = "up";
                break;
            case MouseEventType::rightDown:
                name = "rightDown";
                break;
            case MouseEventType::rightUp:
                name = "rightUp";
                break;
        }
        Json j = out_.at();
        j["event"] = name;
        j["x"] = rounded(p.x);
        j["y"] = rounded(p.y);
        if (withClicks) j["clicks"] = clicks;
        out_.line(j);
    }
    void postScroll(int32_t pixels) override {
        Json j = out_.at();
        j["event"] = "scroll";
        j["amount"] = pixels;
        out_.line(j);
    }
    void warp(Point p) override {
        Json j = out_.at();
        j["event"] = "warp";
        j["x"] = rounded(p.x);
        j["y"] = rounded(p.y);
        out_.line(j);
    }
    bool canPost() const override { return true; }

  private:
    static double rounded(double v) { return std::round(v * 100) / 100; }
    const Printer& out_;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "run: %s\n", message.c_str());
    return 2;
}

int run(const std::vector<std::string>& args) {
    std::string path;
    Size screen{1920, 1080};
    bool screenGiven = false;
    double scale = 1;
    std::optional<std::string> calibrationPath;
    std::vector<std::pair<std::string, std::string>> sets;
    bool control = true;
    bool trusted = true;
    bool liveX11 = false;
    bool liveWlroots = false;
    bool liveGnome = false;
    bool atspi = false;
    std::vector<KnockEvent> knocks;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The option's value, none when the option ends the line.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "--screen") {
            const auto v = value();
            if (!v) return fail("--screen needs WIDTHxHEIGHT");
            const auto s = parseScreen(*v);
            if (!s) return fail("--screen: \"" + *v + "\" is not WIDTHxHEIGHT");
            screen = *s;
            screenGiven = true;
        } else if (a == "--scale") {
            const auto v = value();
            const double f = v ? std::strtod(v->c_str(), nullptr) : 0;
            if (!(f >= 0.25 && f <= 8)) return fail("--scale needs a factor from 0.25 to 8");
            scale = f;
        } else if (a == "--calibration") {
            const auto v = value();
            if (!v) return fail("--calibration needs a file");
            calibrationPath = *v;
        } else if (a == "--set") {
            const auto v = value();
            if (!v) return fail("--set needs KEY=VALUE");
            const auto eq = v->find('=');
            if (eq == std::string::npos || eq == 0)
                return fail("--set: \"" + *v + "\" is not KEY=VALUE");
            sets.emplace_back(v->substr(0, eq), v->substr(eq + 1));
        } else if (a == "--control") {
            const auto v = value();
            if (!v || (*v != "on" && *v != "off")) return fail("--control needs on or off");
            control = *v == "on";
        } else if (a == "--untrusted") {
            trusted = false;
        } else if (a == "--desktop") {
            const auto v = value();
            if (!v || (*v != "x11" && *v != "wlroots" && *v != "gnome" && *v != "print"))
                return fail("--desktop needs x11, wlroots, gnome or print");
            liveX11 = *v == "x11";
            liveWlroots = *v == "wlroots";
            liveGnome = *v == "gnome";
        } else if (a == "--accessibility") {
            const auto v = value();
            if (!v || (*v != "atspi" && *v != "none"))
                return fail("--accessibility needs atspi or none");
            atspi = *v == "atspi";
        } else if (a == "--knocks") {
            const auto v = value();
            if (!v) return fail("--knocks needs a file");
            std::ifstream in(*v);
            if (!in) return fail("cannot read " + *v + ": " + std::strerror(errno));
            auto read = readKnocks(in);
            if (!read) return fail(*v + ": " + read.message());
            knocks = *std::move(read);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return fail("unknown option \"" + a + "\"");
        } else if (path.empty()) {
            path = a;
        } else {
            return fail("unexpected argument \"" + a + "\"");
        }
    }
    if (path.empty()) return fail("name a hand recording, or - for standard input");
    const bool liveRun = liveX11 || liveWlroots || liveGnome;

    MemorySettingsStore store;
    if (calibrationPath) {
        std::ifstream in(*calibrationPath, std::ios::binary);
        if (!in) return fail("cannot read " + *calibrationPath + ": " + std::strerror(errno));
        std::stringstream bytes;
        bytes << in.rdbuf();
        if (!decodeCalibration(bytes.str())) {
            return fail(*calibrationPath + ": not a readable calibration record");
        }
        store.setData("calibration", bytes.str());
    }

    // A video goes through the real detector, frame by frame, as the camera would deliver it.
    std::unique_ptr<HandPoseDetector> detector;
#ifdef VARRELIN_HAVE_TRACKING
    std::unique_ptr<VideoReader> video;
    if (path != "-" && isVideoFile(path)) {
        video = std::make_unique<VideoReader>();
        if (const auto opened = video->open(path); !opened) return fail(opened.message());
        auto tracker = detector::HandTracker::create({});
        if (!tracker) return fail(tracker.message());
        detector = *std::move(tracker);
    }
#endif
    std::unique_ptr<std::ifstream> holder;
    std::istream* input = nullptr;
    std::unique_ptr<RecordingReader> reader;
    std::optional<RecordedFrame> firstFrame;
    if (!detector) {
        input = openInput(path, holder);
        if (!input) return fail("cannot read " + path + ": " + std::strerror(errno));
        // A saved recording's header (read with the first frame) says how it was made.
        reader = std::make_unique<RecordingReader>(*input);
        firstFrame = reader->next();
        if (reader->error()) return fail(path + ": " + *reader->error());
        const auto& header = reader->header();
        if (header && header->calibration && !calibrationPath) {
            if (!decodeCalibration(*header->calibration)) {
                return fail(path + ": the header's calibration record is not readable");
            }
            store.setData("calibration", *header->calibration);
        }
    }

#ifdef VARRELIN_HAVE_PLATFORM
    // The Wayland connection is opened first: the engine's screen is the compositor's output.
    std::unique_ptr<DesktopEvents> wayland;
    if (liveWlroots) {
        std::string why;
        auto wlroots = WlrootsDesktop::connect(nullptr, &why);
        if (!wlroots) return fail("--desktop wlroots: " + why + " ($WAYLAND_DISPLAY)");
        if (!screenGiven) screen = wlroots->outputSize();
        wayland = std::move(wlroots);
    }
    if (liveGnome) {
        std::string why;
        auto gnome = GnomeDesktop::connect({}, &why);
        if (!gnome) return fail("--desktop gnome: " + why + " ($DBUS_SESSION_BUS_ADDRESS)");
        if (!screenGiven) screen = gnome->outputSize();
        wayland = std::move(gnome);
    }
#endif
    ManualClock clock(kClockOffset);
    Printer out{clock, liveRun};
    PrintingDesktop desktop(out);
    AccessibilityService* accessibility = nullptr;
    const UserInput* userInput = nullptr;
    InputMonitor* inputMonitor = nullptr;
    DesktopEvents* target = &desktop;
#ifdef VARRELIN_HAVE_PLATFORM
    // Outlives the X11 desktop that reads its scale.
    const ToolkitDisplay scaled(screen, scale);
    std::function<ScreenMapping()> screenMapping = [scale] { return ScreenMapping{{}, scale}; };
    std::unique_ptr<WallPacer> pacer;
    std::unique_ptr<LiveDesktop> live;
    std::unique_ptr<PacedInputMonitor> monitor;
    if (liveX11) {
        auto x11 = X11Desktop::open();
        if (!x11) return fail("--desktop x11: no X display with the XTEST extension ($DISPLAY)");
        x11->useScaleOf(scaled);
        const X11Desktop* desktopX = x11.get();
        screenMapping = [desktopX] { return desktopX->mapping(); };
        pacer = std::make_unique<WallPacer>(SystemClock::instance());
        live = std::make_unique<LiveDesktop>(std::move(x11), desktop, clock, *pacer);
        target = live.get();
        if (auto real = X11InputMonitor::open(SystemClock::instance())) {
            monitor = std::make_unique<PacedInputMonitor>(std::move(real), *pacer);
            inputMonitor = monitor.get();
            userInput = monitor.get();
        } else {
            std::fprintf(stderr,
                         "run: no XInput 2.2 on this display: the real mouse and keyboard are not "
                         "watched\n");
        }
    }
    if (wayland) {
        // No watcher of the real pointer here: a Wayland client cannot see other clients' input
        // (the application uses the evdev monitor, which needs a seat of its own).
        pacer = std::make_unique<WallPacer>(SystemClock::instance());
        live = std::make_unique<LiveDesktop>(std::move(wayland), desktop, clock, *pacer);
        target = live.get();
    }
    std::unique_ptr<AtspiAccessibility> atspiService;
    if (atspi) {
        atspiService = std::make_unique<AtspiAccessibility>(
            clock, [trusted] { return trusted; }, screenMapping);
        // On a live desktop only the front window's controls attract the pointer.
        if (liveX11) {
            if (auto front = x11FrontWindows()) atspiService->useStackingOrder(std::move(front));
        }
        accessibility = atspiService.get();
    }
#else
    (void)scale;
    if (liveRun) return fail("--desktop: built without the platform backends");
    if (atspi) return fail("--accessibility atspi: built without the platform backends");
#endif
    // Label and state reach the main thread as two hand-offs; one line tells both.
    std::string lastLabel;
    GestureState lastState = GestureState::none;
    bool printedState = false;
    bool feedChanged = false;
    std::function<void()> printFeed;
    // Snapping queries run in step with the frames, so a query's answer is there for the next one.
    EngineRig rig(
        RigServices{
            .desktop = *target,
            .clock = &clock,
            .store = &store,
            .userInput = userInput,
            .accessibility = accessibility,
            .inputMonitor = inputMonitor,
            .log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
            .detector = std::move(detector),
        },
        RigOptions{
            .screen = screen,
            .trusted = trusted,
            .settleSnapping = true,
#ifdef VARRELIN_HAVE_PLATFORM
            // On a live desktop every step waits for its wall-clock time, so the glide, the
            // frames and the real input meet as they would in the application.
            .pace =
                [&pacer](double t) {
                    if (pacer) pacer->waitFor(t);
                },
#endif
            .afterMainTasks =
                [&printFeed] {
                    if (printFeed) printFeed();
                },
        });
    Engine& engine = *rig.engine;
    if (reader && reader->header()) {
        for (const auto& [key, value] : reader->header()->settings) {
            const std::string text = std::holds_alternative<bool>(value)
                                         ? (std::get<bool>(value) ? "true" : "false")
                                         : Json(std::get<double>(value)).dump();
            // A setting this version does not know changes nothing here.
            if (!engine.settings.setByKey(key, text)) {
                std::fprintf(stderr, "run: %s: header setting \"%s\" ignored\n", path.c_str(),
                             key.c_str());
            }
        }
    }
    for (const auto& [key, value] : sets) {
        if (!engine.settings.setByKey(key, value)) {
            return fail("--set: unknown setting \"" + key + "\" or unfit value \"" + value + "\"");
        }
    }

    engine.feed.onChange = [&](LiveFeed::Property p) {
        if (p == LiveFeed::Property::gesture || p == LiveFeed::Property::state) feedChanged = true;
    };
    printFeed = [&] {
        if (!feedChanged) return;
        feedChanged = false;
        if (printedState && engine.feed.gesture == lastLabel && engine.feed.state == lastState) {
            return;
        }
        printedState = true;
        lastLabel = engine.feed.gesture;
        lastState = engine.feed.state;
        Json j = out.at();
        j["label"] = lastLabel;
        j["state"] = std::string(gestureStateName(lastState));
        out.line(j);
    };

    // Knocks reach the engine as the motion sensor hands them to the main thread; the note the
    // window would show is printed.
    engine.motionFeed.changed = [&](MotionFeed::Property p) {
        if (p != MotionFeed::Property::knockNote) return;
        Json j = out.at();
        j["knockNote"] = engine.motionFeed.knockNote();
        out.line(j);
    };
    size_t nextKnock = 0;
    const auto knocksUntil = [&](double t) {
        for (; nextKnock < knocks.size() && knocks[nextKnock].t <= t; ++nextKnock) {
            rig.knock(knocks[nextKnock].g, kClockOffset + knocks[nextKnock].t);
        }
    };

    rig.boot(control);

    double lastT = -1e300;
#ifdef VARRELIN_HAVE_TRACKING
    if (video) {
        while (auto image = video->next()) {
            lastT = video->time();
            knocksUntil(lastT);
            rig.capture(*image, kClockOffset + lastT);
        }
    }
#endif
    if (reader) {
        for (auto frame = std::move(firstFrame); frame; frame = reader->next()) {
            if (!std::isfinite(frame->t) || frame->t < lastT) {
                std::cout.flush();
                return fail(path + ": line " + std::to_string(reader->lineNumber()) +
                            ": frame times must be finite and never go back");
            }
            lastT = frame->t;
            knocksUntil(frame->t);
            rig.advanceTo(kClockOffset + frame->t);
            // A saved recording says when touch control was switched.
            if (frame->control && *frame->control != engine.control.controlEnabled) {
                rig.setControl(*frame->control);
            }
            rig.frame(frame->hands, kClockOffset + frame->t, std::nullopt,
                      Size{frame->width, frame->height});
        }
        if (reader->error()) {
            std::cout.flush();
            return fail(path + ": " + *reader->error());
        }
    }
    knocksUntil(std::numeric_limits<double>::infinity());
    // Let the glide come to rest, then leave as the application would.
    if (lastT > -1e300 || !knocks.empty()) rig.advanceTo(clock.now() + 0.25);
    rig.shutdown();
#ifdef VARRELIN_HAVE_PLATFORM
    if (monitor) monitor->stop();
#endif
    std::cout.flush();
    return 0;
}

const Registration registration{
    {"run",
     "run FILE|VIDEO|- [--screen WxH] [--scale F] [--calibration FILE] [--set KEY=VALUE]... "
     "[--control on|off] [--untrusted] [--knocks FILE] [--desktop x11|wlroots|gnome|print] "
     "[--accessibility atspi|none]",
     run}};

}  // namespace

}  // namespace varrelin::replay
