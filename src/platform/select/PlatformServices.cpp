#include "platform/select/PlatformServices.h"

#include <cstdlib>
#include <cstring>

#include "platform/FixedDisplay.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/evdev/EvdevInputMonitor.h"
#include "platform/portal/PortalHotKey.h"
#include "platform/sound/CanberraSounds.h"
#include "platform/uinput/UinputDesktop.h"
#include "platform/wayland/WlrootsDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11HotKey.h"
#include "platform/x11/X11InputMonitor.h"

namespace varrelin {

namespace {

class NoDesktop final : public DesktopEvents {
  public:
    void postMouse(MouseEventType, Point, MouseButton, int) override {}
    void postScroll(int32_t) override {}
    void warp(Point) override {}
    bool canPost() const override { return false; }
};

// Lets one X11Desktop serve as both the events and the display service.
class SharedX11Display final : public DisplayInfo {
  public:
    explicit SharedX11Display(const X11Desktop& d) : d_(d) {}
    Size mainDisplaySize() const override { return d_.mainDisplaySize(); }
    double doubleClickInterval() const override { return d_.doubleClickInterval(); }
    std::optional<Point> cursorPosition() const override { return d_.cursorPosition(); }

  private:
    const X11Desktop& d_;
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
    return "Varrelin needs write access to /dev/uinput to click, drag and scroll.\n"
           "Install packaging/70-varrelin-uinput.rules into /etc/udev/rules.d (or join the group "
           "input), "
           "then log in again.";
}

std::unique_ptr<DesktopEvents> makeX11Desktop(const char* displayName) {
    return X11Desktop::open(displayName);
}

PlatformServices makePlatformServices(MainThread& main, const Clock& clock, Size fallbackSize) {
    PlatformServices s;
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    s.facts.waylandSession =
        envSet("WAYLAND_DISPLAY") || (sessionType && std::strcmp(sessionType, "wayland") == 0);
    std::unique_ptr<X11Desktop> x11 = envSet("DISPLAY") ? X11Desktop::open() : nullptr;
    s.facts.xDisplayWithXtest = x11 != nullptr;
    s.facts.uinputWritable = UinputDesktop::available();
    std::unique_ptr<WlrootsDesktop> wlroots =
        s.facts.waylandSession ? WlrootsDesktop::connect() : nullptr;
    s.facts.wlrootsVirtualPointer = wlroots != nullptr;
    s.backend = chooseInputBackend(s.facts);
    s.inputHelp = inputPermissionHelp(s.backend, s.facts);

    Point origin;
    if (x11) {
        const Rect b = x11->mainDisplayBounds();
        origin = {b.x, b.y};
    }
    if (s.backend == InputBackend::x11) {
        s.display = std::make_unique<SharedX11Display>(*x11);
        s.events = std::move(x11);
    } else if (s.backend == InputBackend::wlroots) {
        // The compositor's logical size of its main output: the points the engine works in.
        s.display = std::make_unique<FixedDisplay>(wlroots->outputSize());
        s.events = std::move(wlroots);
    } else {
        const Size size = x11 ? x11->mainDisplaySize() : fallbackSize;
        s.display = std::make_unique<FixedDisplay>(size);
        if (s.backend == InputBackend::uinput) s.events = UinputDesktop::create(size);
        if (!s.events) {
            s.backend = InputBackend::none;
            s.inputHelp = inputPermissionHelp(s.backend, s.facts);
            s.events = std::make_unique<NoDesktop>();
        }
    }

    if (!s.facts.waylandSession && envSet("DISPLAY")) s.monitor = X11InputMonitor::open(clock);
    if (!s.monitor && s.facts.waylandSession) {
        s.monitor = std::make_unique<EvdevInputMonitor>(clock, UinputDesktop::deviceName);
    }
    if (!s.monitor) s.monitor = std::make_unique<NoMonitor>();

    if (!s.facts.waylandSession && envSet("DISPLAY")) {
        s.hotKey = std::make_unique<X11HotKey>(main);
    } else if (s.facts.waylandSession) {
        s.hotKey = std::make_unique<PortalHotKey>(main);
    } else {
        s.hotKey = std::make_unique<NoHotKey>();
    }

    DesktopEvents* events = s.events.get();
    s.accessibility = std::make_unique<AtspiAccessibility>(
        clock, [events] { return events->canPost(); }, origin);
    s.sounds = std::make_unique<CanberraSounds>();
    return s;
}

}  // namespace varrelin
