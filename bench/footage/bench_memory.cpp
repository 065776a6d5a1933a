// Resident memory over 10 minutes of replay: the shared clips, one after another and over again,
// decoded afresh on each pass, through one real detector and one real engine for 18000 frames
// (10 minutes at 30 fps of camera time), as fast as they run. VmRSS and VmHWM from
// /proc/self/status at the start, after every minute of camera time and at the end: a leak shows
// as RSS that keeps growing from minute to minute after the first.
#include <cstdio>
#include <string>
#include <vector>

#include "FootageRig.h"

using namespace varrelin;
using namespace varrelin::bench;

namespace {

constexpr double kFps = 30;
constexpr long kFrames = 18000;
constexpr long kFramesPerMinute = 60 * 30;

void printRow(const char* when, long frame, double wall, long detections) {
    std::printf("%-10s %7ld %9.1f %9.1f %11ld %10.1f %10.1f\n", when, frame, wall, cpuSeconds(),
                detections, static_cast<double>(statusKb("VmRSS")) / 1024,
                static_cast<double>(statusKb("VmHWM")) / 1024);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const auto clips = footageClips();
    if (clips.empty()) {
        noDataMessage("bench_memory");
        return 0;
    }
    std::printf(
        "Resident memory over 10 minutes of replay (%ld frames at 30 fps of camera time, %zu "
        "clips\n"
        "looped, real detector lite/1 thread + engine, as fast as it runs; MiB)\n\n",
        kFrames, clips.size());
    std::printf("%-10s %7s %9s %9s %11s %10s %10s\n", "when", "frame", "wall s", "CPU s",
                "detections", "VmRSS", "VmHWM");
    printRow("before", 0, 0, 0);

    auto made = makeDetector();
    if (!made) {
        std::printf("detector unavailable: %s\n", made.message().c_str());
        return 1;
    }
    FootageRig rig(*std::move(made));
    const double wall0 = wallSeconds();
    printRow("start", 0, 0, 0);

    long frame = 0;
    long detections = 0;
    size_t clip = 0;
    std::vector<double> rssAtMinute;
    while (frame < kFrames) {
        VideoReader video;
        if (const auto opened = video.open(clips[clip]); !opened) {
            std::printf("%s: %s\n", clips[clip].filename().c_str(), opened.message().c_str());
            return 1;
        }
        clip = (clip + 1) % clips.size();
        while (frame < kFrames) {
            auto image = video.next();
            if (!image) break;
            const FrameCost c = rig.frame(*image, static_cast<double>(frame) / kFps);
            if (c.detected) ++detections;
            ++frame;
            if (frame % kFramesPerMinute == 0) {
                const std::string when = "minute " + std::to_string(frame / kFramesPerMinute);
                printRow(frame == kFrames ? "end" : when.c_str(), frame, wallSeconds() - wall0,
                         detections);
                rssAtMinute.push_back(static_cast<double>(statusKb("VmRSS")) / 1024);
            }
        }
    }
    if (rssAtMinute.size() >= 2) {
        std::printf("\nVmRSS growth from minute 1 to the end: %+.1f MiB (%+.2f MiB per minute)\n",
                    rssAtMinute.back() - rssAtMinute.front(),
                    (rssAtMinute.back() - rssAtMinute.front()) /
                        static_cast<double>(rssAtMinute.size() - 1));
    }
    std::printf("posted events: %ld (presses: %ld)\n", rig.desktop().events, rig.desktop().presses);
    return 0;
}
