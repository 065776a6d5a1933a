/*
 * Checks the pointer models from the inside out: their stored names and parameter counts, the
 * terms each one computes, and finally the choice between them in CalibrationData::map. A
 * parameter list starts with centres and scales that normalize the input, followed by one
 * coefficient row for x and one of equal length for y. Each output coordinate is the sum of the
 * terms times its row. Input that a model cannot use leads to a fallback instead of an error: the
 * point itself from the models, the 3x3 matrix from the map.
 */
#include <gtest/gtest.h>

#include "mapping/CalibrationData.h"
#include "mapping/FeatureModel.h"
#include "mapping/PointerModel.h"
#include "mapping/Quadratic.h"

namespace varrelin {
namespace {

TEST(PointerModelRaw, RoundTripsTheFourNamesAndNothingElse) {
    const char* names[] = {"homography", "quadratic", "aim", "aimCurved"};
    // names is indexed by position in kAllPointerModels, so both need the same order and length.
    for (size_t i = 0; i < kAllPointerModels.size(); ++i) {
        EXPECT_EQ(pointerModelRaw(kAllPointerModels[i]), names[i]);
        EXPECT_EQ(pointerModelFromRaw(names[i]), kAllPointerModels[i]);
    }
    // Matching is exact: neither letter case nor a trailing space is forgiven.
    for (const char* bad : {"", "Homography", "aimcurved", "linear", "aim "}) {
        EXPECT_FALSE(pointerModelFromRaw(bad)) << bad;
    }
    // Header plus two rows: 3 + 2 * 6 = 15, 6 + 2 * 5 = 16 and 6 + 2 * 8 = 22.
    EXPECT_EQ(pointerModelParameterCount(PointerModel::quadratic), 15u);
    EXPECT_EQ(pointerModelParameterCount(PointerModel::aim), 16u);
    EXPECT_EQ(pointerModelParameterCount(PointerModel::aimCurved), 22u);
}

TEST(QuadraticApply, EvaluatesTheSixTermsAroundTheCentre) {
    // cx, cy, s, then a0..a5 and b0..b5.
    const std::vector<double> q{0.5, 0.4, 2, 0.1, 1, 0, 0.5, 0, 0, 0.2, 0, 1, 0, 0.25, -1};
    // u = (0.75 - 0.5) * 2 and v = (0.3 - 0.4) * 2; the terms run 1, u, v, u², uv, v². The
    // expected y is -0.065, so the result is not clamped to 0..1.
    const Point p = Quadratic::apply({0.75, 0.3}, q);  // u = 0.5, v = -0.2
    EXPECT_NEAR(p.x, 0.1 + 0.5 + 0.5 * 0.25, 1e-12);
    EXPECT_NEAR(p.y, 0.2 - 0.2 + 0.25 * 0.5 * -0.2 - 0.04, 1e-12);
    // One number short of 15, the list is not evaluated and the input point comes back.
    EXPECT_EQ(Quadratic::apply({0.75, 0.3}, std::vector<double>(14, 1.0)), (Point{0.75, 0.3}));
}

TEST(FeatureModelFeats, ListsTheModelsTerms) {
    // cx, cy, s, dcx, dcy, ds
    const std::vector<double> head{0.5, 0.5, 2, 0.1, -0.9, 4};
    // The direction has its own centre and scale: du = (0.2 - 0.1) * 4 and dv = (-1.0 + 0.9) * 4.
    const PointerInput in{{0.6, 0.4}, {0.2, -1.0}};  // u 0.2, v -0.2, du 0.4, dv -0.4
    const auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::abs(a[i] - b[i]) > 1e-12) return false;
        }
        return true;
    };
    EXPECT_TRUE(near(FeatureModel::feats(PointerModel::aim, head, in), {1, 0.2, -0.2, 0.4, -0.4}));
    // The curved terms sit before du and dv, so the direction coefficients move from places 3 and
    // 4 of a row to 6 and 7.
    EXPECT_TRUE(near(FeatureModel::feats(PointerModel::aimCurved, head, in),
                     {1, 0.2, -0.2, 0.04, -0.04, 0.04, 0.4, -0.4}));
    EXPECT_TRUE(near(FeatureModel::feats(PointerModel::homography, head, in), {1, 0.2, -0.2}));
    EXPECT_TRUE(FeatureModel::feats(PointerModel::aim, std::vector<double>(5, 0), in).empty());
}

TEST(FeatureModelApply, WeighsFeaturesWithBothCoefficientRows) {
    std::vector<double> q{0.5, 0.5, 2, 0.1, -0.9, 4};
    const std::vector<double> a{0.5, 1, 0, 0.1, 0}, b{0.5, 0, 1, 0, 0.1};
    q.insert(q.end(), a.begin(), a.end());
    q.insert(q.end(), b.begin(), b.end());
    const PointerInput in{{0.6, 0.4}, {0.2, -1.0}};
    // The x row occupies q[6] to q[10] and the y row q[11] to q[15]. With features 1, 0.2, -0.2,
    // 0.4, -0.4 this gives x = 0.74 and y = 0.26.
    const Point p = FeatureModel::apply(PointerModel::aim, q, in);
    EXPECT_NEAR(p.x, 0.5 + 0.2 + 0.04, 1e-12);
    EXPECT_NEAR(p.y, 0.5 - 0.2 - 0.04, 1e-12);
    q.pop_back();  // 15 numbers cannot drive aim: the tip comes back
    EXPECT_EQ(FeatureModel::apply(PointerModel::aim, q, in), in.tip);
}

TEST(CalibrationDataMap, ChoosesTheModelByModelAndQ) {
    const std::vector<double> scale2{2, 0, 0, 0, 2, 0, 0, 0, 1};
    // All scales stay zero in the three lists below, which makes every term but the constant
    // vanish. Each model then returns its own fixed point, and a wrong choice shows at once.
    std::vector<double> quad(15, 0.0);
    quad[3] = 0.7;  // X = 0.7
    quad[9] = 0.3;  // Y = 0.3
    std::vector<double> aim(16, 0.0);
    // The constants head the two rows: 6 and 6 + 5 here, 6 and 6 + 8 for the curved model.
    aim[6] = 0.11;
    aim[11] = 0.22;
    std::vector<double> curved(22, 0.0);
    curved[6] = 0.33;
    curved[14] = 0.44;
    const PointerInput in{{0.25, 0.5}, {0.1, -1}};
    struct Case {
        std::optional<PointerModel> model;
        std::optional<std::vector<double>> q;
        Point expected;
    };
    // The matrix doubles (0.25, 0.5) to (0.5, 1.0). That result marks each case where q is absent
    // or the model does not use it.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {0.5, 1.0}},
        {PointerModel::homography, quad, {0.5, 1.0}},
        {PointerModel::quadratic, quad, {0.7, 0.3}},
        {PointerModel::quadratic, std::nullopt, {0.5, 1.0}},
        {PointerModel::aim, aim, {0.11, 0.22}},
        {PointerModel::aim, std::nullopt, {0.5, 1.0}},
        {PointerModel::aimCurved, curved, {0.33, 0.44}},
        {PointerModel::aimCurved, std::nullopt, {0.5, 1.0}},
    };
    for (const Case& c : cases) {
        CalibrationData d;
        d.h = scale2;
        d.model = c.model;
        d.q = c.q;
        const Point p = d.map(in);
        EXPECT_NEAR(p.x, c.expected.x, 1e-12) << (c.model ? pointerModelRaw(*c.model) : "none");
        EXPECT_NEAR(p.y, c.expected.y, 1e-12) << (c.model ? pointerModelRaw(*c.model) : "none");
    }
}

TEST(CalibrationDataMap, ApplicableOnlyWhenEveryListIsLongEnough) {
    CalibrationData d;
    d.h = std::vector<double>(9, 1.0);
    EXPECT_TRUE(d.isApplicable());
    d.h.pop_back();
    EXPECT_FALSE(d.isApplicable());
    d.h.push_back(1);
    d.model = PointerModel::aimCurved;
    d.q = std::vector<double>(21, 0.0);
    EXPECT_FALSE(d.isApplicable());
    d.q->push_back(0);
    EXPECT_TRUE(d.isApplicable());
    d.model = PointerModel::homography;  // q is not read
    d.q = std::vector<double>(3, 0.0);
    EXPECT_TRUE(d.isApplicable());
}

}  // namespace
}  // namespace varrelin
