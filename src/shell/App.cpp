#include "shell/App.h"

#include <QApplication>
#include <QFont>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "common/DebugLog.h"
#include "settings/Settings.h"
#include "shell/QSettingsStore.h"
#include "shell/QtMainThread.h"
#include "shell/QuitSignals.h"
#include "shell/RendererChoice.h"
#include "shell/Screenshots.h"
#include "shell/Shell.h"
#include "shell/SingleInstance.h"
#include "shell/WindowActions.h"

// The whole product needs the camera, detector and platform layers; without them the window runs
// on its own (touch control only shows the ring), which keeps the views usable for review.
#if defined(VARRELIN_HAVE_VISION) && defined(VARRELIN_HAVE_PLATFORM) && \
    __has_include("platform/select/PlatformServices.h") &&              \
                  __has_include("vision/camera/TrackerFactory.h")
#define VARRELIN_FULL_APP 1
#include <unistd.h>

#include <QScreen>
#include <QStyleHints>

#include "common/Format.h"
#include "common/SerialQueue.h"
#include "engine/Engine.h"
#include "engine/Mouse.h"
#include "platform/gnome/GnomeShortcut.h"
#include "platform/kwin/KWinPermission.h"
#include "platform/motion/LinuxMotionDevices.h"
#include "platform/select/PlatformServices.h"
#include "platform/select/QtPlatformChoice.h"
#include "rig/PostedEvents.h"
#include "shell/Probe.h"
#include "tracking/RecordedHands.h"
#include "vision/camera/TrackerFactory.h"
#include "vision/camera/V4l2Camera.h"
#endif

namespace varrelin {

#ifdef VARRELIN_FULL_APP
namespace {

// A video file or a hand recording standing in for the camera is always allowed.
class FileCameraAccess final : public CameraAccess {
  public:
    CameraAuthorization status() override { return CameraAuthorization::authorized; }
    void request(std::function<void(bool)> answer) override { answer(true); }
    std::string describe() override { return "a file stands in for the camera"; }
};

const char* accessName(CameraAuthorization status) {
    switch (status) {
        case CameraAuthorization::notDetermined:
            return "no camera found";
        case CameraAuthorization::restricted:
            return "restricted";
        case CameraAuthorization::denied:
            return "denied";
        case CameraAuthorization::authorized:
            return "allowed";
    }
    return "unknown";
}

// The log's words for the camera permission and what the look at the devices found.
std::string accessLine(CameraAuthorization status, const QString& found) {
    return std::string(accessName(status)) + " (" + found.toStdString() + ")";
}

// Where cameras are looked for: /dev, or the folder VARRELIN_VIDEO_DEVICES names instead.
std::string videoDeviceFolder() {
    const char* folder = std::getenv("VARRELIN_VIDEO_DEVICES");
    return folder && *folder ? folder : "/dev";
}

// The hand recording --hands names, none without the option, or why it cannot be played.
Result<std::shared_ptr<const HandPlayback>> loadHands(const AppOptions& options) {
    if (!options.handsFile) return std::shared_ptr<const HandPlayback>();
    auto loaded = HandPlayback::load(*options.handsFile);
    if (!loaded) return Failure{"--hands " + *options.handsFile + ": " + loaded.message()};
    return std::shared_ptr<const HandPlayback>(*std::move(loaded));
}

// The engine's points are the toolkit's logical pixels of the primary screen; the backends
// convert them with its device-pixel ratio.
std::pair<Size, double> primaryScreen() {
    std::pair<Size, double> out{{1920, 1080}, 1.0};
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        out = {{static_cast<double>(s->geometry().width()),
                static_cast<double>(s->geometry().height())},
               s->devicePixelRatio()};
    }
    return out;
}

// The log's line about the main display, at start and whenever the screens change.
std::string displayLine(Size points, double scale) {
    return format("main display %.0fx%.0f points at scale %.2f", points.width, points.height,
                  scale);
}

// The toolkit's double-click interval, now and whenever the desktop changes it.
void followDoubleClickInterval(ToolkitDisplay& toolkit, QObject& context) {
    const auto follow = [&toolkit] {
        toolkit.setDoubleClickInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval() /
                                       1000.0);
    };
    follow();
    QObject::connect(QGuiApplication::styleHints(), &QStyleHints::mouseDoubleClickIntervalChanged,
                     &context, follow);
}

// Test mode: every posted event is also written to the file VARRELIN_POSTED_EVENTS names, for
// comparison with a replay. None without it; why not when the file cannot be written.
Result<std::unique_ptr<EventLogDesktop>> postedEventsLog(DesktopEvents& desktop) {
    const char* path = std::getenv("VARRELIN_POSTED_EVENTS");
    if (!path || !*path) return std::unique_ptr<EventLogDesktop>();
    auto log = std::make_unique<EventLogDesktop>(desktop, path);
    if (!log->ok()) return Failure{"VARRELIN_POSTED_EVENTS: cannot write " + std::string(path)};
    return log;
}

// The camera the engine follows (a hand recording, a video file or the first capture device),
// whether it may be used, and the log's line about it.
struct CameraChoice {
    TrackerBuild build;
    std::unique_ptr<CameraAccess> access;
    std::string sourceLine;
};

CameraChoice chooseCamera(const AppOptions& options,
                          const std::shared_ptr<const HandPlayback>& hands, const Clock& clock) {
    CameraChoice c;
    if (hands) {
        // The recording replaces both the camera and the detector: no models needed.
        c.build.tracker = std::make_unique<CameraTracker>(
            std::make_shared<SerialQueue>("varrelin.camera"), clock,
            recordedHandsCamera(hands, clock), std::make_unique<RecordedHandDetector>(hands));
    } else if (options.cameraFile) {
        c.build = makeCameraTracker(clock, {}, videoFileCamera(*options.cameraFile, true));
    } else {
        c.build = makeCameraTracker(
            clock, {}, [folder = videoDeviceFolder()] { return findV4l2Camera(folder); });
    }
    if (options.cameraFile || hands) {
        c.access = std::make_unique<FileCameraAccess>();
    } else {
        c.access = std::make_unique<V4l2CameraAccess>(videoDeviceFolder());
    }
    c.sourceLine =
        "camera source: " +
        (hands                ? "hand recording " + *options.handsFile + " (no camera, no detector)"
         : options.cameraFile ? "file " + *options.cameraFile
                              : "the first capture device of " + videoDeviceFolder() + "/video*");
    return c;
}

// The engine's services: the platform's backends, the mouse output, the camera, the motion
// sensor and the application's windows. `bridge` is the window's bridge once it exists.
EngineServices engineServices(const Clock& clock, SerialQueue& engineQueue,
                              QtMainThread& mainThread, Mouse& mouse, PlatformServices& platform,
                              QSettingsStore& store, CameraChoice& camera,
                              LinuxMotionDevices& motionDevices, Shell& shell,
                              EngineBridge*& bridge) {
    return EngineServices{
        .clock = clock,
        .engineQueue = engineQueue,
        .mainThread = mainThread,
        .mouse = mouse,
        .display = *platform.display,
        .userInput = *platform.monitor,
        .accessibility = *platform.accessibility,
        .store = store,
        .cameraAccess = *camera.access,
        .camera = *camera.build.tracker,
        .overlay = shell.overlay(),
        .inputMonitor = platform.monitor.get(),
        .hotKey = platform.hotKey.get(),
        .windowVisible = [&shell] { return shell.windowVisible(); },
        .openPrivacy =
            [&bridge](const std::string& anchor) {
                if (bridge) bridge->setPrivacyHelp(QString::fromStdString(anchor));
            },
        .startLog =
            [] {
                DebugLog::start();
                DebugLog::write(std::string("version " VARRELIN_VERSION " (Qt ") + qVersion() +
                                ")");
            },
        .log = {},
        .motionDevices = &motionDevices,
        .snapQueue = nullptr,  // the engine makes its own
        .sounds = platform.sounds.get(),
        .calibrationWindow = &shell.calibrationWindow(),
    };
}

// What the window knows from the start: the log and the settings file's problems go to the
// engine's log, whether a file stands in for the camera, and the input backend with its help.
void connectBridge(EngineBridge& b, Engine& engine, QSettingsStore& store,
                   const PlatformServices& platform, bool cameraFromFile) {
    b.log = [&engine](const std::string& line) { engine.log(line); };
    b.setCameraFromFile(cameraFromFile);
    store.onWriteProblemChanged = [&engine, &b,
                                   path = store.filePath().toStdString()](const std::string& why) {
        b.setSettingsError(QString::fromStdString(why));
        engine.log(why.empty() ? "settings saved again to " + path
                               : "settings not saved: " + why + "; changes last until quit");
    };
    b.setInputHelp(QString::fromStdString(platform.inputHelp));
    b.setInputBackend(QString::fromStdString(inputBackendDescription(platform.backend)));
}

// KWin takes our input only from a program a desktop file names; a copy run from its build
// folder gets one written on request, which KWin reads when Varrelin starts again.
void offerKWinEntry(EngineBridge& b, Engine& engine, const PlatformServices& platform) {
    b.setInputOffer(platform.offerKWinEntry);
    b.actions.writeInputPermission = [&engine, &b] {
        const auto written = KWinPermission::writeUserEntry(KWinPermission::thisProgram());
        if (!written) {
            engine.log("KWin desktop file not written: " + written.message());
            b.setInputNote(QString::fromStdString(kwinEntryNotWrittenNote(written.message())));
            return;
        }
        engine.log("KWin desktop file written: " + *written);
        b.setInputOffer(false);
        b.setInputNote(QString::fromStdString(kwinEntryWrittenNote(*written)));
    };
}

// The window's views read the engine's control state, live feed and motion feed; knock
// calibration stores a new threshold behind the sliders' back.
void attachViews(Shell& shell, EngineBridge& b, Engine& engine) {
    b.attach(engine.control());
    shell.feed().attach(engine.feed());
    shell.motionFeed().attach(engine.motionFeed());
    QObject::connect(&shell.motionFeed(), &MotionFeedBridge::knockCalibChanged, &b,
                     &EngineBridge::settingsReloaded);
}

// What the application's windows tell the engine: the main window shown or hidden, the screens
// changed, the application about to quit; and the shell's log lines.
void connectShell(Shell& shell, Engine& engine, ToolkitDisplay& toolkit) {
    shell.onVisibilityChanged = [&engine] { engine.windowOcclusionChanged(); };
    shell.onScreensChanged = [&engine, &toolkit] {
        const auto [points, scale] = primaryScreen();
        toolkit.setMainDisplay(points, scale);
        engine.log(displayLine(points, scale));
        engine.screenParametersChanged();
    };
    shell.shutdown = [&engine] { engine.shutdown(); };
    shell.log = [&engine](const std::string& line) { engine.log(line); };
}

// What the look at the cameras found, said again whenever the permission changes.
void describeCameraAccess(EngineBridge& b, Engine& engine, CameraAccess& access) {
    const auto describe = [&b, &access] {
        b.setCameraFound(QString::fromStdString(access.describe()));
        return accessLine(static_cast<CameraAuthorization>(b.cameraStatus()), b.cameraFound());
    };
    describe();
    QObject::connect(&b, &EngineBridge::cameraStatusChanged, &b, [&engine, describe] {
        engine.log("camera access changed \u2192 " + describe());
    });
}

// Test mode: the probe VARRELIN_PROBE names answers on its socket, with a knock to sense.
void listenToProbe(Shell& shell, Engine& engine, ProbeHooks& hooks) {
    const QByteArray probe = qgetenv("VARRELIN_PROBE");
    if (probe.isEmpty()) return;
    hooks.knock = [&engine](double g) { engine.knockSensed(g); };
    shell.probe().addObject("testHooks", &hooks);
    shell.probe().listen(QString::fromLocal8Bit(probe));
}

// A desktop that asks the user about the key answers after boot registered it.
void followLateHotKeyAnswer(HotKeyService& hotKey, EngineBridge& b, Engine& engine) {
    hotKey.onLateAnswer([&engine, &b](bool bound) {
        b.setHotKeyTaken(!bound);
        engine.log(bound ? "hot key Ctrl+Alt+T bound by the desktop"
                         : "hot key Ctrl+Alt+T refused by the desktop; use the switch in the "
                           "window or the tray menu");
    });
}

// On GNOME's Wayland session the window says how the user's own keyboard shortcut can stand in
// for the hot key, and offers to add it.
void adviseGnomeShortcut(EngineBridge& b, Engine& engine) {
    const auto showAdvice = [&engine, &b] {
        const ShortcutAdvice advice = gnomeShortcutAdvice();
        b.setHotKeyTaken(!advice.works && !advice.offer);
        b.setHotKeyOffer(advice.offer);
        b.setHotKeyNote(QString::fromStdString(advice.note));
        engine.log("hot key: " + advice.note);
    };
    showAdvice();
    b.actions.addHotKeyShortcut = [&engine, &b, showAdvice] {
        const auto added = GnomeShortcut::add();
        if (added) {
            showAdvice();
            return;
        }
        engine.log("hot key: adding the GNOME shortcut failed: " + added.message());
        b.setHotKeyNote(QString::fromStdString(shortcutNotAddedNote(added.message())));
    };
}

// The log's lines about how the application started, written once the engine has booted.
struct StartLines {
    std::string source;    // the camera or the file standing in
    std::string backend;   // the input backend
    std::string renderer;  // the toolkit's renderer
};

// Launching has finished once the loop runs: boot the engine (which opens and empties the log),
// say what the start found, switch touch control on for a start by --toggle, and tell the window
// what cannot work here.
void finishStart(Shell& shell, Engine& engine, EngineBridge& b, const PlatformServices& platform,
                 const TrackerBuild& camera, const StartLines& lines, bool toggle) {
    engine.boot();  // starts the log afresh
    engine.log(lines.source);
    engine.log("camera access: " + accessLine(engine.control().cameraStatus, b.cameraFound()));
    engine.log(lines.backend);
    engine.log(lines.renderer);
    if (toggle) shell.toggleControl();
    engine.log(
        displayLine(platform.display->mainDisplaySize(), platform.display->devicePixelRatio()));
    if (camera.detectorError) {
        engine.log("hand detector unavailable: " + *camera.detectorError);
        b.setTrackingError(
            QStringLiteral("Hands cannot be seen: the hand models are missing or "
                           "unreadable. Run scripts/fetch-models.sh or set "
                           "VARRELIN_MODEL_DIR, then restart Varrelin."));
    }
    if (!engine.inputMonitorRunning()) {
        const std::string help = inputMonitorHelp(platform.facts);
        engine.log("input monitor: " + help);
        b.setMonitorHelp(QString::fromStdString(help));
    }
    b.setHotKeyTaken(!engine.hotKeyRegistered());
    const SessionEnvironment session = SessionEnvironment::current();
    if (gnomeShortcutAdviceApplies(engine.hotKeyRegistered(), session.wayland(),
                                   session.currentDesktop)) {
        adviseGnomeShortcut(b, engine);
    }
}

// --record: the hands the camera sees are written to the file as they come; false (and said)
// when the file cannot be written.
bool recordHands(Engine& engine, const AppOptions& options) {
    if (!options.recordFile) return true;
    if (const auto recording = engine.recordHandsTo(*options.recordFile); !recording) {
        std::cerr << "varrelin: --record: " << recording.message() << "\n";
        return false;
    }
    return true;
}

// Runs the event loop, then ends the process with its status. Only the held button is released
// at the end (shutdown); camera, timers, sensor threads and the log end with the process.
[[noreturn]] void runUntilQuit(QSettingsStore& store) {
    const int status = QApplication::exec();
    store.sync();
    DebugLog::flush();
    std::cout.flush();
    ::_exit(status);
}

// The real components, the engine over them and the window wired to it. Returns the exit status.
int runEngine(Shell& shell, QtMainThread& mainThread, QSettingsStore& store,
              const AppOptions& options, const std::string& rendererLine) {
    const auto hands = loadHands(options);
    if (!hands) {
        std::cerr << "varrelin: " << hands.message() << "\n";
        return 2;
    }
    const Clock& clock = SystemClock::instance();
    SerialQueue engineQueue("varrelin.engine");
    const auto [screen, ratio] = primaryScreen();
    PlatformServices platform = makePlatformServices(mainThread, clock, screen, ratio);
    followDoubleClickInterval(*platform.toolkit, shell);
    const auto eventLog = postedEventsLog(*platform.events);
    if (!eventLog) {
        std::cerr << "varrelin: " << eventLog.message() << "\n";
        return 2;
    }
    Mouse mouse(*eventLog ? static_cast<DesktopEvents&>(**eventLog) : *platform.events);
    CameraChoice camera = chooseCamera(options, *hands, clock);
    LinuxMotionDevices motionDevices;

    EngineBridge* bridge = nullptr;  // set once the window exists
    Engine::installShared(
        std::make_unique<Engine>(engineServices(clock, engineQueue, mainThread, mouse, platform,
                                                store, camera, motionDevices, shell, bridge)));
    Engine& engine = *Engine::shared();
    if (!recordHands(engine, options)) return 2;
    if (!shell.start(engine.settings())) {
        std::cerr << "varrelin: the main window could not be loaded\n";
        return 1;
    }
    bridge = &shell.engine();
    EngineBridge& b = *bridge;
    connectBridge(b, engine, store, platform, options.cameraFile || *hands);
    offerKWinEntry(b, engine, platform);
    attachViews(shell, b, engine);
    QTimer calibrationWatch;
    connectWindowActions(b, engine, followCalibration(b, engine, calibrationWatch));
    connectShell(shell, engine, *platform.toolkit);

    // The pictures set the window's state by hand; the watch would put the engine's back.
    if (options.screenshotsDir) return Screenshots(shell).run(*options.screenshotsDir);
    calibrationWatch.start(1500);
    describeCameraAccess(b, engine, *camera.access);
    ProbeHooks probeHooks;
    listenToProbe(shell, engine, probeHooks);
    // Ctrl+C, kill and a closed terminal quit like the tray's "Quit Varrelin": a held button is
    // let go first.
    QuitSignals quitSignals([&engine, &shell](int signal) {
        engine.log(format("quit on signal %d", signal));
        shell.quit();
    });
    followLateHotKeyAnswer(*platform.hotKey, b, engine);
    const StartLines lines{camera.sourceLine, inputBackendLine(platform), rendererLine};
    QTimer::singleShot(0, &shell, [&, lines, toggle = options.toggle] {
        finishStart(shell, engine, b, platform, camera.build, lines, toggle);
    });
    runUntilQuit(store);
}

}  // namespace
#endif

namespace {

// The toolkit's own options, left to it, and whether each takes the next word as its value. Qt
// reads them with one dash or two, and the value also after "=".
struct ToolkitOption {
    const char* name;
    bool value;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"name", true},
    {"visual", true},
    {"ncols", true},
    {"style", true},
    {"stylesheet", true},
    {"session", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"cmap", false},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
    {"widgetcount", false},
};

// The toolkit option a word is (with its value after "=" or not), or none.
const ToolkitOption* toolkitOption(const std::string& word, bool* valueAttached) {
    if (word.size() < 2 || word[0] != '-') return nullptr;
    std::string name = word.substr(word.rfind("--", 0) == 0 ? 2 : 1);
    const auto eq = name.find('=');
    *valueAttached = eq != std::string::npos;
    if (*valueAttached) name.resize(eq);
    for (const ToolkitOption& o : kToolkitOptions) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

}  // namespace

Result<AppOptions> parseOptions(int argc, char** argv) {
    AppOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool attached = false;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--toggle") {
            o.toggle = true;
        } else if (a == "--background") {
            o.background = true;
        } else if (a == "--camera" || a == "--hands" || a == "--screenshots" || a == "--record") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return Failure{a + " needs a value"};
            if (a == "--camera") {
                o.cameraFile = argv[++i];
            } else if (a == "--hands") {
                o.handsFile = argv[++i];
            } else if (a == "--record") {
                o.recordFile = argv[++i];
            } else {
                o.screenshotsDir = QString::fromLocal8Bit(argv[++i]);
            }
        } else if (a.rfind("--camera=", 0) == 0 || a.rfind("--hands=", 0) == 0 ||
                   a.rfind("--record=", 0) == 0) {
            const auto eq = a.find('=');
            const std::string value = a.substr(eq + 1);
            if (value.empty()) return Failure{a.substr(0, eq) + " needs a value"};
            (a[2] == 'c' ? o.cameraFile : a[2] == 'h' ? o.handsFile : o.recordFile) = value;
        } else if (const ToolkitOption* t = toolkitOption(a, &attached)) {
            if (t->value && !attached) {
                if (i + 1 >= argc) return Failure{a + " needs a value"};
                ++i;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return Failure{"unknown option " + a};
        } else {
            return Failure{"unexpected argument \u201c" + a + "\u201d (see --help)"};
        }
    }
    if (o.cameraFile && o.handsFile) return Failure{"--camera and --hands cannot be used together"};
    if (o.toggle && o.background) {
        return Failure{"--toggle and --background cannot be used together"};
    }
    return o;
}

std::string usage() {
    return "Usage: varrelin [--background | --toggle] [--camera FILE | --hands FILE] [--record "
           "FILE]\n"
           "       varrelin --screenshots DIR | --version | --help\n"
           "\n"
           "Touch-style control for your computer: point at the screen with your index finger,\n"
           "pinch to click or drag, hold two fingers up to scroll, knock to click.\n"
           "\n"
           "Options:\n"
           "  --camera FILE       use a video file or a picture instead of the webcam (demos,\n"
           "                      tests); a clip plays in a loop at its own frame rate, a picture\n"
           "                      as a webcam would show it, 30 times a second\n"
           "  --hands FILE        play a hand recording (JSON Lines, one frame per line:\n"
           "                      {\"t\": s, \"size\": [w, h], \"hands\": [...]}) in real time "
           "instead\n"
           "                      of the webcam and the hand detector; it plays from the start\n"
           "                      whenever the camera starts and then holds its last frame\n"
           "  --record FILE       write the hands the camera sees (positions only, never images)\n"
           "                      to FILE as a hand recording while the application runs; it\n"
           "                      replays with varrelin-replay run FILE\n"
           "  --screenshots DIR   render the main window, the calibration window and the ring in\n"
           "                      each mode to PNG files in DIR, then exit\n"
           "  --background        start without showing the window (tray icon and hot key\n"
           "                      ready, as at login)\n"
           "  --toggle            switch touch control on or off in the running Varrelin (for a\n"
           "                      desktop keyboard shortcut); starts it in the background first\n"
           "                      when none runs\n"
           "  --version           print the version\n"
           "  -h, --help          show this help\n"
           "\n"
           "Ctrl+Alt+T switches touch control on and off from anywhere. Only one Varrelin runs\n"
           "at a time: starting it again brings the running one's window to the front.\n"
           "Settings: $XDG_CONFIG_HOME/varrelin/varrelin.conf; log: "
           "$XDG_STATE_HOME/varrelin/varrelin.log\n"
           "(at most 4 MB; the part before is kept as varrelin.log.1)\n";
}

// Settles before Qt starts whether a display can be expected, because QApplication ends the
// process itself when it cannot connect to one. Only the arguments and the environment are looked
// at; no connection is tried.
Result<void> desktopToShowOn(int argc, char** argv) {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        // An empty variable counts as unset.
        return v && *v;
    };
    // Another toolkit platform asked for (offscreen pictures, a VNC server) needs no session.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) return {};
    }
    if (set("QT_QPA_PLATFORM")) {
        const std::string platform = std::getenv("QT_QPA_PLATFORM");
        // Only the start of the name is compared, so "wayland;xcb" still needs a session while
        // "offscreen" does not.
        if (platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0) return {};
    }
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return {};
    return Failure{
        "no desktop session: Varrelin needs an X11 or Wayland desktop session (neither DISPLAY "
        "nor WAYLAND_DISPLAY is set); start it from your desktop"};
}

namespace {

// Hands the request to a copy already running, when there is one. Returns the exit status when
// this copy ends here; none when it goes on as the only one.
std::optional<int> claimInstance(SingleInstance& instance, const AppOptions& options) {
    const QString request = options.toggle       ? QStringLiteral("toggle")
                            : options.background ? QStringLiteral("ping")
                                                 : QStringLiteral("show");
    const auto role = instance.claim(request);
    if (!role) {
        std::cerr << "varrelin: " << role.message() << "\n";
        return 1;
    }
    if (*role != SingleInstance::Role::handedOver) return std::nullopt;
    // The running copy keeps the camera it was started with: say so rather than seem to have
    // used the file.
    const std::optional<std::string> file = options.cameraFile  ? options.cameraFile
                                            : options.handsFile ? options.handsFile
                                                                : options.recordFile;
    if (!file) return 0;
    const char* option = options.cameraFile  ? "--camera"
                         : options.handsFile ? "--hands"
                                             : "--record";
    std::cerr << "varrelin: Varrelin is already running and keeps its own camera and "
                 "recording; to use "
              << option << " " << *file
              << ", quit it (Ctrl+Q, or Quit Varrelin in the tray menu) and start this "
                 "again\n";
    return 1;
}

// Whether the toolkit can show the window here, said when not; on GNOME's Wayland session it is
// sent through XWayland, where the ring can let clicks through.
bool desktopReady(int argc, char** argv) {
    if (const auto desktop = desktopToShowOn(argc, argv); !desktop) {
        std::cerr << "varrelin: " << desktop.message() << "\n";
        return false;
    }
#ifdef VARRELIN_FULL_APP
    if (const std::string qpa = preferredQtPlatform(SessionEnvironment::current()); !qpa.empty()) {
        setenv("QT_QPA_PLATFORM", qpa.c_str(), 1);
    }
#endif
    // The toolkit aborts on an X display it cannot open: end as without a session instead.
    if (const auto x = xDisplayOpens(argc, argv); !x) {
        std::cerr << "varrelin: " << x.message() << "\n";
        return false;
    }
    return true;
}

// The application's name, launcher entry and font, and it keeps running with its windows closed.
void nameApplication() {
    QApplication::setApplicationName("Varrelin");
    QApplication::setDesktopFileName("varrelin");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
}

// What the shell does for the single instance: another start shows the window or switches touch
// control; it starts hidden for --background and --toggle.
void serveInstance(Shell& shell, SingleInstance& instance, const AppOptions& options) {
    shell.setStartHidden(options.background || options.toggle);
    QObject::connect(&instance, &SingleInstance::showRequested, &shell, &Shell::showWindow);
    QObject::connect(&instance, &SingleInstance::toggleRequested, &shell, &Shell::toggleControl);
    if (options.screenshotsDir) return;
    if (const auto listening = instance.listen(); !listening) {
        std::cerr << "varrelin: " << listening.message()
                  << " (later starts cannot reach this copy)\n";
    }
}

// Without the camera, detector and platform layers: the window alone, whose touch control only
// shows the ring.
[[maybe_unused]] int runWindowOnly(SingleInstance& instance, QSettingsStore& store,
                                   const AppOptions& options) {
    Settings settings(store);
    settings.load();

    Shell shell;
    serveInstance(shell, instance, options);
    if (!shell.start(settings)) {
        std::cerr << "varrelin: the main window could not be loaded\n";
        return 1;
    }
    EngineBridge& bridge = shell.engine();
    store.onWriteProblemChanged = [&bridge](const std::string& why) {
        bridge.setSettingsError(QString::fromStdString(why));
    };
    bridge.actions.setControlEnabled = [&](bool on) {
        bridge.setControlEnabledValue(on);
        shell.overlay().setActive(on);
    };

    if (options.screenshotsDir) return Screenshots(shell).run(*options.screenshotsDir);

    if (const QByteArray probe = qgetenv("VARRELIN_PROBE"); !probe.isEmpty()) {
        shell.probe().listen(QString::fromLocal8Bit(probe));
    }
    QuitSignals quitSignals([&shell](int) { shell.quit(); });
    const int status = QApplication::exec();
    store.sync();
    return status;
}

}  // namespace

int runApplication(int argc, char** argv) {
    const auto parsed = parseOptions(argc, argv);
    if (!parsed) {
        std::cerr << "varrelin: " << parsed.message() << "\n\n" << usage();
        return 2;
    }
    const AppOptions& options = *parsed;
    if (options.help) {
        std::cout << usage();
        return 0;
    }
    if (options.version) {
        std::cout << "varrelin " << VARRELIN_VERSION << "\n";
        return 0;
    }
    // The pictures for review are made by a throwaway copy beside any running one.
    SingleInstance instance;
    if (!options.screenshotsDir) {
        if (const auto ended = claimInstance(instance, options)) return *ended;
    }
    if (!desktopReady(argc, argv)) return 1;
    QApplication app(argc, argv);
    nameApplication();
    const std::string rendererLine = chooseQuickRenderer();

    QtMainThread mainThread;
    QSettingsStore store(QSettingsStore::defaultLocation());
#ifdef VARRELIN_FULL_APP
    Shell shell;
    serveInstance(shell, instance, options);
    return runEngine(shell, mainThread, store, options, rendererLine);
#else
    return runWindowOnly(instance, store, options);
#endif
}

}  // namespace varrelin
