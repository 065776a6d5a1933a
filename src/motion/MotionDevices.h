#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "motion/Vec3.h"

namespace varrelin {

// Receives the accelerometer stream on the reader thread, one report or sample at a time.
class AccelerometerSink {
  public:
    virtual ~AccelerometerSink() = default;
    // A raw input report in the built-in sensor's wire format (see HidReports.h).
    virtual void report(const uint8_t* bytes, size_t length) = 0;
    // A sample already in g, from sensors that do not speak that format.
    virtual void sample(const Vec3& g) = 0;
};

// An opened accelerometer.
class AccelerometerSource {
  public:
    virtual ~AccelerometerSource() = default;
    // Delivers the stream to `sink` on the calling thread, in order, until the device goes away
    // or stop() is called.
    virtual void run(AccelerometerSink& sink) = 0;
    // Makes run() return soon; callable from any thread, before or during run().
    virtual void stop() = 0;
};

// An opened lid-angle sensor, polled on request.
class LidAngleSource {
  public:
    virtual ~LidAngleSource() = default;
    // The lid angle in whole degrees, or none when the read fails.
    virtual std::optional<int> angle() = 0;
};

// Finds and opens the built-in motion sensors. Opening also wakes the sensor up where the device
// needs it (power state, reporting interval). Absent results mean "no such sensor".
class MotionDevices {
  public:
    virtual ~MotionDevices() = default;
    virtual std::unique_ptr<AccelerometerSource> openAccelerometer() = 0;
    virtual std::unique_ptr<LidAngleSource> openLid() = 0;
};

// A machine without motion sensors (and the headless replay).
class NoMotionDevices final : public MotionDevices {
  public:
    std::unique_ptr<AccelerometerSource> openAccelerometer() override { return nullptr; }
    std::unique_ptr<LidAngleSource> openLid() override { return nullptr; }
};

}  // namespace varrelin
