/*
 * Checks the numbers PoseAnalyzer::features derives from a hand sample, mostly on hands whose
 * joints are placed so that each length can be worked out on paper. Sample coordinates are
 * fractions of the frame with y growing downwards, and x is stretched by the aspect ratio before
 * lengths are taken. Most tests pass an aspect of 1 to keep the sums simple. The fixture hands
 * serve where a complete hand is needed and only rough ranges matter.
 */
#include <gtest/gtest.h>

#include "HandFixtures.h"
#include "analysis/PoseAnalyzer.h"

using namespace varrelin;
using test::Finger;
using test::HandBuilder;

namespace {

constexpr double kAspect = 16.0 / 9.0;

// A hand with a given joint set placed explicitly (sample coordinates, aspect 1 unless told).
HandSample joints(std::initializer_list<std::pair<JointName, Point>> js, float conf = 1.0f) {
    // Joints left out of the list are never set, which is how the tests below get unseen fingers.
    HandSample s;
    for (const auto& [j, p] : js) s.set(j, p, conf);
    return s;
}

}  // namespace

TEST(Features, MissingCoreJointGivesNone) {
    for (JointName missing : {JointName::wrist, JointName::indexTip, JointName::thumbTip,
                              JointName::indexMCP, JointName::middleMCP}) {
        // A fresh hand each round keeps the lowered confidence to one joint at a time.
        HandSample s = HandBuilder::pose("openPalm").build();
        s.confidence[static_cast<size_t>(missing)] = 0.29f;
        EXPECT_FALSE(PoseAnalyzer::features(s, kAspect)) << jointNameText(missing);
    }
    // The same hand left as built must pass, which ties the failures above to the lowered joint.
    EXPECT_TRUE(PoseAnalyzer::features(HandBuilder::pose("openPalm").build(), kAspect));
}

// Only the five required joints are set, so each optional value has to show its fallback.
TEST(Features, UnseenFingersAreMarkedAndAbsentMiddleTipFallsBack) {
    const HandSample s = joints({{JointName::wrist, {0.5, 0.8}},
                                 {JointName::indexMCP, {0.48, 0.6}},
                                 {JointName::middleMCP, {0.5, 0.6}},
                                 {JointName::indexTip, {0.48, 0.4}},
                                 {JointName::thumbTip, {0.4, 0.6}}});
    const auto f = PoseAnalyzer::features(s, 1.0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ext, (std::array<double, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(f->straightness, (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_EQ(f->reach, (std::array<double, 4>{0, 0, 0, 0}));
    // With 9 here, the comparison of pinch with 0.75 * midPinch only fails from 6.75 palms up, so
    // a missing middle tip does not block a pinch.
    EXPECT_EQ(f->midPinch, 9);
    EXPECT_FALSE(f->middleTip);
    EXPECT_NEAR(f->palm, 0.2, 1e-12);
    EXPECT_NEAR(f->fingerLift, (0.6 - 0.4) / 0.2, 1e-12) << "index tip alone";
    EXPECT_EQ(f->aimPoint, f->indexTip) << "no index DIP";
    EXPECT_EQ(f->pointer().tip, f->indexTip);
    EXPECT_EQ(f->steadyPointer().tip, f->aimPoint);
    // Halfway between index tip and thumb tip: (0.48 + 0.40) / 2 = 0.44.
    EXPECT_NEAR(f->pinchPoint().x, 0.44, 1e-12);
    EXPECT_NEAR(f->indexDir.y, -1.0, 1e-12);
}

// Wrist and middle knuckle coincide, which would make the palm 0 and every ratio a division by
// zero. The floor of 0.02 turns the 0.01 between index tip and thumb tip into a pinch of 0.5.
TEST(Features, DegenerateHandHasTheSmallestPalmNotZero) {
    const HandSample s = joints({{JointName::wrist, {0.5, 0.5}},
                                 {JointName::indexMCP, {0.5, 0.5}},
                                 {JointName::middleMCP, {0.5, 0.5}},
                                 {JointName::indexTip, {0.51, 0.5}},
                                 {JointName::thumbTip, {0.5, 0.5}}});
    const auto f = PoseAnalyzer::features(s, 1.0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->palm, 0.02);
    EXPECT_NEAR(f->pinch, 0.5, 1e-12);
}

TEST(Features, ReachAndExtensionRules) {
    // Index chain straight up, 3x the knuckle distance away: reach capped at 3, ext 1.
    HandSample s = joints({{JointName::wrist, {0.5, 0.9}},
                           {JointName::indexMCP, {0.5, 0.8}},
                           {JointName::indexPIP, {0.5, 0.7}},
                           {JointName::indexDIP, {0.5, 0.6}},
                           {JointName::indexTip, {0.5, 0.5}},
                           {JointName::middleMCP, {0.52, 0.8}},
                           {JointName::thumbTip, {0.3, 0.8}}});
    auto f = PoseAnalyzer::features(s, 1.0);
    ASSERT_TRUE(f);
    // Reach is the distance from wrist to tip over that from wrist to knuckle: 0.4 / 0.1 = 4, cut
    // to 3.
    EXPECT_NEAR(f->reach[0], 3.0, 1e-9);
    EXPECT_NEAR(f->straightness[0], 1.0, 1e-12);
    EXPECT_NEAR(f->ext[0], 1.0, 1e-12);
    // Halfway between the DIP at 0.6 and the tip at 0.5.
    EXPECT_EQ(f->aimPoint, (Point{0.5, 0.55}));

    // Knuckle within a quarter palm of the wrist: reach stays 1.0, ext 0.
    s.set(JointName::indexMCP, {0.5, 0.88}, 1.0f);
    f = PoseAnalyzer::features(s, 1.0);
    ASSERT_TRUE(f);
    // The knuckle is now 0.02 from the wrist, under a quarter of the palm of about 0.102. Dividing
    // by so short a length would blow the ratio up, so reach stays neutral, and that alone brings
    // ext to 0 although the finger is still straight.
    EXPECT_EQ(f->reach[0], 1.0);
    EXPECT_EQ(f->ext[0], 0.0);
}

TEST(Features, BentFingerCountsHalf) {
    // The DIP folds back: path 0.05 + 0.05 + 0.03 = 0.13 for a chord of 0.07.
    const HandSample z = joints({{JointName::wrist, {0.0, 1.0}},
                                 {JointName::indexMCP, {0.0, 0.75}},
                                 {JointName::indexPIP, {0.0, 0.70}},
                                 {JointName::indexDIP, {0.0, 0.65}},
                                 {JointName::indexTip, {0.0, 0.35}},
                                 {JointName::middleMCP, {0.0, 0.75}},
                                 {JointName::thumbTip, {0.3, 0.9}}});
    auto f = PoseAnalyzer::features(z, 1.0);
    ASSERT_TRUE(f);
    // Chord and path are both 0.40, and reach is 0.65 / 0.25 = 2.6.
    EXPECT_NEAR(f->straightness[0], 1.0, 1e-12);
    EXPECT_NEAR(f->reach[0], 2.6, 1e-12);
    EXPECT_NEAR(f->ext[0], 1.0, 1e-12);

    // Wrist and knuckle stay put, so the 0.25 under the reach ratio does not change.
    HandSample bent = z;
    bent.set(JointName::indexDIP, {0.0, 0.35}, 1.0f);
    bent.set(JointName::indexTip, {0.0, 0.45}, 1.0f);
    f = PoseAnalyzer::features(bent, 1.0);
    ASSERT_TRUE(f);
    // chord 0.30, path 0.05 + 0.35 + 0.10 = 0.50: straightness 0.6, reach 0.55 / 0.25 = 2.2.
    EXPECT_NEAR(f->straightness[0], 0.6, 1e-12);
    EXPECT_NEAR(f->ext[0], 0.5, 1e-12) << "clamped extension at half weight";
}

TEST(Features, AspectCorrectsHorizontalLengths) {
    const HandSample a = joints({{JointName::wrist, {0.5, 0.5}},
                                 {JointName::middleMCP, {0.59, 0.5}},
                                 {JointName::indexMCP, {0.5, 0.4}},
                                 {JointName::indexTip, {0.5, 0.3}},
                                 {JointName::thumbTip, {0.5, 0.66}}});
    // The palm lies across the frame and is stretched, 0.09 * 16 / 9 = 0.16, while the gap from
    // index tip to thumb tip is vertical and stays 0.36. Leaving out the aspect, or applying it to
    // y, would change the pinch of 2.25.
    const auto f = PoseAnalyzer::features(a, 16.0 / 9.0);
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->palm, 0.16, 1e-12) << "0.09 across at 16:9 is 0.16 high";
    EXPECT_NEAR(f->pinch, 0.36 / 0.16, 1e-12);
}

TEST(Features, FixtureHandsLookLikeTheirNames) {
    const auto point = PoseAnalyzer::features(HandBuilder::pose("point").build(), kAspect);
    ASSERT_TRUE(point);
    EXPECT_GT(point->ext[0], 0.5);
    // Exactly 0 and not -1: the middle finger is seen, but curled.
    EXPECT_EQ(point->ext[1], 0.0);
    EXPECT_GT(point->fingerLift, 0.0);
    const auto pinch = PoseAnalyzer::features(HandBuilder::pose("pinch").build(), kAspect);
    ASSERT_TRUE(pinch);
    EXPECT_LT(pinch->pinch, 0.1);
}
