/*
 * Checks how PointerMapping turns a hand into a screen position and how it derives mapGain, the
 * pixels moved per unit of camera movement. Without a record a fixed camera rectangle is stretched
 * over the display and the aim point drives it; an installed record brings its own matrix and
 * follows the fingertip unless its anchor says "aim". Installing or removing a record also
 * recomputes the gain, with 2450 standing in when the measurement gives no usable number.
 */
#include <gtest/gtest.h>

#include "EngineFakes.h"
#include "analysis/HandFeatures.h"
#include "mapping/PointerMapping.h"

namespace varrelin {
namespace {

HandFeatures handWith(Point tip, Point aim) {
    HandFeatures f;
    f.indexTip = tip;
    f.aimPoint = aim;
    f.indexDir = {0, -1};
    return f;
}

// Row-major diagonal matrix: (x, y) becomes (sx * x, sy * y) with a denominator of 1.
CalibrationData scaledRecord(double sx, double sy) {
    CalibrationData d;
    d.h = {sx, 0, 0, 0, sy, 0, 0, 0, 1};
    d.points = 4;
    return d;
}

TEST(DefaultMapping, CameraAreaCoversTheScreen) {
    test::FakeDisplay display({1512, 982});
    PointerMapping m(display);
    struct Case {
        Point tip;
        Point normalized;
        Point screen;
    };
    // The rectangle starts at (0.2, 0.12) and measures 0.6 by 0.55. For the last case (0.05 - 0.2)
    // / 0.6 = -0.25: the normalized value may leave 0..1, while the screen position is held inside
    // the display.
    const Case cases[] = {
        {{0.2, 0.12}, {0, 0}, {0, 0}},
        {{0.8, 0.67}, {1, 1}, {1511, 981}},  // clamped to the last pixel
        {{0.5, 0.395}, {0.5, 0.5}, {756, 491}},
        {{0.05, 0.9}, {-0.25, 1.418181818}, {0, 981}},
    };
    for (const Case& c : cases) {
        const Point n = m.normalized({c.tip, {0.3, 0.3}});
        EXPECT_NEAR(n.x, c.normalized.x, 1e-9);
        EXPECT_NEAR(n.y, c.normalized.y, 1e-9);
        // Without a calibration the aim point is mapped, never the fingertip.
        const Point s = m.toScreen(handWith({0.9, 0.9}, c.tip));
        EXPECT_NEAR(s.x, c.screen.x, 1e-9);
        EXPECT_NEAR(s.y, c.screen.y, 1e-9);
    }
}

TEST(PointerMappingToScreen, AnchorDecidesBetweenFingertipAndAimPoint) {
    test::FakeDisplay display({1000, 500});
    PointerMapping m(display);
    CalibrationData d = scaledRecord(1, 1);
    const HandFeatures f = handWith({0.2, 0.4}, {0.3, 0.6});
    m.install(d);
    EXPECT_EQ(m.toScreen(f), (Point{200, 200}));  // no anchor: the fingertip
    d.anchor = "aim";
    m.install(d);
    EXPECT_EQ(m.toScreen(f), (Point{300, 300}));
    d.anchor = "tip";
    m.install(d);
    EXPECT_EQ(m.toScreen(f), (Point{200, 200}));
    m.install(std::nullopt);
    // Removing the record brings back the camera rectangle and with it the aim point, although the
    // last anchor was "tip".
    EXPECT_NEAR(m.toScreen(f).x, (0.3 - 0.2) / 0.6 * 1000, 1e-9);
}

TEST(PointerMappingToScreen, VanishingDenominatorTakesTheSamplePositionItself) {
    test::FakeDisplay display({1000, 500});
    PointerMapping m(display);
    CalibrationData d;
    d.h = {1, 0, 0, 0, 1, 0, 0, 0, 0};  // w = 0 everywhere
    d.anchor = "aim";
    m.install(d);
    // The aim point scaled by the display gives (250, 250). The fingertip would give (0, 0), so
    // the fallback respects the anchor too.
    EXPECT_EQ(m.toScreen(handWith({0, 0}, {0.25, 0.5})), (Point{250, 250}));
}

TEST(PointerMappingGain, DefaultMappingOnA1512By982Display) {
    test::FakeDisplay display({1512, 982});
    PointerMapping m(display);
    EXPECT_EQ(m.mapGain, 2450);  // until the first update
    m.updateGain();
    // Mean of the horizontal and vertical scale: 1512 / 0.6 = 2520 and 982 / 0.55 = 1785.5.
    EXPECT_NEAR(m.mapGain, (1512 / 0.6 + 982 / 0.55) / 2, 1e-6);
    EXPECT_NEAR(m.mapGain, 2152.7, 0.05);
}

TEST(PointerMappingGain, MeasuredAroundTheZoneCentreOnlyForFourNumbers) {
    test::FakeDisplay display({1000, 1000});
    PointerMapping m(display);
    // A projective record: the local scale depends on where it is measured.
    CalibrationData d;
    d.h = {1, 0, 0, 0, 1, 0, 1, 0, 1};                 // x / (1 + x)
    d.zone = std::vector<double>{0.0, 0.0, 0.2, 0.2};  // centre (0.1, 0.1)
    m.install(d);
    const double atZone = m.mapGain;
    // Independent measurement: step 0.01 in x and in y from c, average the two pixel distances and
    // divide by the step.
    const auto gainAt = [&](Point c) {
        const auto f = [&](Point p) { return d.map({p, {0, 0}}) * 1000.0; };
        const Point p0 = f(c);
        return (hypot(f(c + Point{0.01, 0}) - p0) + hypot(f(c + Point{0, 0.01}) - p0)) * 0.5 / 0.01;
    };
    EXPECT_NEAR(atZone, gainAt({0.1, 0.1}), 1e-6);
    // With three or five numbers the zone is ignored and the gain is measured at (0.5, 0.45),
    // about 575 instead of 866. The last check proves that the two places can be told apart.
    for (const std::vector<double>& zone :
         {std::vector<double>{0.0, 0.0, 0.2}, std::vector<double>{0.0, 0.0, 0.2, 0.2, 0.0}}) {
        d.zone = zone;
        m.install(d);
        EXPECT_NEAR(m.mapGain, gainAt({0.5, 0.45}), 1e-6) << zone.size();
        EXPECT_GT(std::abs(m.mapGain - atZone), 1);
    }
}

TEST(PointerMappingGain, FallsBackWhenTheGainIsUnusable) {
    test::FakeDisplay display({1000, 1000});
    PointerMapping m(display);
    CalibrationData constant;
    constant.h = {0, 0, 0.5, 0, 0, 0.5, 0, 0, 1};  // every hand maps to the centre: gain 0
    m.install(constant);
    EXPECT_EQ(m.mapGain, 2450);
    m.install(scaledRecord(2, 2));
    EXPECT_NEAR(m.mapGain, 2000, 1e-6);
    CalibrationData huge = scaledRecord(1e308, 1e308);  // the step overflows to infinity
    m.install(huge);
    // The gain was 2000 just before, so an unusable result restores the default and does not keep
    // the last good value.
    EXPECT_EQ(m.mapGain, 2450);
}

}  // namespace
}  // namespace varrelin
