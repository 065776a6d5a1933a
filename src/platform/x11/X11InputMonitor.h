#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "common/Clock.h"
#include "services/InputMonitor.h"

using Display = struct _XDisplay;

namespace varrelin {

// Watches the real input devices through XInput2 raw events on the root window (every master
// device, XI 2.2), on a thread and connection of its own. Pointer events whose source is an XTEST
// device are reported as ours; key presses from XTEST devices do not count as typing.
class X11InputMonitor final : public InputMonitor {
  public:
    // None when the display cannot be opened or lacks XInput 2.2. Times are read from `clock`,
    // which must be the monotonic clock of this host (or a test's stand-in for it).
    static std::unique_ptr<X11InputMonitor> open(const Clock& clock,
                                                 const char* displayName = nullptr);
    ~X11InputMonitor() override;
    X11InputMonitor(const X11InputMonitor&) = delete;
    X11InputMonitor& operator=(const X11InputMonitor&) = delete;

    bool start(PointerHandler handler) override;
    void stop() override;
    double secondsSinceLastKeyDown() const override;

  private:
    X11InputMonitor(const Clock& clock, Display* dpy, int xiOpcode, int wakeFd);
    void run();
    void refreshXtestDevices();
    void handleCookie(void* cookie);

    const Clock& clock_;
    Display* dpy_;
    int xiOpcode_;
    int wakeFd_;
    PointerHandler handler_;
    std::thread thread_;
    std::set<int> xtestDevices_;  // monitor thread only
    std::atomic<double> lastKeyT_;
    std::atomic<bool> stopping_{false};
    std::mutex startStop_;
};

}  // namespace varrelin
