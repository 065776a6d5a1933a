#pragma once

#include <optional>
#include <vector>

#include "HandFixtures.h"
#include "analysis/PoseAnalyzer.h"
#include "tracking/HandSample.h"

namespace varrelin::test {

inline constexpr double kCalibAspect = 16.0 / 9.0;

// A pointing hand placed so that its aim point (what calibration captures) is at `aim`.
inline HandSample pointingAt(Point aim, int chirality = 1, const std::string& pose = "point") {
    const HandBuilder ref = HandBuilder::pose("point").chirality(chirality).at({0.5, 0.8});
    const auto f = PoseAnalyzer::features(ref.build(), kCalibAspect);
    const Point offset = f->aimPoint - Point{0.5, 0.8};
    return HandBuilder::pose(pose).chirality(chirality).at(aim - offset).build();
}

struct TimedHand {
    double t = 0;
    std::optional<HandSample> hand;
};

// A recording of holds at 30 frames per second: `hold` seconds at each aim point, then `gap`
// seconds in which the hand is not seen (moving fast between targets).
inline std::vector<TimedHand> holdFrames(const std::vector<Point>& aims, double t0, double hold,
                                         double gap, int chirality = 1) {
    std::vector<TimedHand> frames;
    const double dt = 1.0 / 30;
    double t = t0;
    for (const Point aim : aims) {
        const HandSample h = pointingAt(aim, chirality);
        for (int i = 0; i < static_cast<int>(hold * 30 + 0.5); ++i, t += dt)
            frames.push_back({t, h});
        for (int i = 0; i < static_cast<int>(gap * 30 + 0.5); ++i, t += dt)
            frames.push_back({t, std::nullopt});
    }
    return frames;
}

// Aim points that fill a comfortable part of the camera image, for each target of a mode.
inline std::vector<Point> aimsFor(const std::vector<Point>& targets) {
    std::vector<Point> out;
    for (const Point p : targets) out.push_back({0.3 + 0.4 * p.x, 0.25 + 0.35 * p.y});
    return out;
}

}  // namespace varrelin::test
