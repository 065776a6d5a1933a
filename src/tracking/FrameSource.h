#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tracking/Image.h"

namespace varrelin {

// A camera (or a video file standing in for one) that delivers frames in order.
class FrameSource {
  public:
    enum class Configure { ok, cannotOpen, cannotRead };
    using Deliver = std::function<void(Image&& frame)>;

    virtual ~FrameSource() = default;
    // The device's name for the user, e.g. "Integrated Camera".
    virtual std::string name() const = 0;
    // Opens the device and sets it up for 960 x 540 frames. cannotOpen: the device cannot be
    // opened; cannotRead: it opens but delivers no frames we can use.
    virtual Configure configure() = 0;
    // Why the last configure() failed, in words for the user ("no such file"); empty when it
    // did not fail or the source cannot tell.
    virtual std::string problem() const { return {}; }
    // Starts delivering frames to deliver, on a thread of the source's own. Idempotent.
    virtual void start(Deliver deliver) = 0;
    // Stops delivering and waits until deliver is no longer called. Idempotent.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// Finds the camera to use: the first one that really captures, or null when there is none.
using CameraFinder = std::function<std::unique_ptr<FrameSource>()>;

}  // namespace varrelin
