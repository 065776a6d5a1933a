#pragma once

#include <functional>

#include "services/UserInput.h"

namespace varrelin {

// Watches the real pointer devices. The handler runs on the monitor's own thread for every
// pointer event (moves, drags, button presses, wheel) with its time on the monotonic clock
// (seconds of uptime) and whether it was our own synthetic event.
class InputMonitor : public UserInput {
  public:
    using PointerHandler = std::function<void(double t, bool ours)>;
    virtual bool start(PointerHandler handler) = 0;
    virtual void stop() = 0;
    // After a successful start: whether any keyboard or pointer can be read at all (a monitor
    // may run and still hear nothing, e.g. without permission for the devices).
    virtual bool hearsInput() const { return true; }
};

}  // namespace varrelin
