// Cost per camera frame on the real footage: every clip through the real detector and the real
// engine, frame by frame at the clip's own times (as `varrelin-replay run CLIP` does), so the
// engine's stride policy decides which frames reach the detector. Wall time per frame; the share
// of a 30 fps frame (33.3 ms) is taken from the frames in which exactly one hand was tracked.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "FootageRig.h"

using namespace varrelin;
using namespace varrelin::bench;

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 30;

struct ClipFigures {
    std::string name;
    int frames = 0;
    std::vector<double> detectedCpu;   // CPU ms of frames that reached the detector
    std::vector<double> detectedWall;  // wall ms of the same frames
    std::vector<double> engineCpu;     // engine CPU ms of every frame
    std::vector<double> oneHandCpu;    // CPU ms of frames with exactly one hand tracked
    std::vector<double> oneHandWall;
    long events = 0;
    long presses = 0;

    void add(const ClipFigures& o) {
        frames += o.frames;
        for (auto v :
             {&ClipFigures::detectedCpu, &ClipFigures::detectedWall, &ClipFigures::engineCpu,
              &ClipFigures::oneHandCpu, &ClipFigures::oneHandWall}) {
            (this->*v).insert((this->*v).end(), (o.*v).begin(), (o.*v).end());
        }
        events += o.events;
        presses += o.presses;
    }
};

std::optional<ClipFigures> runClip(const fs::path& clip) {
    auto made = makeDetector();
    if (!made) {
        std::printf("detector unavailable: %s\n", made.message().c_str());
        return std::nullopt;
    }
    VideoReader video;
    if (const auto opened = video.open(clip); !opened) {
        std::printf("%s: %s\n", clip.filename().c_str(), opened.message().c_str());
        return std::nullopt;
    }
    ClipFigures f;
    f.name = clip.filename().string();
    FootageRig rig(*std::move(made));
    while (auto image = video.next()) {
        const FrameCost c = rig.frame(*image, video.time());
        ++f.frames;
        f.engineCpu.push_back(c.engineCpuMs);
        if (c.detected) {
            f.detectedCpu.push_back(c.totalCpuMs());
            f.detectedWall.push_back(c.totalMs());
            if (c.hands == 1) {
                f.oneHandCpu.push_back(c.totalCpuMs());
                f.oneHandWall.push_back(c.totalMs());
            }
        }
    }
    f.events = rig.desktop().events;
    f.presses = rig.desktop().presses;
    return f;
}

void printRow(const ClipFigures& f) {
    std::printf(
        "%-40s %6d %6zu %6zu | %7.2f %7.2f %7.2f | %7.3f %7.3f | %7.2f %7.2f %7.2f %6.1f%%\n",
        f.name.c_str(), f.frames, f.detectedCpu.size(), f.oneHandCpu.size(),
        quantile(f.detectedCpu, 0.5), quantile(f.detectedCpu, 0.99), quantile(f.detectedWall, 0.5),
        quantile(f.engineCpu, 0.5), quantile(f.engineCpu, 0.99), quantile(f.oneHandCpu, 0.5),
        quantile(f.oneHandCpu, 0.99), quantile(f.oneHandWall, 0.5),
        100 * quantile(f.oneHandCpu, 0.5) / kFrameBudgetMs);
}

}  // namespace

int main() {
    const auto clips = footageClips();
    if (clips.empty()) {
        noDataMessage("bench_footage");
        return 0;
    }
    std::printf(
        "Detector + engine cost per frame on the shared footage, ms (lite models, 1 thread). CPU = "
        "CPU\n"
        "time of the replaying thread, wall = elapsed time (load average at start: %.1f on %u "
        "cores).\n"
        "'detect' = frames the engine's stride let through to the detector; '1 hand' = of those, "
        "frames\n"
        "with exactly one hand tracked; engine = everything but the detector, over every frame;\n"
        "budget = median CPU of a one-hand frame / 33.3 ms (a 30 fps frame).\n\n",
        loadAverage(), std::thread::hardware_concurrency());
    std::printf("%-40s %6s %6s %6s | %-23s | %-15s | %s\n", "clip", "frames", "detect", "1 hand",
                "detector+engine", "engine CPU", "one tracked hand");
    std::printf("%-40s %6s %6s %6s | %7s %7s %7s | %7s %7s | %7s %7s %7s %7s\n", "", "", "", "",
                "CPU med", "CPU p99", "wall md", "median", "p99", "CPU med", "CPU p99", "wall md",
                "budget");
    ClipFigures all;
    all.name = "all clips";
    for (const auto& clip : clips) {
        auto f = runClip(clip);
        if (!f) return 1;
        printRow(*f);
        all.add(*f);
    }
    printRow(all);
    std::printf("\nposted events over all clips: %ld (presses: %ld)\n", all.events, all.presses);
    return 0;
}
