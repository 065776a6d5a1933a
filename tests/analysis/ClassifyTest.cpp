/*
 * Feeds hand features to PoseAnalyzer::classify and compares the pose that comes back with the
 * expected one. The table test writes the features by hand, to reach one rule or limit at a time;
 * the fixture test goes the whole way from built joints through features() to classify(). The last
 * two tests cover the text side: the round trip between a pose and its display name, and the
 * defaults and equality of HandMetrics.
 */
#include <gtest/gtest.h>

#include "HandFixtures.h"
#include "analysis/PoseAnalyzer.h"

using namespace varrelin;

namespace {

// The same pair that pinchDown(0.5) and pinchUp(0.5) must give in the fixture test below.
constexpr double kDown = 0.2;
constexpr double kUp = 0.3;

struct Case {
    const char* name;
    std::array<double, 4> ext, straightness, reach;
    double pinch, midPinch;
    Pose expect;
};

HandFeatures make(const Case& c) {
    HandFeatures f;
    f.ext = c.ext;
    f.straightness = c.straightness;
    f.reach = c.reach;
    f.pinch = c.pinch;
    f.midPinch = c.midPinch;
    return f;
}

}  // namespace

// The two pinch rows differ only in midPinch. A pinch of 0.1 is below 0.75 * 1.0 and counts, but
// it is not below 0.75 * 0.13 = 0.0975, so the same hand falls through to point.
TEST(Classify, RulesInOrder) {
    // An ext of -1 stands for a finger that was not seen. A pinch of 0.25, between 0.2 and 0.3, is
    // too open for pinch and too closed for two fingers, so that row ends as other. The reach
    // limit is strict: 1.15 fails where 1.2 passes.
    const Case cases[] = {
        {"nothing seen, no pinch",
         {-1, -1, -1, -1},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         1.0,
         9,
         Pose::fist},
        {"pinch", {1, 0, 0, 0}, {0.9, 0.5, 0.5, 0.5}, {1.5, 1, 1, 1}, 0.1, 1.0, Pose::pinch},
        {"pinch below down but not below 0.75 midPinch",
         {1, 0, 0, 0},
         {0.9, 0.5, 0.5, 0.5},
         {1.5, 1, 1, 1},
         0.1,
         0.13,
         Pose::point},
        {"two fingers",
         {1, 1, 0, 0},
         {0.9, 0.9, 0.5, 0.5},
         {1.6, 1.6, 0.6, 0.6},
         0.5,
         9,
         Pose::twoFinger},
        {"two fingers with pinch between down and up",
         {1, 1, 0, 0},
         {0.9, 0.9, 0.5, 0.5},
         {1.6, 1.6, 0.6, 0.6},
         0.25,
         9,
         Pose::other},
        {"unseen ring finger passes the ring test",
         {1, 1, -1, -1},
         {0.9, 0.9, 0, 0},
         {1.6, 1.6, 0, 0},
         0.5,
         9,
         Pose::twoFinger},
        {"ring finger too close to the others",
         {1, 1, 0, 0},
         {0.9, 0.9, 0.5, 0.5},
         {1.6, 1.6, 1.5, 0.6},
         0.5,
         9,
         Pose::other},
        {"open hand wins over two fingers",
         {1, 1, 1, 1},
         {0.9, 0.9, 0.9, 0.9},
         {1.6, 1.6, 1.6, 1.6},
         0.5,
         9,
         Pose::openPalm},
        {"point by 4a",
         {1, 0, 0, 0},
         {0.9, 0.5, 0.5, 0.5},
         {1.2, 1.0, 1.0, 0.5},
         1.0,
         9,
         Pose::point},
        {"reach exactly 1.15 is other",
         {1, 0, 0, 0},
         {0.9, 0.5, 0.5, 0.5},
         {1.15, 0.9, 0.9, 0.5},
         1.0,
         9,
         Pose::other},
        {"point by 4b",
         {1, 0, 0, 0},
         {0.75, 0.5, 0.5, 0.5},
         {1.1, 0.6, 0.6, 0.5},
         1.0,
         9,
         Pose::point},
        {"extended middle is not point",
         {1, 1, 0, 0},
         {0.9, 0.9, 0.5, 0.5},
         {1.6, 1.4, 1.5, 0.6},
         1.0,
         9,
         Pose::other},
        {"curled fingers",
         {0, 0, 0, 0},
         {0.3, 0.3, 0.3, 0.3},
         {0.9, 0.9, 0.9, 0.9},
         1.0,
         9,
         Pose::fist},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PoseAnalyzer::classify(make(c), kDown, kUp), c.expect) << c.name;
    }
}

// Lengths are measured in palms, so a hand at half size or 1.6 times the size must keep its pose.
TEST(Classify, FixtureHandsAtDefaultSensitivity) {
    const double down = PoseAnalyzer::pinchDown(0.5);
    const double up = PoseAnalyzer::pinchUp(0.5);
    EXPECT_DOUBLE_EQ(down, 0.2);
    EXPECT_DOUBLE_EQ(up, 0.3);
    for (const auto& [name, pose] :
         std::vector<std::pair<std::string, Pose>>{{"point", Pose::point},
                                                   {"pinch", Pose::pinch},
                                                   {"twoFinger", Pose::twoFinger},
                                                   {"openPalm", Pose::openPalm},
                                                   {"fist", Pose::fist}}) {
        for (double scale : {0.5, 1.0, 1.6}) {
            const auto f = PoseAnalyzer::features(
                test::HandBuilder::pose(name).scale(scale).build(), 16.0 / 9.0);
            ASSERT_TRUE(f) << name;
            EXPECT_EQ(PoseAnalyzer::classify(*f, down, up), pose) << name << " at scale " << scale;
        }
    }
}

TEST(Pose, DisplayNamesAreExact) {
    EXPECT_EQ(poseName(Pose::twoFinger), "Two fingers");
    EXPECT_EQ(poseName(Pose::openPalm), "Open hand");
    EXPECT_EQ(poseName(Pose::other), "\xE2\x80\x94");
    for (Pose p :
         {Pose::point, Pose::pinch, Pose::twoFinger, Pose::openPalm, Pose::fist, Pose::other}) {
        EXPECT_EQ(poseFromName(poseName(p)), p);
    }
    // Matching is exact: an enumerator's spelling, a different capital or a plain hyphen finds no
    // pose.
    EXPECT_FALSE(poseFromName("point"));
    EXPECT_FALSE(poseFromName("Two Fingers"));
    EXPECT_FALSE(poseFromName("-"));
}

TEST(HandMetrics, DefaultsAndFieldwiseEquality) {
    HandMetrics a;
    EXPECT_EQ(a.pose, "\xE2\x80\x94");
    EXPECT_EQ(a.pinch, 1.0);
    EXPECT_EQ(a.down, 0.3);
    HandMetrics b = a;
    EXPECT_EQ(a, b);
    // Changing the last array element shows that equality looks inside the arrays to their end.
    b.ext[3] = 0.5;
    EXPECT_NE(a, b);
}
