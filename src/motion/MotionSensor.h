#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/Clock.h"
#include "common/MainThread.h"
#include "motion/MotionDevices.h"
#include "motion/Vec3.h"

namespace varrelin {

// What one motion tick takes from the sensor: the largest deviation, the gravity estimate and the
// number of samples since the previous snapshot.
struct MotionSnapshot {
    double peak = 0;
    Vec3 gravity{0, 0, -1};
    int samples = 0;
};

// What the motion tick and the knock calibration need of the sensor; fakes stand in for it.
class MotionReadout {
  public:
    virtual ~MotionReadout() = default;
    virtual MotionSnapshot takeSnapshot() = 0;
    virtual double threshold() const = 0;
    virtual void setThreshold(double g) = 0;
    virtual bool available() const = 0;
    virtual std::optional<int> lidAngle() = 0;
};

// Reads the built-in accelerometer on its own thread ("varrelin.motion"), tracks gravity and
// recognises knocks: a deviation above `threshold`, reported once with the largest deviation of
// the 25 ms that follow, and no new knock within 0.22 s of the previous one's start. Knocks are
// handed to `onKnock` on the main thread. Also polls the lid angle on request.
class MotionSensor final : public MotionReadout, private AccelerometerSink {
  public:
    static constexpr double knockWindow = 0.025;
    static constexpr double refractory = 0.22;
    static constexpr double gravityFactor = 0.01;

    MotionSensor(MotionDevices& devices, MainThread& mainThread, const Clock& clock);
    ~MotionSensor() override;
    MotionSensor(const MotionSensor&) = delete;
    MotionSensor& operator=(const MotionSensor&) = delete;

    // Set before start(); called on the main thread with each knock's peak deviation in g.
    std::function<void(double g)> onKnock;

    // Starts the reader thread and opens the lid sensor on the calling thread. Once.
    void start();

    MotionSnapshot takeSnapshot() override;
    double threshold() const override;
    void setThreshold(double g) override;
    // True once the accelerometer is open and delivering; never goes back to false.
    bool available() const override { return available_.load(); }
    std::optional<int> lidAngle() override;

    // One accelerometer input report; reports shorter than 18 bytes are ignored. Runs on the
    // reader thread (tests call it directly); the time is read from the clock.
    void handle(const uint8_t* report, size_t length);
    // One sample in g, from sensors that deliver samples instead of raw reports.
    void handleSample(const Vec3& v);

  private:
    void report(const uint8_t* bytes, size_t length) override { handle(bytes, length); }
    void sample(const Vec3& g) override { handleSample(g); }
    void readerMain();

    MotionDevices& devices_;
    MainThread& main_;
    const Clock& clock_;

    mutable std::mutex lock_;
    Vec3 mean_{0, 0, -1};
    bool initialized_ = false;
    double displayPeak_ = 0;
    double lastKnock_ = 0;
    bool tracking_ = false;
    double peak_ = 0;
    double peakDeadline_ = 0;
    double threshold_ = 0.05;
    int samples_ = 0;

    std::atomic<bool> available_{false};
    std::unique_ptr<LidAngleSource> lid_;

    // The reader thread and the source it runs, so that destruction can stop it.
    std::mutex readerLock_;
    AccelerometerSource* source_ = nullptr;
    bool stopping_ = false;
    std::thread reader_;

    // Held weakly by knock hand-offs still queued on the main thread.
    std::shared_ptr<MotionSensor*> self_;
};

}  // namespace varrelin
