/*
 * Turns raw acceleration into a running gravity estimate and knock events. A reader thread opens
 * the accelerometer and runs it; its samples update state under `lock_`, from which other threads
 * take snapshots, and a finished knock is posted to the main thread. `readerLock_` separately
 * guards the handover of the running source, so that the destructor can stop it.
 */
#include "motion/MotionSensor.h"

#include <pthread.h>

#include <algorithm>

#include "motion/HidReports.h"

namespace varrelin {

MotionSensor::MotionSensor(MotionDevices& devices, MainThread& mainThread, const Clock& clock)
    : devices_(devices),
      main_(mainThread),
      clock_(clock),
      self_(std::make_shared<MotionSensor*>(this)) {}

MotionSensor::~MotionSensor() {
    {
        // Under this lock the reader has either published its source, which is stopped here, or
        // will find `stopping_` set and return before running one.
        std::lock_guard guard(readerLock_);
        stopping_ = true;
        if (source_) source_->stop();
    }
    // Joined before `self_` is reset, because the reader copies `self_` when it posts a knock.
    if (reader_.joinable()) reader_.join();
    self_.reset();  // knocks still queued on the main thread now find no receiver
}

void MotionSensor::start() {
    if (reader_.joinable()) return;
    reader_ = std::thread([this] {
        // Named from inside, so the name holds before the device is even opened.
        pthread_setname_np(pthread_self(), "varrelin.motion");
        readerMain();
    });
    lid_ = devices_.openLid();
}

void MotionSensor::readerMain() {
    std::unique_ptr<AccelerometerSource> source = devices_.openAccelerometer();
    if (!source) return;  // no accelerometer: `available` stays false
    {
        std::lock_guard guard(readerLock_);
        if (stopping_) return;
        source_ = source.get();
    }
    available_ = true;
    source->run(*this);
    std::lock_guard guard(readerLock_);
    source_ = nullptr;
}

MotionSnapshot MotionSensor::takeSnapshot() {
    std::lock_guard guard(lock_);
    MotionSnapshot s{displayPeak_, mean_, samples_};
    displayPeak_ = 0;
    samples_ = 0;
    return s;
}

double MotionSensor::threshold() const {
    std::lock_guard guard(lock_);
    return threshold_;
}

void MotionSensor::setThreshold(double g) {
    std::lock_guard guard(lock_);
    threshold_ = g;
}

std::optional<int> MotionSensor::lidAngle() {
    if (!lid_) return std::nullopt;
    return lid_->angle();
}

void MotionSensor::handle(const uint8_t* report, size_t length) {
    if (auto v = hid::decodeAccelReport(report, length)) handleSample(*v);
}

void MotionSensor::handleSample(const Vec3& v) {
    const double t = clock_.now();
    double knock = 0;
    {
        std::lock_guard guard(lock_);
        ++samples_;
        if (!initialized_) {
            mean_ = v;
            initialized_ = true;
        }
        // Moves the mean 1% towards the sample, then measures against the moved mean: a sample 1 g
        // away from the old mean gives a deviation of 0.99 g.
        mean_ = mean_ + (v - mean_) * gravityFactor;
        const double d = (v - mean_).length();
        displayPeak_ = std::max(displayPeak_, d);
        if (tracking_) {
            peak_ = std::max(peak_, d);
            // The first sample at or past the deadline closes the knock, and its own deviation
            // still counts; with a start at 10.000 s that is the first one from 10.025 s on.
            if (t < peakDeadline_) return;
            tracking_ = false;
            knock = peak_;
        } else {
            if (d > threshold_ && t - lastKnock_ > refractory) {
                tracking_ = true;
                peak_ = d;
                peakDeadline_ = t + knockWindow;
                lastKnock_ = t;
            }
            return;
        }
    }
    std::weak_ptr<MotionSensor*> weak = self_;
    main_.async([weak, knock] {
        auto self = weak.lock();
        if (self && (*self)->onKnock) (*self)->onKnock(knock);
    });
}

}  // namespace varrelin
