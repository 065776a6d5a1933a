#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "common/Result.h"
#include "platform/WheelClicks.h"
#include "platform/gnome/MutterMonitor.h"
#include "services/DesktopEvents.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;

namespace varrelin {

// Posts input through GNOME's remote-desktop interface (org.gnome.Mutter.RemoteDesktop, the one
// GNOME's own remote-desktop service uses): a remote-desktop session with a screen-cast stream of
// the primary monitor, which absolute pointer motion is addressed to. mutter ends the session with
// the D-Bus connection that made it, so one private connection lives as long as this object.
// mutter's virtual devices never appear under /dev/input: the evdev monitor cannot mistake them
// for the user's mouse.
class GnomeDesktop final : public DesktopEvents {
  public:
    // Or why not: the bus (empty: the session bus) offers no remote desktop or the session does
    // not start (absolute motion needs PipeWire running).
    static Result<std::unique_ptr<GnomeDesktop>> connect(const std::string& busAddress = {});
    ~GnomeDesktop() override;
    GnomeDesktop(const GnomeDesktop&) = delete;
    GnomeDesktop& operator=(const GnomeDesktop&) = delete;

    // The primary monitor's size in logical pixels: the screen points events are posted in.
    Size outputSize() const { return monitor_.logical; }

    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override;
    // Whole wheel clicks (remainders carried), as a wheel, like the other Wayland backend.
    void postScroll(int32_t pixels) override;
    // mutter moves the pointer only with an event.
    void warp(Point) override {}
    // False once mutter closed the session or the bus connection ended.
    bool canPost() const override;

  private:
    GnomeDesktop() = default;
    // Sends one call on the session without waiting for its answer; calls arrive in order.
    void notify(const char* method, struct _GVariant* args);
    void dispatch() const;

    mutable std::mutex mutex_;
    GDBusConnection* bus_ = nullptr;
    GMainContext* context_ = nullptr;  // where mutter's Closed signal is delivered
    unsigned closedSignal_ = 0;
    std::string session_;  // the remote-desktop session's object path
    std::string stream_;   // the screen-cast stream's object path
    MutterMonitor monitor_;
    WheelClicks wheel_;
    std::atomic<bool> closed_{false};
};

}  // namespace varrelin
