#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "common/Point.h"

namespace varrelin {

// The detector's 21 hand joints, palm outwards.
enum class JointName {
    wrist,
    thumbCMC,
    thumbMP,
    thumbIP,
    thumbTip,
    indexMCP,
    indexPIP,
    indexDIP,
    indexTip,
    middleMCP,
    middlePIP,
    middleDIP,
    middleTip,
    ringMCP,
    ringPIP,
    ringDIP,
    ringTip,
    littleMCP,
    littlePIP,
    littleDIP,
    littleTip,
};

inline constexpr int kJointCount = 21;

inline constexpr std::array<JointName, kJointCount> kAllJoints = {
    JointName::wrist,     JointName::thumbCMC,  JointName::thumbMP,   JointName::thumbIP,
    JointName::thumbTip,  JointName::indexMCP,  JointName::indexPIP,  JointName::indexDIP,
    JointName::indexTip,  JointName::middleMCP, JointName::middlePIP, JointName::middleDIP,
    JointName::middleTip, JointName::ringMCP,   JointName::ringPIP,   JointName::ringDIP,
    JointName::ringTip,   JointName::littleMCP, JointName::littlePIP, JointName::littleDIP,
    JointName::littleTip,
};

std::string_view jointNameText(JointName joint);
std::optional<JointName> jointNameFromText(std::string_view text);

// One detected hand. Points are in sample coordinates: 0..1 of the camera image as seen in a
// mirror, origin top left. Every joint the detector reported is kept whatever its confidence;
// the confidence gate is applied only by p().
struct HandSample {
    std::array<std::optional<Point>, kJointCount> points{};
    std::array<std::optional<float>, kJointCount> confidence{};
    int chirality = 0;  // -1 left, +1 right, 0 unknown

    std::optional<Point> p(JointName joint, float min = 0.3f) const {
        const auto i = static_cast<size_t>(joint);
        if (!confidence[i] || min > *confidence[i]) return std::nullopt;
        return points[i];
    }

    void set(JointName joint, Point point, float conf) {
        const auto i = static_cast<size_t>(joint);
        points[i] = point;
        confidence[i] = conf;
    }
};

}  // namespace varrelin
