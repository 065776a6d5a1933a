// CPU time while the camera runs and no hand is in view: frames without a hand at 30 fps of
// simulated camera time through the real detector and the real engine, once with the engine's
// stride policy and once with detection on every frame (stride 1). CPU time of the whole process
// (CLOCK_PROCESS_CPUTIME_ID) over one minute of camera time, after 10 s of warm-up in which the
// policy settles. Decoding the camera's frames is not included: the frames are decoded beforehand.
#include <cstdio>
#include <string>
#include <vector>

#include "FootageRig.h"

using namespace varrelin;
using namespace varrelin::bench;

namespace {

constexpr double kFps = 30;
constexpr double kWarmUpSeconds = 10;
constexpr double kMeasuredSeconds = 60;

struct Source {
    std::string name;
    std::vector<Image> frames;  // looped
};

std::optional<Source> clipFrames(const fs::path& path) {
    VideoReader video;
    if (const auto opened = video.open(path); !opened) {
        std::printf("%s: %s\n", path.filename().c_str(), opened.message().c_str());
        return std::nullopt;
    }
    Source s{path.filename().string(), {}};
    while (auto image = video.next()) s.frames.push_back(std::move(*image));
    if (s.frames.empty()) return std::nullopt;
    return s;
}

std::optional<Source> photoFrame(const fs::path& path) {
    auto image = loadImage(path);
    if (!image) {
        std::printf("%s: %s\n", path.filename().c_str(), image.message().c_str());
        return std::nullopt;
    }
    return Source{path.filename().string() + " (still)", {std::move(*image)}};
}

struct IdleFigures {
    double cpuPerMinute = 0;  // CPU seconds per minute of camera time
    long detections = 0;      // detector runs in the measured minute
    long handFrames = 0;      // of those, frames in which the detector reported a hand
    int lastStride = 0;
};

std::optional<IdleFigures> runIdle(const Source& source, std::optional<int> forceStride) {
    auto made = makeDetector();
    if (!made) {
        std::printf("detector unavailable: %s\n", made.message().c_str());
        return std::nullopt;
    }
    FootageRig rig(*std::move(made));
    IdleFigures f;
    const long warmUp = static_cast<long>(kWarmUpSeconds * kFps);
    const long total = warmUp + static_cast<long>(kMeasuredSeconds * kFps);
    double cpu0 = 0;
    for (long i = 0; i < total; ++i) {
        if (i == warmUp) cpu0 = cpuSeconds();
        const FrameCost c = rig.frame(source.frames[static_cast<size_t>(i) % source.frames.size()],
                                      static_cast<double>(i) / kFps, forceStride);
        if (i >= warmUp && c.detected) {
            ++f.detections;
            if (c.hands > 0) ++f.handFrames;
        }
    }
    f.cpuPerMinute = (cpuSeconds() - cpu0) * 60 / kMeasuredSeconds;
    f.lastStride = rig.stride();
    return f;
}

}  // namespace

int main() {
    const fs::path data = test::sharedDataDir();
    if (data.empty()) {
        noDataMessage("bench_idle");
        return 0;
    }
    std::vector<Source> sources;
    if (auto s = clipFrames(data / "videos/opencv_vtest_pedestrians_nohand_8s.mp4")) {
        sources.push_back(std::move(*s));
    }
    if (auto s = photoFrame(data / "images/no_hand/tfjs_depth-estimation_portrait.jpg")) {
        sources.push_back(std::move(*s));
    }
    if (sources.empty()) return 1;

    std::printf(
        "CPU time while idle: camera at 30 fps, no hand in view, real detector (lite, 1 thread) "
        "and\n"
        "engine; one minute of camera time after %.0f s of warm-up; CPU of the whole process\n\n",
        kWarmUpSeconds);
    std::printf("%-50s %-14s %10s %12s %10s %10s %7s\n", "frames", "stride", "detections",
                "CPU s/min", "% of core", "hand seen", "policy");
    std::printf("%-50s %-14s %10s %12s %10s %10s %7s\n", "", "", "per min", "of camera", "",
                "frames", "at end");
    for (const auto& source : sources) {
        double policyCpu = 0;
        for (const std::optional<int> force : {std::optional<int>(), std::optional<int>(1)}) {
            auto f = runIdle(source, force);
            if (!f) return 1;
            std::printf("%-50s %-14s %10ld %12.2f %9.1f%% %10ld %7d\n", source.name.c_str(),
                        force ? "1 (forced)" : "policy", f->detections, f->cpuPerMinute,
                        100 * f->cpuPerMinute / 60, f->handFrames, f->lastStride);
            if (!force) {
                policyCpu = f->cpuPerMinute;
            } else if (policyCpu > 0) {
                std::printf("%-50s %-14s stride 1 costs %.1fx the policy's CPU time\n", "", "",
                            f->cpuPerMinute / policyCpu);
            }
        }
    }
    return 0;
}
