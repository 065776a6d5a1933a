#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace varrelin {

enum class Pose { point, pinch, twoFinger, openPalm, fist, other };

// The display name is the pose's raw value.
std::string_view poseName(Pose pose);
// Succeeds only for exactly the six display names.
std::optional<Pose> poseFromName(std::string_view name);

// The hand readout that the window shows.
struct HandMetrics {
    std::string pose = "\u2014";
    std::array<double, 4> ext{0, 0, 0, 0};
    double pinch = 1.0;
    double down = 0.3;
    double hold = 0;

    friend bool operator==(const HandMetrics&, const HandMetrics&) = default;
};

}  // namespace varrelin
