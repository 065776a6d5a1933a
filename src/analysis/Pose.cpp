/*
 * Translates between poses and display names by searching one table in both directions; the names
 * are distinct, so each reads back as its own pose.
 */
#include "analysis/Pose.h"

namespace varrelin {

namespace {
constexpr std::array<std::pair<Pose, std::string_view>, 6> kNames = {{
    {Pose::point, "Point"},
    {Pose::pinch, "Pinch"},
    {Pose::twoFinger, "Two fingers"},
    {Pose::openPalm, "Open hand"},
    {Pose::fist, "Fist"},
    {Pose::other, "\u2014"},
}};
}  // namespace

std::string_view poseName(Pose pose) {
    for (const auto& [p, name] : kNames) {
        if (p == pose) return name;
    }
    // Reached only by a value outside the table.
    return "\u2014";
}

std::optional<Pose> poseFromName(std::string_view name) {
    for (const auto& [p, n] : kNames) {
        if (n == name) return p;
    }
    return std::nullopt;
}

}  // namespace varrelin
