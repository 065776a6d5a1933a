/*
 * Turns joints into their text and back through one table indexed by the enum's value. Matching is
 * exact, case included, and unknown text gives nullopt.
 */
#include "tracking/HandSample.h"

namespace varrelin {

namespace {
// Must keep JointName's order: a swapped pair here would rename joints in both directions.
constexpr std::array<std::string_view, kJointCount> kNames = {
    "wrist",    "thumbCMC", "thumbMP",   "thumbIP",   "thumbTip",  "indexMCP",  "indexPIP",
    "indexDIP", "indexTip", "middleMCP", "middlePIP", "middleDIP", "middleTip", "ringMCP",
    "ringPIP",  "ringDIP",  "ringTip",   "littleMCP", "littlePIP", "littleDIP", "littleTip",
};
}  // namespace

std::string_view jointNameText(JointName joint) {
    return kNames[static_cast<size_t>(joint)];
}

std::optional<JointName> jointNameFromText(std::string_view text) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == text) return static_cast<JointName>(i);
    }
    return std::nullopt;
}

}  // namespace varrelin
