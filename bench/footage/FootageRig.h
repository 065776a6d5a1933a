#pragma once
// The real detector and the real engine on the headless rig, as the replay tool runs them: a
// manual clock that follows the footage, glide ticks run between frames, and a desktop that only
// counts what would be posted. Frames go in through CameraTracker::captureOutput, so the engine's
// stride policy decides which frames reach the detector.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestData.h"
#include "rig/EngineRig.h"
#include "vision/camera/MediaFiles.h"
#include "vision/detector/HandTracker.h"

namespace varrelin::bench {

namespace fs = std::filesystem;

inline double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU time of the whole process (every thread), seconds.
inline double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU time of the calling thread, seconds: the detector runs on the caller's thread with one
// thread, so this counts its work without what other processes take from the machine.
inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The load average over the last minute, for the figures' context.
inline double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// A value from /proc/self/status in kB (VmRSS, VmHWM), or -1.
inline long statusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// q-th quantile (0..1) by nearest rank; 0 for no values.
inline double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank =
        static_cast<size_t>(std::max(0.0, std::ceil(q * static_cast<double>(v.size())) - 1));
    return v[std::min(rank, v.size() - 1)];
}

// The clips in the shared data's videos folder, sorted by name; empty when the data is absent.
inline std::vector<fs::path> footageClips() {
    std::vector<fs::path> clips;
    const fs::path dir = test::sharedDataDir() / "videos";
    if (test::sharedDataDir().empty() || !fs::is_directory(dir)) return clips;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file() && isVideoFile(entry.path())) clips.push_back(entry.path());
    }
    std::sort(clips.begin(), clips.end());
    return clips;
}

inline void noDataMessage(const char* program) {
    std::printf(
        "%s: skipped, real footage not found: expected ../shared/data/videos beside the "
        "repository (or VARRELIN_DATA_DIR)\n",
        program);
}

// The detector, timing each call in wall time.
class TimedDetector final : public HandPoseDetector {
  public:
    explicit TimedDetector(std::unique_ptr<HandPoseDetector> inner) : inner_(std::move(inner)) {}
    std::optional<std::vector<DetectedHand>> detect(const Image& frame) override {
        const double t0 = wallSeconds();
        const double c0 = threadCpuSeconds();
        auto hands = inner_->detect(frame);
        lastSeconds = wallSeconds() - t0;
        lastCpuSeconds = threadCpuSeconds() - c0;
        ran = true;
        lastHands = hands ? static_cast<int>(hands->size()) : 0;
        return hands;
    }
    void reset() override { inner_->reset(); }

    bool ran = false;  // cleared by the caller before each frame
    double lastSeconds = 0;
    double lastCpuSeconds = 0;
    int lastHands = 0;

  private:
    std::unique_ptr<HandPoseDetector> inner_;
};

// The replay's default detector (lite models, one thread) unless `options` say otherwise, or why
// the models cannot be loaded.
inline Result<std::unique_ptr<HandPoseDetector>> makeDetector(
    const detector::DetectorOptions& options = {}) {
    auto made = detector::HandTracker::create(options);
    if (!made) return made.failure();
    return std::unique_ptr<HandPoseDetector>(*std::move(made));
}

struct FakeDesktop final : DesktopEvents {
    void postMouse(MouseEventType type, Point, MouseButton, int) override {
        ++events;
        if (type == MouseEventType::leftDown || type == MouseEventType::rightDown) ++presses;
    }
    void postScroll(int32_t) override { ++events; }
    void warp(Point) override { ++events; }
    bool canPost() const override { return true; }
    long events = 0;
    long presses = 0;
};
// What one frame cost: wall time and CPU time of the calling thread.
struct FrameCost {
    bool detected = false;  // the stride let this frame reach the detector
    int hands = 0;          // hands the detector reported
    double detectorMs = 0;
    double engineMs = 0;  // glide ticks due before the frame, hand-off, gesture step, posting
    double detectorCpuMs = 0;
    double engineCpuMs = 0;
    double totalMs() const { return detectorMs + engineMs; }
    double totalCpuMs() const { return detectorCpuMs + engineCpuMs; }
};

// The rig with a timed detector and a fake desktop that counts what is posted; the main window is
// closed, so no preview is scaled.
class FootageRig {
  public:
    // Recording times are shifted onto an uptime-like clock, as in the replay.
    static constexpr double kClockOffset = 1000;

    explicit FootageRig(std::unique_ptr<HandPoseDetector> det)
        : detector_(new TimedDetector(std::move(det))),
          rig_(RigServices{.desktop = desktop_,
                           .detector = std::unique_ptr<HandPoseDetector>(detector_)},
               RigOptions{.start = kClockOffset, .preview = false}) {
        rig_.boot(true);
    }
    ~FootageRig() { rig_.shutdown(); }
    FootageRig(const FootageRig&) = delete;
    FootageRig& operator=(const FootageRig&) = delete;

    // One camera frame at t seconds of footage time. forceStride: override the engine's stride
    // (1 = detect on every frame) before the frame is taken.
    FrameCost frame(const Image& image, double t, std::optional<int> forceStride = std::nullopt) {
        return delivered(t, [&](CameraTracker& tracker) {
            if (forceStride) tracker.stride = *forceStride;
            tracker.captureOutput(image);
        });
    }

    // One frame at t seconds of footage time, as `deliver` hands it to the tracker: decoded
    // (captureOutput) or as a camera delivers it, undecoded (frameCaptured), when the stride
    // decides whether it is decoded at all. Glide ticks due before it run first.
    template <class Deliver>
    FrameCost delivered(double t, Deliver&& deliver) {
        detector_->ran = false;
        const double t0 = wallSeconds();
        const double c0 = threadCpuSeconds();
        rig_.advanceTo(kClockOffset + t);
        deliver(rig_.tracker);
        rig_.settle();
        FrameCost c;
        c.detected = detector_->ran;
        if (c.detected) {
            c.hands = detector_->lastHands;
            c.detectorMs = detector_->lastSeconds * 1000;
            c.detectorCpuMs = detector_->lastCpuSeconds * 1000;
        }
        c.engineMs = std::max(0.0, (wallSeconds() - t0) * 1000 - c.detectorMs);
        c.engineCpuMs = std::max(0.0, (threadCpuSeconds() - c0) * 1000 - c.detectorCpuMs);
        return c;
    }

    int stride() const { return rig_.tracker.stride.load(); }
    const FakeDesktop& desktop() const { return desktop_; }
    Engine& engine() { return *rig_.engine; }

  private:
    FakeDesktop desktop_;
    TimedDetector* detector_;  // owned by the rig's camera
    EngineRig rig_;
};

}  // namespace varrelin::bench
