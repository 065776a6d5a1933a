/*
 * Turns one hand sample into scale-free measurements, then picks a pose from them. features()
 * divides lengths by the palm size, so the fixed limits in classify() hold for near and far hands
 * alike. classify() reads only those measurements and the caller's pinch limits, and nothing is
 * kept between calls.
 */
#include "analysis/PoseAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace varrelin::PoseAnalyzer {

namespace {

struct Chain {
    JointName mcp, pip, dip, tip;
};

constexpr std::array<Chain, 4> fingers = {{
    {JointName::indexMCP, JointName::indexPIP, JointName::indexDIP, JointName::indexTip},
    {JointName::middleMCP, JointName::middlePIP, JointName::middleDIP, JointName::middleTip},
    {JointName::ringMCP, JointName::ringPIP, JointName::ringDIP, JointName::ringTip},
    {JointName::littleMCP, JointName::littlePIP, JointName::littleDIP, JointName::littleTip},
}};

}  // namespace

// Gives nothing when any of the five joints that the palm, pinch and direction rest on is missing;
// other joints have fallbacks.
std::optional<HandFeatures> features(const HandSample& s, double aspect) {
    const auto dist = [aspect](Point a, Point b) {
        return std::hypot(aspect * (a.x - b.x), a.y - b.y);
    };

    const auto wrist = s.p(JointName::wrist, 0.3f);
    const auto indexTip = s.p(JointName::indexTip, 0.3f);
    const auto thumbTip = s.p(JointName::thumbTip, 0.3f);
    const auto indexMCP = s.p(JointName::indexMCP, 0.3f);
    const auto middleMCP = s.p(JointName::middleMCP, 0.3f);
    if (!wrist || !indexTip || !thumbTip || !indexMCP || !middleMCP) return std::nullopt;

    double palm = dist(*wrist, *middleMCP);
    // Taking the larger of length and scaled knuckle width keeps a foreshortened hand from
    // shrinking the palm: length 0.10 and width 0.12 give 0.156.
    if (const auto littleMCP = s.p(JointName::littleMCP, 0.2f)) {
        palm = std::max(palm, 1.3 * dist(*indexMCP, *littleMCP));
    }
    palm = std::max(palm, 0.02);

    HandFeatures f;
    for (size_t i = 0; i < fingers.size(); ++i) {
        const auto mcp = s.p(fingers[i].mcp, 0.15f);
        const auto pip = s.p(fingers[i].pip, 0.15f);
        const auto dip = s.p(fingers[i].dip, 0.15f);
        const auto tip = s.p(fingers[i].tip, 0.15f);
        if (!mcp || !pip || !dip || !tip) {
            f.ext[i] = -1;
            f.straightness[i] = 0;
            f.reach[i] = 0;
            continue;
        }
        const double path = dist(*mcp, *pip) + dist(*pip, *dip) + dist(*dip, *tip);
        const double straight = path > 1e-6 ? dist(*mcp, *tip) / path : 0;
        const double knuckleDist = dist(*wrist, *mcp);
        double reach = 1.0;
        // With the knuckle almost on top of the wrist the ratio would explode, so reach stays 1
        // and ext becomes 0.
        if (knuckleDist > 0.25 * palm) reach = std::min(dist(*wrist, *tip) / knuckleDist, 3.0);
        // Reach 1.35 gives 0.5, halved to 0.25 for a bent finger.
        f.ext[i] = clamp((reach - 1.05) / 0.6, 0, 1) * (straight > 0.7 ? 1.0 : 0.5);
        f.straightness[i] = straight;
        f.reach[i] = reach;
    }

    const auto middleTip = s.p(JointName::middleTip, 0.2f);
    double tipY = indexTip->y;
    if (middleTip) {
        f.midPinch = dist(*thumbTip, *middleTip) / palm;
        tipY = (indexTip->y + middleTip->y) / 2;
    } else {
        // Large enough that an unseen middle finger cannot veto a pinch in classify().
        f.midPinch = 9;
    }
    f.fingerLift = ((indexMCP->y + middleMCP->y) / 2 - tipY) / palm;
    f.knuckles = mid(*middleMCP, *indexMCP);
    const auto indexDIP = s.p(JointName::indexDIP, 0.25f);
    f.aimPoint = indexDIP ? mid(*indexDIP, *indexTip) : *indexTip;
    f.pinch = dist(*thumbTip, *indexTip) / palm;
    f.indexDir = {aspect * (indexTip->x - indexMCP->x) / palm, (indexTip->y - indexMCP->y) / palm};
    f.indexTip = *indexTip;
    f.thumbTip = *thumbTip;
    f.middleTip = middleTip;
    f.palm = palm;
    return f;
}

// The first match wins, so the order of the tests matters.
Pose classify(const HandFeatures& f, double down, double up) {
    const auto seen = [&](int i) { return f.ext[i] >= 0; };
    const auto extended = [&](int i) {
        return seen(i) && f.reach[i] > 1.3 && f.straightness[i] > 0.75;
    };
    const double m = std::max(seen(1) ? f.reach[1] : 0.0, seen(2) ? f.reach[2] : 0.0);

    if (f.pinch < down && f.pinch < 0.75 * f.midPinch) return Pose::pinch;
    if (extended(0) && extended(1) && extended(2) && extended(3)) return Pose::openPalm;
    // An unseen ring finger has reach 0 and so counts as folded here.
    if (extended(0) && extended(1) && f.reach[2] < std::min(f.reach[0], f.reach[1]) - 0.15 &&
        f.pinch > up) {
        return Pose::twoFinger;
    }
    if (!extended(1)) {
        const double r = f.reach[0];
        const double st = f.straightness[0];
        const bool a = st > 0.85 && r > 1.15 && r > m + 0.08;
        // Accepts a foreshortened index that fails the first test: reach 0.9 against 0.6 passes,
        // since 0.9 is at least 0.87 and the gap is 0.3.
        const bool b = st > 0.7 && r > 0.35 && r >= 1.45 * m && r - m > 0.15;
        if (a || b) return Pose::point;
    }
    for (int i = 0; i < 4; ++i) {
        if (seen(i) && f.reach[i] >= 1.15) return Pose::other;
    }
    // Also the result when no finger was fully seen and the pinch test failed.
    return Pose::fist;
}

}  // namespace varrelin::PoseAnalyzer
