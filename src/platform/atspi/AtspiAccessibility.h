#pragma once

#include <functional>
#include <map>
#include <string>

#include "common/Clock.h"
#include "platform/Accessibility.h"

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

    // `trusted` answers whether input can be posted (the injection backend's verdict).
    // `screenOrigin` is the main display's top-left corner in AT-SPI screen coordinates.
    AtspiAccessibility(const Clock& clock, std::function<bool()> trusted, Point screenOrigin = {});
    ~AtspiAccessibility() override;

    bool isTrusted() override { return trusted_ && trusted_(); }
    // Turns the desktop's accessibility bus on (org.a11y.Status.IsEnabled), so that toolkits that
    // wait for it (Qt) expose their controls; then answers as isTrusted. Input permission itself
    // cannot be granted from here: the window explains it.
    bool requestTrust() override;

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
    Point origin_;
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
