#pragma once

#include <functional>
#include <map>
#include <string>

#include "common/Clock.h"
#include "platform/ScreenMapping.h"
#include "services/Accessibility.h"

namespace varrelin {

// The desktop's controls through AT-SPI (libatspi) and the accessibility bus switch.
//
// The element calls (elementAt, role, frame, parent) all go to libatspi, which is not thread-safe:
// make them from one thread only (the target-assist queue). Each call to an application gives up
// after 50 ms; an application that ran into that timeout is left out for `skipSeconds`, so a frozen
// program costs one timeout, not one per probe.
class AtspiAccessibility final : public AccessibilityService {
  public:
    static constexpr int timeoutMs = 50;
    static constexpr double skipSeconds = 10.0;

    // `trusted` answers whether input can be posted (the injection backend's verdict). `screen`
    // tells, at each call, how points lie in AT-SPI screen coordinates, which are device pixels
    // (the main display's corner and the device-pixel ratio); none: they are the same.
    AtspiAccessibility(const Clock& clock, std::function<bool()> trusted,
                       std::function<ScreenMapping()> screen = {});
    ~AtspiAccessibility() override;

    bool isTrusted() override { return trusted_ && trusted_(); }
    // Turns the desktop's accessibility bus on (org.a11y.Status.IsEnabled), so that toolkits that
    // wait for it (Qt) expose their controls; then answers as isTrusted. Input permission itself
    // cannot be granted from here: the window explains it.
    bool requestTrust() override;

    // The top-level window a click at a point would reach (device pixels), from the display
    // server's stacking order: its owner's process id (0: unknown) and its frame.
    struct FrontWindow {
        int pid = 0;
        Rect frame;
    };
    using FrontWindowAt = std::function<std::optional<FrontWindow>(Point device)>;
    // From now on only the front window's controls are found: a window covered at the point is
    // passed over even though AT-SPI calls it showing. Without this, the first showing window.
    void useStackingOrder(FrontWindowAt front) { front_ = std::move(front); }

    ElementRef elementAt(Point p) override;
    std::optional<AccessibleRole> role(const Element& e) override;
    std::optional<Rect> frame(const Element& e) override;
    ElementRef parent(const Element& e) override;

    // Calls that ran into the timeout so far.
    int timeouts() const { return timeouts_; }

  private:
    bool ensureInit();
    bool skipped(const std::string& app);
    // Counts a call that ran into the timeout and leaves its application out for a while.
    bool checkTimeout(const std::string& app, const void* watch);

    const Clock& clock_;
    std::function<bool()> trusted_;
    std::function<ScreenMapping()> screen_;
    FrontWindowAt front_;
    void* context_ = nullptr;  // GMainContext* owned by this object
    bool initialised_ = false;
    bool initFailed_ = false;
    std::map<std::string, double> skipUntil_;
    int timeouts_ = 0;
};

// Sets org.a11y.Status.IsEnabled on the session bus; false when the bus or the service is missing.
bool enableAccessibilityBus();
// Reads it back; none when the bus or the service is missing.
std::optional<bool> accessibilityBusEnabled();

}  // namespace varrelin
