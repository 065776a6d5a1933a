/*
 * Pins down the fixed tables and small value types of a calibration session: where the user is
 * asked to point, what each of those places maps to, what it is called, and how phases and modes
 * compare and convert. Sessions come from make() with the mode's tables filled in and everything
 * else at its start value.
 */
#include <gtest/gtest.h>

#include "mapping/CalibSession.h"

namespace varrelin {
namespace {

// Positions are fractions of the full width and height, in the order top-left, top-right,
// bottom-right, bottom-left, and then the centre for aim alone. The corner names follow the same
// order, so both must change together.
TEST(CalibSessionTables, TargetsPerMode) {
    const CalibSession aim = CalibSession::make(CalibMode::aim);
    EXPECT_EQ(
        aim.targets,
        (std::vector<Point>{{0.04, 0.06}, {0.96, 0.06}, {0.96, 0.94}, {0.04, 0.94}, {0.5, 0.5}}));
    EXPECT_EQ(aim.mapTargets, aim.targets);
    const CalibSession pad = CalibSession::make(CalibMode::trackpad);
    EXPECT_EQ(pad.targets,
              (std::vector<Point>{{0.05, 0.07}, {0.95, 0.07}, {0.95, 0.93}, {0.05, 0.93}}));
    // The trackpad corners map 2 percent beyond the edges, so a hand at a calibrated corner
    // reaches past the screen's edge instead of stopping short of it.
    EXPECT_EQ(pad.mapTargets,
              (std::vector<Point>{{-0.02, -0.02}, {1.02, -0.02}, {1.02, 1.02}, {-0.02, 1.02}}));
    EXPECT_EQ(pad.phase, Phase::collecting());
    EXPECT_EQ(pad.index, 0);
    EXPECT_EQ(pad.progress, 0);
    EXPECT_TRUE(pad.captured.empty() && pad.hint.empty() && pad.advice.empty() && !pad.handVisible);
}

TEST(CalibSessionCorner, NamesTheCurrentTarget) {
    const char* aimNames[] = {"top-left corner",
                              "top-right corner",
                              "bottom-right corner",
                              "bottom-left corner",
                              "centre",
                              "",
                              ""};
    // The trackpad has four targets, so index 4, the centre for aim, already has no name here. An
    // index past the end or below zero gives an empty text and must not read outside the table.
    const char* padNames[] = {"TOP-LEFT", "TOP-RIGHT", "BOTTOM-RIGHT", "BOTTOM-LEFT", "", "", ""};
    const int indices[] = {0, 1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 7; ++i) {
        CalibSession a = CalibSession::make(CalibMode::aim);
        CalibSession p = CalibSession::make(CalibMode::trackpad);
        a.index = p.index = indices[i];
        EXPECT_EQ(a.corner(), aimNames[i]) << indices[i];
        EXPECT_EQ(p.corner(), padNames[i]) << indices[i];
    }
}

TEST(CalibSessionPhase, EqualWhenCaseAndPayloadAre) {
    EXPECT_EQ(Phase::done(3), Phase::done(3));
    EXPECT_NE(Phase::done(3), Phase::done(4));
    EXPECT_EQ(Phase::failed("a"), Phase::failed("a"));
    EXPECT_NE(Phase::failed("a"), Phase::failed("b"));
    EXPECT_NE(Phase::collecting(), Phase::flash());
    // Both payloads are empty or zero, so only the case itself can tell these two apart.
    EXPECT_NE(Phase::done(0), Phase::failed(""));
    EXPECT_TRUE(Phase::done(0).isFinished() && Phase::failed("x").isFinished());
    EXPECT_FALSE(Phase::flash().isFinished());
    EXPECT_EQ(calibModeFromRaw("aim"), CalibMode::aim);
    EXPECT_EQ(calibModeFromRaw("trackpad"), CalibMode::trackpad);
    // An unknown mode name gives no value instead of falling back to one of the modes.
    EXPECT_FALSE(calibModeFromRaw("direct"));
    EXPECT_EQ(calibModeRaw(CalibMode::aim), "aim");
}

}  // namespace
}  // namespace varrelin
