#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tracking/Image.h"

namespace varrelin {

// What one captured frame cost before the detector saw it, seconds.
struct CaptureTimes {
    // When the camera captured the frame, seconds of uptime (CLOCK_MONOTONIC); 0: not known.
    double capturedT = 0;
    // Decompressing it (a JPEG, a video frame).
    double decodeSeconds = 0;
    // Turning it into RGB at the size the models and the preview use.
    double convertSeconds = 0;
};

// One frame as the camera captured it. Decoding a camera frame can cost as much as finding the
// hands in it, so a source may hand it over undecoded: the tracker decodes only the frames its
// stride lets through, during the delivery (the camera's buffer is reused after that).
class CapturedFrame {
  public:
    using Decoder = std::function<std::optional<Image>(CaptureTimes& times)>;

    // A frame already decoded.
    CapturedFrame(Image image) : image_(std::move(image)) {}  // NOLINT: decoded frames convert
    // A frame decoded on demand; `decode` also fills in what decoding cost.
    explicit CapturedFrame(Decoder decode, CaptureTimes times = {})
        : decoder_(std::move(decode)), times_(times) {}

    // The picture, decoded on the first call; none when it cannot be decoded.
    std::optional<Image> decode() {
        if (decoder_) {
            image_ = decoder_(times_);
            decoder_ = nullptr;
        }
        return std::move(image_);
    }
    const CaptureTimes& times() const { return times_; }

  private:
    std::optional<Image> image_;
    Decoder decoder_;
    CaptureTimes times_;
};

// A camera (or a video file standing in for one) that delivers frames in order.
class FrameSource {
  public:
    enum class Configure { ok, cannotOpen, cannotRead };
    // Called on the source's thread for every captured frame, in order. The frame may be
    // decoded only during the call.
    using Deliver = std::function<void(CapturedFrame&& frame)>;

    virtual ~FrameSource() = default;
    // The device's name for the user, e.g. "Integrated Camera".
    virtual std::string name() const = 0;
    // Opens the device and sets it up (a camera is asked for 1280 x 720; frames are decoded about
    // 640 wide). cannotOpen: the device cannot be opened; cannotRead: it opens but delivers no
    // frames we can use.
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
