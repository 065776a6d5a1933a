/*
 * Turns the run's options into desktop services: event output, screen size, input watching and
 * accessibility. pickBackends starts from the printing desktop, lets a LiveDesktop around an X11
 * or Wayland connection take its place, and adds AT-SPI last because its mapping depends on the
 * desktop. The raw pointers in RunBackends lead to the caller's printing desktop or to objects its
 * own unique_ptrs hold, so both must last as long as they are used. A build without the platform
 * backends refuses the options that need them.
 */
#include "RunBackends.h"

#include <cstdio>
#include <string>
#include <utility>

#ifdef VARRELIN_HAVE_PLATFORM
#include "platform/gnome/GnomeDesktop.h"
#include "platform/kwin/KWinDesktop.h"
#include "platform/select/PlatformServices.h"
#include "platform/wayland/WlrootsDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11InputMonitor.h"
#endif

namespace varrelin::replay {

void RunBackends::stop() {
#ifdef VARRELIN_HAVE_PLATFORM
    // The monitor is set only for an X11 desktop whose input could be watched; otherwise there is
    // nothing to stop.
    if (monitor) monitor->stop();
#endif
}

#ifdef VARRELIN_HAVE_PLATFORM

Result<RunBackends> pickBackends(const RunOptions& options, const Clock& clock,
                                 DesktopEvents& printing) {
    RunBackends b;
    b.desktop = &printing;
    b.screen = options.screen;
    // The Wayland connection is opened first: the engine's screen is the compositor's output.
    std::unique_ptr<DesktopEvents> wayland;
    if (options.desktop == RunDesktop::wlroots) {
        auto connected = WlrootsDesktop::connect(nullptr);
        if (!connected) {
            return Failure{"--desktop wlroots: " + connected.message() + " ($WAYLAND_DISPLAY)"};
        }
        auto wlroots = *std::move(connected);
        // A size given with --screen wins over the compositor's. b.screen must be settled before
        // the ToolkitDisplay below, and later the rig, are built from it.
        if (!options.screenGiven) b.screen = wlroots->outputSize();
        wayland = std::move(wlroots);
    }
    if (options.desktop == RunDesktop::gnome) {
        auto connected = GnomeDesktop::connect({});
        if (!connected) {
            return Failure{"--desktop gnome: " + connected.message() +
                           " ($DBUS_SESSION_BUS_ADDRESS)"};
        }
        auto gnome = *std::move(connected);
        if (!options.screenGiven) b.screen = gnome->outputSize();
        wayland = std::move(gnome);
    }
    if (options.desktop == RunDesktop::kwin) {
        auto connected = KWinDesktop::connect(nullptr);
        if (!connected) {
            return Failure{"--desktop kwin: " + connected.message() + " ($WAYLAND_DISPLAY)"};
        }
        auto kwin = *std::move(connected);
        if (!options.screenGiven) b.screen = kwin->outputSize();
        wayland = std::move(kwin);
    }

    b.scaled = std::make_unique<ToolkitDisplay>(b.screen, options.scale);
    // The scale is copied into the lambda because AT-SPI keeps using it after this call has
    // returned.
    std::function<ScreenMapping()> screenMapping = [scale = options.scale] {
        return ScreenMapping{{}, scale};
    };
    if (options.desktop == RunDesktop::x11) {
        auto opened = X11Desktop::open();
        if (!opened)
            return Failure{"--desktop x11: no X display with the XTEST extension ($DISPLAY)"};
        std::unique_ptr<X11Desktop> x11 = *std::move(opened);
        x11->useScaleOf(*b.scaled);
        // Taken before x11 is moved away, which leaves it null. The lambda asks for the mapping
        // when it is called and relies on b.live keeping the desktop; b.atspi is declared after
        // b.live in RunBackends, so it is destroyed first.
        const X11Desktop* desktopX = x11.get();
        screenMapping = [desktopX] { return desktopX->mapping(); };
        b.pacer = std::make_unique<WallPacer>(SystemClock::instance());
        b.live = std::make_unique<LiveDesktop>(std::move(x11), printing, clock, *b.pacer);
        b.desktop = b.live.get();
        // One PacedInputMonitor serves as both input monitor and user input. If none can be
        // opened, both pointers stay null and the run goes on with a warning.
        if (auto real = X11InputMonitor::open(SystemClock::instance())) {
            b.monitor = std::make_unique<PacedInputMonitor>(std::move(real), *b.pacer);
            b.inputMonitor = b.monitor.get();
            b.userInput = b.monitor.get();
        } else {
            std::fprintf(stderr,
                         "run: no XInput 2.2 on this display: the real mouse and keyboard are not "
                         "watched\n");
        }
    }
    if (wayland) {
        // No watcher of the real pointer here: a Wayland client cannot see other clients' input
        // (the application uses the evdev monitor, which needs a seat of its own).
        b.pacer = std::make_unique<WallPacer>(SystemClock::instance());
        b.live = std::make_unique<LiveDesktop>(std::move(wayland), printing, clock, *b.pacer);
        b.desktop = b.live.get();
    }
    if (options.atspi) {
        b.atspi = std::make_unique<AtspiAccessibility>(
            clock, [trusted = options.trusted] { return trusted; }, screenMapping);
        // On a live desktop only the front window's controls attract the pointer; sway tells
        // where its windows are in the engine's points.
        if (options.desktop == RunDesktop::x11) {
            if (auto front = x11FrontWindows()) b.atspi->useStackingOrder(std::move(front));
        } else if (options.desktop == RunDesktop::wlroots) {
            // If sway gives no answer, the accessibility made above stays, with its scaled
            // mapping. Otherwise it is replaced by one with a default mapping, since the window
            // places are already in the engine's points and must not be scaled again.
            if (auto front = swayFrontWindows()) {
                b.atspi = std::make_unique<AtspiAccessibility>(
                    clock, [trusted = options.trusted] { return trusted; },
                    [] { return ScreenMapping{}; });
                b.atspi->useStackingOrder(std::move(front));
            }
        }
        b.accessibility = b.atspi.get();
    }
    // Moving b moves the unique_ptrs but not the objects they own, so the raw pointers set above
    // stay valid in the caller's result.
    return b;
}

#else

Result<RunBackends> pickBackends(const RunOptions& options, const Clock&, DesktopEvents& printing) {
    // Refused here, so that a run asked to drive a live desktop does not quietly just print.
    if (options.live()) return Failure{"--desktop: built without the platform backends"};
    if (options.atspi) {
        return Failure{"--accessibility atspi: built without the platform backends"};
    }
    RunBackends b;
    b.desktop = &printing;
    b.screen = options.screen;
    return b;
}

#endif

}  // namespace varrelin::replay
