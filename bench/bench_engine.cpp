// Cost of the engine's per-frame work (frame hand-off, hand selection, gesture step with
// smoothing, glide hand-off) and of one 120 Hz glide tick, on manual queues with a desktop that
// discards events. Both must stay far below a millisecond; the glide tick's label also gives its
// CPU time per tick and that time's share of the 120 Hz tick interval.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/Format.h"
#include "rig/EngineRig.h"

namespace varrelin {
namespace {

// A desktop that may be posted to and discards every event.
struct FakeDesktop final : DesktopEvents {
    void postMouse(MouseEventType, Point, MouseButton, int) override {}
    void postScroll(int32_t) override {}
    void warp(Point) override {}
    bool canPost() const override { return true; }
};
// An upright hand pointing (or pinching) with its wrist at w, in sample coordinates.
HandSample hand(Point w, bool pinch) {
    constexpr double aspect = 16.0 / 9.0;
    HandSample s;
    s.chirality = 1;
    const auto put = [&](JointName j, Point rel) {
        s.set(j, {w.x + rel.x / aspect, w.y + rel.y}, 0.9f);
    };
    put(JointName::wrist, {0, 0});
    const Point mcp[4] = {{-0.05, -0.20}, {-0.015, -0.21}, {0.02, -0.20}, {0.05, -0.18}};
    const JointName chains[4][4] = {
        {JointName::indexMCP, JointName::indexPIP, JointName::indexDIP, JointName::indexTip},
        {JointName::middleMCP, JointName::middlePIP, JointName::middleDIP, JointName::middleTip},
        {JointName::ringMCP, JointName::ringPIP, JointName::ringDIP, JointName::ringTip},
        {JointName::littleMCP, JointName::littlePIP, JointName::littleDIP, JointName::littleTip},
    };
    for (int i = 0; i < 4; ++i) {
        const Point m = mcp[i];
        put(chains[i][0], m);
        if (i == 0) {
            put(chains[i][1], m + Point{0, -0.05});
            put(chains[i][2], m + Point{0, -0.085});
            put(chains[i][3], m + Point{0, -0.115});
        } else {
            put(chains[i][1], m + Point{0, -0.04});
            put(chains[i][2], m + Point{0.005, -0.01});
            put(chains[i][3], m + Point{0.005, 0.02});
        }
    }
    put(JointName::thumbCMC, {-0.05, -0.05});
    put(JointName::thumbMP, {-0.09, -0.10});
    put(JointName::thumbIP, {-0.11, -0.14});
    put(JointName::thumbTip, pinch ? Point{-0.05, -0.305} : Point{-0.12, -0.17});
    return s;
}

// The engine on the headless rig, booted with touch control on.
struct Rig {
    FakeDesktop desktop;
    EngineRig rig{RigServices{.desktop = desktop}};
    ManualClock& clock = rig.clock;
    CameraTracker& tracker = rig.tracker;
    Engine* engine = rig.engine.get();

    Rig() { rig.boot(true); }
    void drain() { rig.settle(); }
};

// One camera frame of a hand moving slowly in hover: hand-off, selection, gesture step.
void BM_FrameHover(benchmark::State& state) {
    Rig r;
    std::vector<HandSample> hands(1);
    long i = 0;
    for (auto _ : state) {
        r.clock.advance(1.0 / 30);
        hands[0] = hand({0.5 + 0.05 * std::sin(i * 0.05), 0.8}, false);
        r.tracker.onFrame(hands, std::nullopt, {960, 540});
        r.drain();
        ++i;
    }
    state.SetLabel("onFrame + gestureStep, hover");
}
BENCHMARK(BM_FrameHover);

// Frames cycling through pointing, pinching (press, click) and pointing again.
void BM_FrameClickCycle(benchmark::State& state) {
    Rig r;
    std::vector<HandSample> hands(1);
    long i = 0;
    for (auto _ : state) {
        r.clock.advance(1.0 / 30);
        hands[0] = hand({0.5, 0.8}, (i % 12) >= 8);
        r.tracker.onFrame(hands, std::nullopt, {960, 540});
        r.drain();
        ++i;
    }
    state.SetLabel("onFrame + gestureStep, clicks");
}
BENCHMARK(BM_FrameClickCycle);

// One glide tick that posts a move (the target moves every tick).
void BM_GlideTick(benchmark::State& state) {
    Rig r;
    long i = 0;
    timespec start{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (auto _ : state) {
        r.clock.advance(1.0 / 120);
        r.engine->setGlide({500 + (i % 200) * 2.0, 400}, r.clock.now(), false);
        r.engine->glideTick();
        r.drain();
        ++i;
    }
    // The figure to quote: CPU per tick and its share of the 120 Hz tick interval (8.33 ms).
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    const double perTick = (static_cast<double>(end.tv_sec - start.tv_sec) +
                            static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9) /
                           static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.SetLabel(
        format("setGlide + glide tick + posting: %.3f us CPU per tick = %.4f%% of a 120 Hz tick",
               perTick * 1e6, perTick * 120 * 100));
}
BENCHMARK(BM_GlideTick);

}  // namespace
}  // namespace varrelin
