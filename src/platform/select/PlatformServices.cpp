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

class NoMonitor final : public InputMonitor {
  public:
    bool start(PointerHandler) override { return false; }
    void stop() override {}
    double secondsSinceLastKeyDown() const override { return 1e12; }
};

class NoHotKey final : public HotKeyService {
  public:
    bool registerHotKey(std::function<void()>) override { return false; }
};

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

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
    if (!f.waylandSession && envSet("DISPLAY") && !f.xDisplayWithXtest) {
        return "This X server lacks the XTEST extension, which Varrelin needs to click, drag and "
               "scroll.\n"
               "Enable XTEST, or give Varrelin access to /dev/uinput (see the README), then log in "
               "again.";
    }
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

std::string inputMonitorHelp(const SessionFacts& f) {
    if (!f.evdevMonitor && !f.waylandSession && envSet("DISPLAY")) {
        return "This X server lacks XInput 2.2: hand control will not pause while you type or use "
               "the mouse. Use an X server with XInput 2.2 (any current Xorg).";
    }
    return "Cannot read the keyboard and mouse: hand control will not pause while you type or use "
           "the mouse. Join the group “input” (sudo usermod -aG input $USER), then log in again.";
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

std::unique_ptr<DesktopEvents> makeX11Desktop(const char* displayName) {
    return X11Desktop::open(displayName);
}

PlatformServices makePlatformServices(MainThread& main, const Clock& clock, Size screen,
                                      double ratio) {
    PlatformServices s;
    s.toolkit = std::make_unique<ToolkitDisplay>(screen, ratio);
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    s.facts.waylandSession =
        envSet("WAYLAND_DISPLAY") || (sessionType && std::strcmp(sessionType, "wayland") == 0);
    std::unique_ptr<X11Desktop> x11 = envSet("DISPLAY") ? X11Desktop::open() : nullptr;
    s.facts.xDisplayWithXtest = x11 != nullptr;
    s.facts.uinputWritable = UinputDesktop::available();
    std::unique_ptr<WlrootsDesktop> wlroots;
    if (s.facts.waylandSession) {
        // Without a virtual pointer the next backend is tried; the reason is not shown.
        if (auto connected = WlrootsDesktop::connect()) wlroots = *std::move(connected);
    }
    s.facts.wlrootsVirtualPointer = wlroots != nullptr;
    s.facts.kdeSession = SessionEnvironment::current().lists("KDE");
    std::unique_ptr<KWinDesktop> kwin;
    if (s.facts.waylandSession && !wlroots) {
        auto connected = KWinDesktop::connect();
        if (connected) {
            kwin = *std::move(connected);
        } else if (s.facts.kdeSession) {
            s.skippedBackends = "KWin fake input: " + connected.message();
        }
    }
    s.facts.kwinFakeInput = kwin != nullptr;
    // A remote-desktop session is asked for only where no virtual pointer serves: it is a
    // session mutter keeps (and a screen-cast stream) for as long as we run.
    std::unique_ptr<GnomeDesktop> gnome;
    if (s.facts.waylandSession && !wlroots && !kwin && !s.facts.kdeSession) {
        auto connected = GnomeDesktop::connect({});
        if (connected) {
            gnome = *std::move(connected);
        } else {
            s.skippedBackends = "GNOME remote desktop: " + connected.message();
        }
    }
    s.facts.gnomeRemoteDesktop = gnome != nullptr;
    s.backend = chooseInputBackend(s.facts);
    s.inputHelp = inputPermissionHelp(s.backend, s.facts);
    s.offerKWinEntry =
        s.backend == InputBackend::none && s.facts.waylandSession && s.facts.kdeSession;

    const ToolkitDisplay& toolkit = *s.toolkit;
    AtspiAccessibility::FrontWindowAt swayWindows;
    // AT-SPI speaks in X pixels of the whole screen where there is an X server.
    std::function<ScreenMapping()> atspiScreen = [&toolkit] {
        return ScreenMapping{{}, toolkit.devicePixelRatio()};
    };
    if (x11) x11->useScaleOf(toolkit);
    if (s.backend == InputBackend::x11) {
        const X11Desktop* desktop = x11.get();
        atspiScreen = [desktop] { return desktop->mapping(); };
        s.display = std::make_unique<SharedX11Display>(*x11, toolkit);
        s.events = std::move(x11);
    } else if (s.backend == InputBackend::wlroots) {
        // The compositor's logical size of its main output: the points the engine works in.
        const WlrootsDesktop* desktop = wlroots.get();
        // sway tells where each window is, in those points.
        swayWindows = swayFrontWindows();
        if (swayWindows) atspiScreen = [] { return ScreenMapping{}; };
        s.display = std::make_unique<SharedCompositorDisplay>(
            [desktop] { return desktop->outputSize(); }, toolkit);
        s.events = std::move(wlroots);
    } else if (s.backend == InputBackend::kwin) {
        const KWinDesktop* desktop = kwin.get();
        s.display = std::make_unique<SharedCompositorDisplay>(
            [desktop] { return desktop->outputSize(); }, toolkit);
        s.events = std::move(kwin);
    } else if (s.backend == InputBackend::gnome) {
        s.display = std::make_unique<FixedDisplay>(gnome->outputSize());
        s.events = std::move(gnome);
    } else {
        if (x11) {
            const Point origin = x11->mapping().origin;
            atspiScreen = [&toolkit, origin] {
                return ScreenMapping{origin, toolkit.devicePixelRatio()};
            };
        }
        // The toolkit follows the primary screen here (no X server with XTEST to ask).
        s.display = std::make_unique<SharedToolkitDisplay>(toolkit);
        if (s.backend == InputBackend::uinput) s.events = UinputDesktop::create(toolkit);
        if (!s.events) {
            s.backend = InputBackend::none;
            s.inputHelp = inputPermissionHelp(s.backend, s.facts);
            s.events = std::make_unique<NoDesktop>();
        }
    }

    if (const char* devices = std::getenv("VARRELIN_INPUT_DEVICES"); devices && *devices) {
        s.monitor = std::make_unique<EvdevInputMonitor>(clock, UinputDesktop::deviceName, devices);
    } else if (!s.facts.waylandSession && envSet("DISPLAY")) {
        s.monitor = X11InputMonitor::open(clock);
    }
    if (!s.monitor && s.facts.waylandSession) {
        s.monitor = std::make_unique<EvdevInputMonitor>(clock, UinputDesktop::deviceName);
    }
    s.facts.evdevMonitor = dynamic_cast<EvdevInputMonitor*>(s.monitor.get()) != nullptr;
    if (!s.monitor) s.monitor = std::make_unique<NoMonitor>();

    if (!s.facts.waylandSession && envSet("DISPLAY")) {
        s.hotKey = std::make_unique<X11HotKey>(main);
    } else if (s.facts.waylandSession && s.facts.kdeSession && KGlobalAccelHotKey::offered()) {
        s.hotKey = std::make_unique<KGlobalAccelHotKey>(main);
    } else if (s.facts.waylandSession) {
        s.hotKey = std::make_unique<PortalHotKey>(main);
    } else {
        s.hotKey = std::make_unique<NoHotKey>();
    }

    DesktopEvents* events = s.events.get();
    auto atspi = std::make_unique<AtspiAccessibility>(
        clock, [events] { return events->canPost(); }, std::move(atspiScreen));
    // On Wayland the X server (if any) sees only X programs: its stacking order would mislead.
    if (!s.facts.waylandSession && envSet("DISPLAY")) {
        if (auto front = x11FrontWindows()) atspi->useStackingOrder(std::move(front));
    } else if (swayWindows) {
        atspi->useStackingOrder(std::move(swayWindows));
    }
    s.accessibility = std::move(atspi);
    s.sounds = std::make_unique<CanberraSounds>();
    return s;
}

}  // namespace varrelin
