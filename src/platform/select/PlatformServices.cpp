#include "platform/select/PlatformServices.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/evdev/EvdevInputMonitor.h"
#include "platform/gnome/GnomeDesktop.h"
#include "platform/kwin/KGlobalAccelHotKey.h"
#include "platform/kwin/KWinDesktop.h"
#include "platform/kwin/KWinPermission.h"
#include "platform/portal/PortalHotKey.h"
#include "platform/select/QtPlatformChoice.h"
#include "platform/sound/CanberraSounds.h"
#include "platform/uinput/UinputDesktop.h"
#include "platform/wayland/SwayWindows.h"
#include "platform/wayland/WlrootsDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11HotKey.h"
#include "platform/x11/X11InputMonitor.h"
#include "platform/x11/X11Stacking.h"
#include "services/FixedDisplay.h"

namespace varrelin {

namespace {

class NoDesktop final : public DesktopEvents {
  public:
    void postMouse(MouseEventType, Point, MouseButton, int) override {}
    void postScroll(int32_t) override {}
    void warp(Point) override {}
    bool canPost() const override { return false; }
};

// Lets one X11Desktop serve as both the events and the display service: the X server tells the
// geometry and the cursor, the toolkit the scale and the double-click interval.
class SharedX11Display final : public DisplayInfo {
  public:
    // Both references must outlive this object: the desktop is owned by PlatformServices::events
    // and the toolkit by PlatformServices::toolkit, which are declared before `display` and so
    // destroyed after it.
    SharedX11Display(const X11Desktop& d, const ToolkitDisplay& toolkit)
        : d_(d), toolkit_(toolkit) {}
    Size mainDisplaySize() const override { return d_.mainDisplaySize(); }
    double devicePixelRatio() const override { return d_.devicePixelRatio(); }
    double doubleClickInterval() const override { return toolkit_.doubleClickInterval(); }
    std::optional<Point> cursorPosition() const override { return d_.cursorPosition(); }

  private:
    const X11Desktop& d_;
    const ToolkitDisplay& toolkit_;
};

// The compositor tells the main output's size (followed as it changes), the toolkit the scale
// and the double-click interval.
class SharedCompositorDisplay final : public DisplayInfo {
  public:
    SharedCompositorDisplay(std::function<Size()> outputSize, const ToolkitDisplay& toolkit)
        : outputSize_(std::move(outputSize)), toolkit_(toolkit) {}
    Size mainDisplaySize() const override { return outputSize_(); }
    double devicePixelRatio() const override { return toolkit_.devicePixelRatio(); }
    double doubleClickInterval() const override { return toolkit_.doubleClickInterval(); }
    // A Wayland client cannot ask for the pointer's position on the whole screen, so the answer is
    // "unknown" rather than an invented point.
    std::optional<Point> cursorPosition() const override { return std::nullopt; }

  private:
    std::function<Size()> outputSize_;
    const ToolkitDisplay& toolkit_;
};

// The toolkit's display as the engine's display service (the toolkit object stays in
// PlatformServices, where the application updates it).
class SharedToolkitDisplay final : public DisplayInfo {
  public:
    explicit SharedToolkitDisplay(const ToolkitDisplay& t) : t_(t) {}
    Size mainDisplaySize() const override { return t_.mainDisplaySize(); }
    double devicePixelRatio() const override { return t_.devicePixelRatio(); }
    double doubleClickInterval() const override { return t_.doubleClickInterval(); }
    std::optional<Point> cursorPosition() const override { return std::nullopt; }

  private:
    const ToolkitDisplay& t_;
};

// Takes the monitor's place when no source could be opened. start returns false, so the caller can
// tell that no input will be heard.
class NoMonitor final : public InputMonitor {
  public:
    bool start(PointerHandler) override { return false; }
    void stop() override {}
    // About 31,700 years: no key ever counts as recent, so a check for current typing does not
    // hold anything back.
    double secondsSinceLastKeyDown() const override { return 1e12; }
};

class NoHotKey final : public HotKeyService {
  public:
    bool registerHotKey(std::function<void()>) override { return false; }
};

// A variable that is set but empty counts as unset, so DISPLAY="" does not make an X session.
bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

// The switch has no default, so compilers can warn when a new backend is left out; the last return
// covers values outside the enumeration.
const char* inputBackendName(InputBackend b) {
    switch (b) {
        case InputBackend::x11:
            return "x11";
        case InputBackend::wlroots:
            return "wlroots";
        case InputBackend::kwin:
            return "kwin";
        case InputBackend::gnome:
            return "gnome";
        case InputBackend::uinput:
            return "uinput";
        case InputBackend::none:
            return "none";
    }
    return "none";
}

std::string inputBackendDescription(InputBackend b) {
    switch (b) {
        case InputBackend::x11:
            return "X11 (XTEST)";
        case InputBackend::wlroots:
            return "Wayland (wlroots virtual pointer)";
        case InputBackend::kwin:
            return "KDE Plasma (KWin fake input)";
        case InputBackend::gnome:
            return "GNOME remote desktop";
        case InputBackend::uinput:
            return "uinput virtual device";
        case InputBackend::none:
            return "none";
    }
    return "none";
}

// The first match wins. The three middle tests require a Wayland session, so an X session without
// XTEST goes straight to uinput. On Wayland, X with XTEST does not count: with only that and a
// writable /dev/uinput, the result is uinput.
InputBackend chooseInputBackend(const SessionFacts& f) {
    if (!f.waylandSession && f.xDisplayWithXtest) return InputBackend::x11;
    if (f.waylandSession && f.wlrootsVirtualPointer) return InputBackend::wlroots;
    if (f.waylandSession && f.kwinFakeInput) return InputBackend::kwin;
    if (f.waylandSession && f.gnomeRemoteDesktop) return InputBackend::gnome;
    if (f.uinputWritable) return InputBackend::uinput;
    return InputBackend::none;
}

std::string inputPermissionHelp(InputBackend backend, const SessionFacts& f) {
    if (backend != InputBackend::none) return {};
    // xDisplayWithXtest is also false when there is no X display at all, so DISPLAY is looked at
    // again to tell an X session from a session without any display.
    if (!f.waylandSession && envSet("DISPLAY") && !f.xDisplayWithXtest) {
        return "This X server lacks the XTEST extension, which Varrelin needs to click, drag and "
               "scroll.\n"
               "Enable XTEST, or give Varrelin access to /dev/uinput (see the README), then log in "
               "again.";
    }
    // Must come before the general Wayland text, which would otherwise also match on Plasma and
    // hide the KWin advice.
    if (f.waylandSession && f.kdeSession) return kwinPermissionHelp(KWinPermission::thisProgram());
    if (f.waylandSession) {
        return "This Wayland desktop offers Varrelin no way to click, drag and scroll (no wlroots "
               "virtual pointer, no GNOME remote desktop), and /dev/uinput is not writable.\n"
               "Install packaging/70-varrelin-uinput.rules into /etc/udev/rules.d (or join the "
               "group input), then log in again.";
    }
    return "Varrelin needs write access to /dev/uinput to click, drag and scroll.\n"
           "Install packaging/70-varrelin-uinput.rules into /etc/udev/rules.d (or join the group "
           "input), "
           "then log in again.";
}

// The XInput text is for X sessions only, and not when evdev is the source: with
// VARRELIN_INPUT_DEVICES set in an X session, the group advice is given instead.
std::string inputMonitorHelp(const SessionFacts& f) {
    if (!f.evdevMonitor && !f.waylandSession && envSet("DISPLAY")) {
        return "This X server lacks XInput 2.2: hand control will not pause while you type or use "
               "the mouse. Use an X server with XInput 2.2 (any current Xorg).";
    }
    return "Cannot read the keyboard and mouse: hand control will not pause while you type or use "
           "the mouse. Join the group “input” (sudo usermod -aG input $USER), then log in again.";
}

std::string inputBackendLine(const PlatformServices& s) {
    return "input backend: " + inputBackendDescription(s.backend) +
           (s.inputHelp.empty() ? "" : "; " + s.inputHelp) +
           (s.skippedBackends.empty() ? "" : " (not used: " + s.skippedBackends + ")");
}

AtspiAccessibility::FrontWindowAt x11FrontWindows() {
    std::shared_ptr<X11Stacking> stacking = X11Stacking::open();
    if (!stacking) return {};
    return [stacking](Point device) -> std::optional<AtspiAccessibility::FrontWindow> {
        const auto top = stacking->frontmostAt(device);
        if (!top) return std::nullopt;
        return AtspiAccessibility::FrontWindow{top->pid, top->frame, top->title, false,
                                               top->content};
    };
}

AtspiAccessibility::FrontWindowAt swayFrontWindows(const std::string& socketPath) {
    std::shared_ptr<SwayIpc> ipc = SwayIpc::connect(socketPath);
    if (!ipc || !ipc->tree()) return {};
    // One query asks at nine points within a few milliseconds: the tree is read once for them.
    struct Views {
        std::chrono::steady_clock::time_point readAt;
        std::vector<SwayView> views;
    };
    auto seen = std::make_shared<Views>();
    return [ipc, seen](Point p) -> std::optional<AtspiAccessibility::FrontWindow> {
        const auto now = std::chrono::steady_clock::now();
        if (now - seen->readAt > std::chrono::milliseconds(50)) {
            const auto tree = ipc->tree();
            seen->views = tree ? parseSwayTree(*tree) : std::vector<SwayView>{};
            seen->readAt = now;
        }
        const auto view = swayViewAt(seen->views, p);
        if (!view) return std::nullopt;
        return AtspiAccessibility::FrontWindow{view->pid, view->frame, view->title, !view->xwayland,
                                               std::nullopt};
    };
}

Result<std::unique_ptr<DesktopEvents>> makeX11Desktop(const char* displayName) {
    auto opened = X11Desktop::open(displayName);
    if (!opened) return opened.failure();
    return std::unique_ptr<DesktopEvents>(*std::move(opened));
}

namespace {

// The input backends the session offers, each opened where it serves, and why those it could
// have used did not, in the order they are tried.
struct OpenedBackends {
    std::unique_ptr<X11Desktop> x11;
    std::unique_ptr<WlrootsDesktop> wlroots;
    std::unique_ptr<KWinDesktop> kwin;
    std::unique_ptr<GnomeDesktop> gnome;
    std::vector<std::string> skipped;
    std::string wlrootsFailed;  // said only where nothing else serves either
};

// Opens what the session offers and records it in `facts` (waylandSession already set).
OpenedBackends openBackends(SessionFacts& facts) {
    OpenedBackends b;
    if (envSet("DISPLAY")) {
        auto opened = X11Desktop::open();
        if (opened) {
            b.x11 = *std::move(opened);
        } else if (!facts.waylandSession) {
            b.skipped.push_back("X11 (XTEST): " + opened.message());
        }
    }
    facts.xDisplayWithXtest = b.x11 != nullptr;
    facts.uinputWritable = UinputDesktop::available();
    if (facts.waylandSession) {
        // Without a virtual pointer the next backend is tried.
        auto connected = WlrootsDesktop::connect();
        if (connected) {
            b.wlroots = *std::move(connected);
        } else {
            b.wlrootsFailed = connected.message();
        }
    }
    facts.wlrootsVirtualPointer = b.wlroots != nullptr;
    facts.kdeSession = SessionEnvironment::current().lists("KDE");
    if (facts.waylandSession && !b.wlroots) {
        auto connected = KWinDesktop::connect();
        if (connected) {
            b.kwin = *std::move(connected);
        } else if (facts.kdeSession) {
            b.skipped.push_back("KWin fake input: " + connected.message());
        }
    }
    facts.kwinFakeInput = b.kwin != nullptr;
    // A remote-desktop session is asked for only where no virtual pointer serves: it is a
    // session mutter keeps (and a screen-cast stream) for as long as we run.
    if (facts.waylandSession && !b.wlroots && !b.kwin && !facts.kdeSession) {
        auto connected = GnomeDesktop::connect({});
        if (connected) {
            b.gnome = *std::move(connected);
        } else {
            b.skipped.push_back("GNOME remote desktop: " + connected.message());
        }
    }
    facts.gnomeRemoteDesktop = b.gnome != nullptr;
    return b;
}

// How AT-SPI's coordinates map to the engine's points, and where sway says each window is.
struct AccessibilityScreen {
    std::function<ScreenMapping()> mapping;
    AtspiAccessibility::FrontWindowAt swayWindows;
};

// The chosen backend becomes the events and display services (uinput is created only now; when
// that fails, or nothing serves, nothing is posted); says how AT-SPI's coordinates map to points,
// and records why the backends that did not serve did not.
AccessibilityScreen serveBackend(PlatformServices& s, OpenedBackends& b) {
    const ToolkitDisplay& toolkit = *s.toolkit;
    AccessibilityScreen atspi;
    // AT-SPI speaks in X pixels of the whole screen where there is an X server.
    atspi.mapping = [&toolkit] { return ScreenMapping{{}, toolkit.devicePixelRatio()}; };
    if (b.x11) b.x11->useScaleOf(toolkit);
    if (s.backend == InputBackend::x11) {
        const X11Desktop* desktop = b.x11.get();
        atspi.mapping = [desktop] { return desktop->mapping(); };
        s.display = std::make_unique<SharedX11Display>(*b.x11, toolkit);
        s.events = std::move(b.x11);
    } else if (s.backend == InputBackend::wlroots) {
        // The compositor's logical size of its main output: the points the engine works in.
        const WlrootsDesktop* desktop = b.wlroots.get();
        // sway tells where each window is, in those points.
        atspi.swayWindows = swayFrontWindows();
        if (atspi.swayWindows) atspi.mapping = [] { return ScreenMapping{}; };
        s.display = std::make_unique<SharedCompositorDisplay>(
            [desktop] { return desktop->outputSize(); }, toolkit);
        s.events = std::move(b.wlroots);
    } else if (s.backend == InputBackend::kwin) {
        const KWinDesktop* desktop = b.kwin.get();
        s.display = std::make_unique<SharedCompositorDisplay>(
            [desktop] { return desktop->outputSize(); }, toolkit);
        s.events = std::move(b.kwin);
    } else if (s.backend == InputBackend::gnome) {
        s.display = std::make_unique<FixedDisplay>(b.gnome->outputSize());
        s.events = std::move(b.gnome);
    } else {
        if (b.x11) {
            const Point origin = b.x11->mapping().origin;
            atspi.mapping = [&toolkit, origin] {
                return ScreenMapping{origin, toolkit.devicePixelRatio()};
            };
        }
        // The toolkit follows the primary screen here (no X server with XTEST to ask).
        s.display = std::make_unique<SharedToolkitDisplay>(toolkit);
        if (s.backend == InputBackend::uinput) {
            auto created = UinputDesktop::create(toolkit);
            if (created) {
                s.events = *std::move(created);
            } else {
                b.skipped.push_back("uinput virtual device: " + created.message());
            }
        }
        if (!s.events) {
            s.backend = InputBackend::none;
            s.inputHelp = inputPermissionHelp(s.backend, s.facts);
            s.events = std::make_unique<NoDesktop>();
        }
        // Plasma and GNOME have backends of their own, whose reasons are given; elsewhere on
        // Wayland the compositor's virtual pointer was the one to expect.
        const SessionEnvironment session = SessionEnvironment::current();
        if (!b.wlrootsFailed.empty() && !session.lists("KDE") && !session.lists("GNOME")) {
            b.skipped.insert(b.skipped.begin(), "wlroots virtual pointer: " + b.wlrootsFailed);
        }
    }
    for (const std::string& why : b.skipped) {
        s.skippedBackends += (s.skippedBackends.empty() ? "" : "; ") + why;
    }
    return atspi;
}

// The user's own keyboard and mouse: from the evdev devices VARRELIN_INPUT_DEVICES names, from
// the X server in an X session, from /dev/input on Wayland; or nothing.
std::unique_ptr<InputMonitor> openInputMonitor(const Clock& clock, SessionFacts& facts) {
    std::unique_ptr<InputMonitor> monitor;
    if (const char* devices = std::getenv("VARRELIN_INPUT_DEVICES"); devices && *devices) {
        monitor = std::make_unique<EvdevInputMonitor>(clock, UinputDesktop::deviceName, devices);
    } else if (!facts.waylandSession && envSet("DISPLAY")) {
        monitor = X11InputMonitor::open(clock);
    }
    if (!monitor && facts.waylandSession) {
        monitor = std::make_unique<EvdevInputMonitor>(clock, UinputDesktop::deviceName);
    }
    facts.evdevMonitor = dynamic_cast<EvdevInputMonitor*>(monitor.get()) != nullptr;
    if (!monitor) monitor = std::make_unique<NoMonitor>();
    return monitor;
}

std::unique_ptr<HotKeyService> openHotKey(MainThread& main, const SessionFacts& facts) {
    if (!facts.waylandSession && envSet("DISPLAY")) return std::make_unique<X11HotKey>(main);
    if (facts.waylandSession && facts.kdeSession && KGlobalAccelHotKey::offered()) {
        return std::make_unique<KGlobalAccelHotKey>(main);
    }
    if (facts.waylandSession) return std::make_unique<PortalHotKey>(main);
    return std::make_unique<NoHotKey>();
}

// AT-SPI over the events' permission, with the front windows from the X server's stacking order
// or sway's tree. On Wayland the X server (if any) sees only X programs: its order would mislead.
std::unique_ptr<AccessibilityService> openAccessibility(const Clock& clock, DesktopEvents& events,
                                                        const SessionFacts& facts,
                                                        AccessibilityScreen screen) {
    DesktopEvents* posting = &events;
    auto atspi = std::make_unique<AtspiAccessibility>(
        clock, [posting] { return posting->canPost(); }, std::move(screen.mapping));
    if (!facts.waylandSession && envSet("DISPLAY")) {
        if (auto front = x11FrontWindows()) atspi->useStackingOrder(std::move(front));
    } else if (screen.swayWindows) {
        atspi->useStackingOrder(std::move(screen.swayWindows));
    }
    return atspi;
}

}  // namespace

PlatformServices makePlatformServices(MainThread& main, const Clock& clock, Size screen,
                                      double ratio) {
    PlatformServices s;
    s.toolkit = std::make_unique<ToolkitDisplay>(screen, ratio);
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    s.facts.waylandSession =
        envSet("WAYLAND_DISPLAY") || (sessionType && std::strcmp(sessionType, "wayland") == 0);
    OpenedBackends backends = openBackends(s.facts);
    s.backend = chooseInputBackend(s.facts);
    s.inputHelp = inputPermissionHelp(s.backend, s.facts);
    s.offerKWinEntry =
        s.backend == InputBackend::none && s.facts.waylandSession && s.facts.kdeSession;
    AccessibilityScreen atspiScreen = serveBackend(s, backends);
    s.monitor = openInputMonitor(clock, s.facts);
    s.hotKey = openHotKey(main, s.facts);
    s.accessibility = openAccessibility(clock, *s.events, s.facts, std::move(atspiScreen));
    s.sounds = std::make_unique<CanberraSounds>();
    return s;
}

}  // namespace varrelin
