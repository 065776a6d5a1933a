/*
 * Checks that a joint is readable only when it has both a point and enough confidence, and that
 * joint names convert to text and back.
 */
#include <gtest/gtest.h>

#include "tracking/HandSample.h"

using namespace varrelin;

TEST(HandSample, ConfidenceGate) {
    HandSample s;
    s.set(JointName::indexTip, {0.4, 0.5}, 0.3f);
    EXPECT_EQ(s.p(JointName::indexTip), (Point{0.4, 0.5})) << "equal to the threshold passes";
    EXPECT_FALSE(s.p(JointName::indexTip, 0.31f));
    EXPECT_TRUE(s.p(JointName::indexTip, 0.15f));

    HandSample onlyPoint;
    onlyPoint.points[static_cast<size_t>(JointName::wrist)] = Point{0.1, 0.1};
    // A threshold of 0 rules out low confidence as the cause, so the missing half alone must hide
    // the joint.
    EXPECT_FALSE(onlyPoint.p(JointName::wrist, 0.0f));
    HandSample onlyConfidence;
    onlyConfidence.confidence[static_cast<size_t>(JointName::wrist)] = 1.0f;
    EXPECT_FALSE(onlyConfidence.p(JointName::wrist, 0.0f));
}

TEST(HandSample, EmptySampleHasNoJointsAndUnknownChirality) {
    HandSample s;
    for (auto j : kAllJoints) EXPECT_FALSE(s.p(j, 0.0f)) << jointNameText(j);
    EXPECT_EQ(s.chirality, 0);
}

TEST(JointName, NamesRoundTrip) {
    for (auto j : kAllJoints) EXPECT_EQ(jointNameFromText(jointNameText(j)), j);
    EXPECT_EQ(jointNameText(JointName::littleTip), "littleTip");
    // Lookup is exact: another word for the finger or a different capital finds nothing.
    EXPECT_FALSE(jointNameFromText("pinkyTip"));
    EXPECT_FALSE(jointNameFromText("Wrist"));
}
