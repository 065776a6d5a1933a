/*
 * Exercises the way from a camera frame to the engine, the calibration step and the preview. Some
 * tests call the tracker's onFrame directly and leave the work queued, which lets them look at a
 * waiting frame before the queues are run. Others send frames through the driver and check what
 * comes out: timing, aspect ratio, the other hands and the tracker's stride. The queues and clock
 * are driven by hand, so the order of the calls decides which frame is waiting, dropped or
 * handled.
 */
#include <gtest/gtest.h>

#include "EngineDriver.h"
#include "engine/FramePipeline.h"

namespace varrelin::test {
namespace {

HandSample at(Point wrist) {
    return EngineDriver::hand("point", wrist);
}

TEST(FramePipeline, OneFrameWaitsTheRestAreDroppedAndCounted) {
    EngineDriver d;
    auto& onFrame = d.h.tracker.onFrame;
    d.h.clock.set(101);
    // Nothing runs the engine queue between these three calls, so the first frame still waits when
    // the other two arrive and both are dropped.
    onFrame({}, std::nullopt, {960, 540});
    onFrame({}, std::nullopt, {960, 540});
    onFrame({}, std::nullopt, {960, 540});
    EXPECT_EQ(d.h.engineQueue.pendingCount(), 1u);
    EXPECT_EQ(d.e().pipeline().droppedFrames(), 2);
    d.h.settle();
    EXPECT_FALSE(d.e().pipeline().framePending());
    // With the waiting frame handled there is room again: this one is queued and the dropped count
    // stays at 2.
    onFrame({}, std::nullopt, {960, 540});
    EXPECT_EQ(d.h.engineQueue.pendingCount(), 1u);
    EXPECT_EQ(d.e().pipeline().droppedFrames(), 2);
}

TEST(FramePipeline, TimingFigures) {
    EngineDriver d;
    auto& p = d.e().pipeline();
    d.h.clock.set(101);
    d.h.tracker.onFrame({}, std::nullopt, {960, 540});
    d.h.clock.set(101.01);  // 10 ms in the queue
    d.h.settle();
    EXPECT_DOUBLE_EQ(p.fps(), 0);  // the first frame leaves the rate alone
    // The figure is smoothed, with a tenth of each new value added to nine tenths of the old: 0.9
    // * 0 + 0.1 * 10 ms = 1.
    EXPECT_NEAR(p.queueMs(), 1.0, 1e-9);
    EXPECT_EQ(d.e().feed().fps, 0);
    d.h.frame(std::vector<HandSample>{}, 101.11);  // 0.1 s later
    // The interval runs from the handling of the first frame at 101.01. At 0.1 s it means 10
    // frames a second, which gives 0.9 * 0 + 0.1 * 10 = 1.
    EXPECT_NEAR(p.fps(), 1.0, 1e-9);
    d.h.frame(std::vector<HandSample>{}, 110);  // a long pause counts as 0.2 s
    // Counted as 0.2 s the pause means 5 frames a second, so the result is 0.9 * 1 + 0.1 * 5 =
    // 1.4.
    EXPECT_NEAR(p.fps(), 0.9 + 0.5, 1e-9);
    EXPECT_NEAR(d.e().feed().fps, p.fps(), 1e-12);
}

TEST(FramePipeline, AspectFromTheImageSize) {
    EngineDriver d;
    d.h.frame(std::vector<HandSample>{}, 101, std::nullopt, {640, 480});
    EXPECT_DOUBLE_EQ(d.e().pipeline().aspect(), 640.0 / 480);
    // A height of zero is treated as 1, so the aspect stays finite.
    d.h.frame(std::vector<HandSample>{}, 101.1, std::nullopt, {640, 0});
    EXPECT_DOUBLE_EQ(d.e().pipeline().aspect(), 640);
}

TEST(FramePipeline, OthersAreTheHandsWithAnotherWrist) {
    const HandSample a = at({0.3, 0.8}), b = at({0.7, 0.8});
    HandSample noWrist = at({0.5, 0.5});
    noWrist.points[0].reset();
    struct Row {
        std::vector<HandSample> samples;
        std::optional<HandSample> chosen;
        size_t others;
    };
    const std::vector<Row> rows = {
        {{a, b}, a, 1},
        {{a, a}, a, 0},                   // identical wrists count as the same hand
        {{a, noWrist}, a, 1},             // a missing wrist differs from a present one
        {{a, noWrist}, std::nullopt, 1},  // without a chosen hand: those with a wrist
        {{noWrist}, noWrist, 0},          // a missing wrist equals a missing wrist
        {{}, std::nullopt, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(FramePipeline::othersOf(r.samples, r.chosen).size(), r.others);
    }
}

TEST(FramePipeline, StridePolicy) {
    struct Row {
        GestureState state;
        double sinceMouse, keyIdle, sinceHand;
        int stride;
    };
    const double t = 1000;
    // The rows sit at the edges of the rules. Hover and scrolling keep stride 1 whatever the ages.
    // Without a gesture, a mouse moved 1.4 s ago or a key pressed 0.9 s ago gives 6, even with a
    // hand in view. Otherwise the time since the hand decides: 0.9 s gives 2, 7.9 s gives 3 and
    // exactly 8 s already gives 5.
    for (const Row& r :
         {Row{GestureState::hover, 0.1, 0.1, 0, 1}, Row{GestureState::scrolling, 100, 100, 100, 1},
          Row{GestureState::none, 1.4, 100, 0, 6}, Row{GestureState::none, 100, 0.9, 0, 6},
          Row{GestureState::none, 100, 100, 0.9, 2}, Row{GestureState::none, 100, 100, 7.9, 3},
          Row{GestureState::none, 100, 100, 8, 5}}) {
        EXPECT_EQ(
            FramePipeline::stridePolicy(r.state, t, t - r.sinceMouse, r.keyIdle, t - r.sinceHand),
            r.stride);
    }
}

TEST(FramePipeline, StrideFollowsUseAndTyping) {
    EngineDriver d;
    d.frames("point", 3);
    EXPECT_EQ(d.h.tracker.stride, 1);
    d.frames("fist", 40);  // control dropped, hand still seen
    EXPECT_EQ(d.state(), GestureState::none);
    EXPECT_EQ(d.h.tracker.stride, 2);
    d.h.input.keyAge = 0.3;
    d.frames("fist", 1);
    EXPECT_EQ(d.h.tracker.stride, 6);
    d.h.input.keyAge = 5;
    // Forty frames last 1.33 s, long enough for the hand to count as gone but well short of 8 s.
    d.missing(40);
    EXPECT_EQ(d.h.tracker.stride, 3);
}

TEST(FramePipeline, CalibrationTakesTheFramesAndForcesStrideOne) {
    EngineDriver d;
    int steps = 0;
    double lastDt = 0;
    // Stands in for the calibrator's step, so the test sees exactly which frames the pipeline
    // passes on.
    EngineInternals::calibrationStep(d.e()) = [&](const std::optional<HandSample>& hand, double,
                                                  double dt, double) {
        EXPECT_TRUE(hand.has_value());
        ++steps;
        lastDt = dt;
    };
    d.h.engineQueue.async([&] { EngineInternals::calibrating(d.e()) = true; });
    d.frames("fist", 1);
    // Spoils the stride on purpose; the frames that follow must bring it back to 1.
    d.h.tracker.stride = 5;
    d.frames("point", 5);
    EXPECT_EQ(steps, 6);
    EXPECT_NEAR(lastDt, d.dt, 1e-9);
    EXPECT_EQ(d.h.tracker.stride, 1);
    EXPECT_EQ(d.state(), GestureState::none);  // the gesture engine never saw the frames
    EXPECT_TRUE(d.h.desktop.events.empty());
}

struct RecordingPreview : PreviewView {
    int renders = 0;
    size_t others = 0;
    bool hadHand = false;
    void render(const std::optional<Image>&, const std::optional<HandSample>& hand,
                const std::vector<HandSample>& o, Size, GestureState) override {
        ++renders;
        others = o.size();
        hadHand = hand.has_value();
    }
};

TEST(FramePipeline, PreviewGetsOnlyTheNewestFrame) {
    EngineDriver d;
    auto view = std::make_shared<RecordingPreview>();
    d.e().feed().addPreview(view);
    // Three frames handled while the main thread is busy: one render, of the last.
    for (int i = 0; i < 3; ++i) {
        d.h.clock.advance(0.03);
        d.h.tracker.onFrame({at({0.3, 0.8}), at({0.7, 0.8})}, std::nullopt, {960, 540});
        // Runs only the engine's side. The main queue stays untouched until all three frames are
        // handled, as if the main thread were busy.
        d.h.engineQueue.runPending();
    }
    d.h.mainQueue.runPending();
    EXPECT_EQ(view->renders, 1);
    EXPECT_TRUE(view->hadHand);
    // Two hands were in the frame and one was chosen, which leaves one.
    EXPECT_EQ(view->others, 1u);
    EXPECT_EQ(d.e().feed().ignoredHands, 1);
    // A view that went away receives nothing.
    view.reset();
    d.frames("point", 1);
}

}  // namespace
}  // namespace varrelin::test

namespace varrelin::test {
namespace {

TEST(FramePipeline, WorkQueuedForAnEngineThatIsGoneDoesNothing) {
    EngineDriver d;
    d.frames("point", 4);
    // A frame and its main-thread hand-offs still queued when the engine goes away.
    d.h.clock.advance(0.03);
    // Not settled, so this frame, the overlay change and the publish below are all under way when
    // the engine is destroyed.
    d.h.tracker.onFrame({EngineDriver::hand("point", {0.6, 0.8})}, std::nullopt, {960, 540});
    d.h.engine->setOverlay({1, 1}, OverlayMode::hover, true, 0);
    EngineInternals::publisher(*d.h.engine).publish("gone", GestureState::hover);
    const size_t updates = d.h.overlay.updates.size();
    d.h.engine.reset();
    d.h.settle();
    // Moving the clock on by a second also brings up delayed work, which must not reach the
    // destroyed engine either.
    d.h.advanceTo(d.h.clock.now() + 1);
    EXPECT_EQ(d.h.overlay.updates.size(), updates);
}

}  // namespace
}  // namespace varrelin::test
