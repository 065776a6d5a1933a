/*
 * Checks the projective mapping from the bottom up: applying a matrix to a point, normalising and
 * multiplying, and then solving a matrix from point pairs. Matrices are nine numbers, row by row.
 * The solving tests mostly map their source points through the result with apply() and compare
 * positions, so a fault in apply() would show up there as well. Unusable input must give no
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mapping/Homography.h"

namespace varrelin {
namespace {

using Homography::Matrix;

const Matrix kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// A projective map with a real perspective part, to build consistent correspondences.
const Matrix kTruth{1.9, 0.3, -0.4, -0.2, 2.4, -0.3, 0.35, -0.25, 1};

// Produces exact targets for a known matrix, so that solve() can be asked to find that matrix
// again.
std::vector<Point> through(const Matrix& h, const std::vector<Point>& pts) {
    std::vector<Point> out;
    for (Point p : pts) out.push_back(Homography::apply(p, h));
    return out;
}

// Here w = 0.5 * 2 + 1 = 2, so the point becomes (5 / 2, 11 / 2) = (2.5, 5.5).
TEST(HomographyApply, ProjectsAndDividesByW) {
    const Matrix h{2, 0, 1, 0, 3, -1, 0.5, 0, 1};
    const Point p = Homography::apply({2, 4}, h);  // w = 2
    EXPECT_DOUBLE_EQ(p.x, (2 * 2 + 1) / 2.0);
    EXPECT_DOUBLE_EQ(p.y, (3 * 4 - 1) / 2.0);
}

TEST(HomographyApply, VanishingDenominatorOrShortMatrixLeavesThePoint) {
    const Point p{0.31, 0.62};
    // w = 1 - 1/0.31 * 0.31 = 0 within rounding: the tip itself comes back.
    const Matrix flat{5, 0, 0, 0, 5, 0, -1 / 0.31, 0, 1};
    EXPECT_EQ(Homography::apply(p, flat), p);
    // A w of 1e-13 counts as zero while 2e-12 further down does not, so the threshold lies between
    // them.
    const Matrix tiny{5, 0, 0, 0, 5, 0, 0, 0, 1e-13};
    EXPECT_EQ(Homography::apply(p, tiny), p);
    // Five entries instead of nine: the point comes back unchanged and the missing entries must
    // not be read.
    const std::vector<double> shortH{1, 0, 0, 0, 1};
    EXPECT_EQ(Homography::apply(p, shortH), p);
    // Just above the threshold it divides.
    const Matrix small{1, 0, 0, 0, 1, 0, 0, 0, 2e-12};
    EXPECT_NEAR(Homography::apply(p, small).x, 0.31 / 2e-12, 1);
}

// The centre (2, 2) goes to the origin. The corners of this square are already at the root of two
// from it, so the scale here is 1.
TEST(HomographyNormalizer, CentresAndScalesToRootTwo) {
    const std::vector<Point> pts{{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    const auto [t, inv] = Homography::normalizer(pts);
    double mean = 0;
    for (Point p : pts) mean += hypot(Homography::apply(p, t));
    EXPECT_NEAR(mean / 4, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(hypot(Homography::apply({2, 2}, t)), 0, 1e-12);
    const Matrix back = Homography::mul(inv, t);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], kIdentity[i], 1e-12);

    // Coincident points: scale 1, only the shift.
    const auto [t1, inv1] = Homography::normalizer({{0.4, 0.6}, {0.4, 0.6}});
    EXPECT_EQ(t1, (Matrix{1, 0, -0.4, 0, 1, -0.6, 0, 0, 1}));
    EXPECT_EQ(inv1, (Matrix{1, 0, 0.4, 0, 1, 0.6, 0, 0, 1}));
}

// The factors are chosen to show the order: a times b starts with 1 * 9 + 2 * 6 + 3 * 3 = 30,
// whereas b times a would start with 90.
TEST(HomographyMul, IsTheMatrixProduct) {
    const Matrix a{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Matrix b{9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(Homography::mul(a, b), (Matrix{30, 24, 18, 84, 69, 54, 138, 114, 90}));
    EXPECT_EQ(Homography::mul(a, kIdentity), a);
}

// Four pairs give eight equations for the eight entries that remain once the last one is set to
// exactly 1, so every pair is met within rounding.
TEST(HomographySolve, FourPairsFitExactlyWithUnitCorner) {
    const std::vector<Point> src{{0.31, 0.22}, {0.68, 0.25}, {0.71, 0.61}, {0.28, 0.57}};
    const std::vector<Point> dst{{-0.02, -0.02}, {1.02, -0.02}, {1.02, 1.02}, {-0.02, 1.02}};
    const auto h = Homography::solve(src, dst);
    ASSERT_TRUE(h);
    EXPECT_EQ((*h)[8], 1.0);
    for (size_t i = 0; i < src.size(); ++i) {
        const Point m = Homography::apply(src[i], *h);
        EXPECT_NEAR(m.x, dst[i].x, 1e-9);
        EXPECT_NEAR(m.y, dst[i].y, 1e-9);
    }
}

TEST(HomographySolve, RecoversAProjectiveMapAndAConsistentFifthPointChangesNothing) {
    const std::vector<Point> src4{{0.2, 0.2}, {0.8, 0.25}, {0.75, 0.7}, {0.25, 0.8}};
    std::vector<Point> src5 = src4;
    src5.push_back({0.52, 0.47});
    const auto h4 = Homography::solve(src4, through(kTruth, src4));
    const auto h5 = Homography::solve(src5, through(kTruth, src5));
    ASSERT_TRUE(h4);
    ASSERT_TRUE(h5);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR((*h4)[i], kTruth[i], 1e-9) << i;
        EXPECT_NEAR((*h5)[i], (*h4)[i], 1e-9) << i;
    }
}

// Ten equations for eight unknowns. A fit to the corners alone would be the identity, leaving the
// centre at 0.5 and the corner (1, 0) in place; both checks below rule that out.
TEST(HomographySolve, FivePairsGiveTheLeastSquaresCompromise) {
    const std::vector<Point> src{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
    const std::vector<Point> dst{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.56, 0.5}};
    const auto h = Homography::solve(src, dst);
    ASSERT_TRUE(h);
    // No exact fit exists: the centre lands between 0.5 and 0.56, the corners move a little.
    const Point c = Homography::apply({0.5, 0.5}, *h);
    EXPECT_GT(c.x, 0.5);
    EXPECT_LT(c.x, 0.56);
    EXPECT_NE(Homography::apply({1, 0}, *h), (Point{1, 0}));
}

TEST(HomographySolve, IdentityCorrespondenceGivesIdentity) {
    const std::vector<Point> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const auto h = Homography::solve(sq, sq);
    ASSERT_TRUE(h);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR((*h)[i], kIdentity[i], 1e-12) << i;
}

// Wrong counts, degenerate shapes and values that are not numbers must all be refused, so that a
// caller never receives a matrix that collapses the screen or spreads NaN.
TEST(HomographySolve, UnusableSetsGiveNone) {
    const std::vector<Point> sq{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case {
        const char* name;
        std::vector<Point> src;
        std::vector<Point> dst;
    };
    const Case cases[] = {
        {"three pairs", {{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}},
        {"unequal lengths", sq, {{0, 0}, {1, 0}, {1, 1}}},
        {"no pairs", {}, {}},
        {"three of four on a line", {{0, 0}, {0.5, 0}, {1, 0}, {0, 1}}, sq},
        // Solvable with a rank-one matrix that sends everything to one corner.
        {"three on a line, fourth above the middle",
         {{0.3, 0.3}, {0.5, 0.3}, {0.7, 0.3}, {0.5, 0.6}},
         sq},
        {"all source points equal", {{0.4, 0.4}, {0.4, 0.4}, {0.4, 0.4}, {0.4, 0.4}}, sq},
        {"all on one line", {{0, 0}, {0.2, 0.2}, {0.5, 0.5}, {0.9, 0.9}}, sq},
        {"not a number", {{0, 0}, {1, 0}, {1, std::nan("")}, {0, 1}}, sq},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Homography::solve(c.src, c.dst)) << c.name;
    }
}

}  // namespace
}  // namespace varrelin
