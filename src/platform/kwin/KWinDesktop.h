#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Result.h"
#include "platform/WheelClicks.h"
#include "platform/wayland/WaylandConnection.h"
#include "services/DesktopEvents.h"

struct org_kde_kwin_fake_input;

namespace varrelin {

// Posts input through KWin's fake input (org_kde_kwin_fake_input), the way KDE Plasma lets a
// trusted program drive the pointer. KWin offers the interface only to a program whose desktop
// file names it (X-KDE-Wayland-Interfaces) and starts it by its absolute path (see
// KWinPermission.h). One fake device is kept for the whole session on a connection of its own:
// where no real mouse is plugged in, the seat has a pointer only while such a device exists, and
// a new device's first motion would arrive as the pointer entering. Points are the main output's
// logical pixels; KWin's absolute motion takes its global logical space, so the output's corner
// is added. Fake devices never appear under /dev/input, so the evdev monitor cannot mistake them
// for the user's mouse.
class KWinDesktop final : public DesktopEvents {
  public:
    // Or why not: there is no Wayland display (`display` null: $WAYLAND_DISPLAY), or KWin does
    // not offer its fake input to this program, or offers a version without absolute motion.
    static Result<std::unique_ptr<KWinDesktop>> connect(const char* display = nullptr);
    ~KWinDesktop() override;
    KWinDesktop(const KWinDesktop&) = delete;
    KWinDesktop& operator=(const KWinDesktop&) = delete;

    // The main output's size in logical pixels now: the screen points events are posted in.
    // Any thread.
    Size outputSize() const;

    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override;
    // Whole wheel clicks (remainders carried), like the other Wayland backends.
    void postScroll(int32_t pixels) override;
    // KWin moves the pointer only with an event.
    void warp(Point) override {}
    bool canPost() const override;

    // Presses the keys (Linux key codes) in order and lets them go in reverse: a key combination
    // typed through the same device. False when KWin's fake input is too old for keys.
    bool typeKeys(const std::vector<uint32_t>& codes);

  private:
    KWinDesktop() = default;

    mutable std::mutex mutex_;
    // Its output listeners change as events are read, also while the size is asked for.
    std::unique_ptr<WaylandConnection> wayland_;
    org_kde_kwin_fake_input* input_ = nullptr;
    uint32_t version_ = 0;
    WheelClicks wheel_;
};

}  // namespace varrelin
