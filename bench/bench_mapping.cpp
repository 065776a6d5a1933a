// Per-frame costs of mapping, hand selection and the calibration step, and of the rarer fit and
// record decoding.
#include <benchmark/benchmark.h>

#include "analysis/PoseAnalyzer.h"
#include "common/ManualQueue.h"
#include "engine/HandSelector.h"
#include "mapping/Calibrator.h"
#include "mapping/Homography.h"
#include "settings/SettingsStore.h"

using namespace varrelin;

namespace {

// Times six operations separately: mapping a hand to the screen, refreshing the gain, picking one
// of two hands, fitting a homography, decoding a stored record and stepping a calibration. Each
// benchmark builds its inputs before its timing loop, so the loop holds little beyond the measured
// call. The synthetic hands and the fixed calibration record are shared between benchmarks, while
// small fakes stand in for display, sounds and window, so no real screen or audio is needed.
constexpr double kAspect = 16.0 / 9.0;

// An upright pointing hand (index out, others curled) with its wrist at w.
HandSample pointingHand(Point w, int chirality = 1) {
    HandSample s;
    s.chirality = chirality;
    auto put = [&](JointName j, Point rel) {
        // Offsets are in units of frame height, so x is divided by the aspect to become a fraction
        // of the width: -0.05 turns into about -0.028.
        s.set(j, {w.x + rel.x / kAspect, w.y + rel.y}, 0.9f);
    };
    put(JointName::wrist, {0, 0});
    const Point mcp[4] = {{-0.05, -0.20}, {-0.015, -0.21}, {0.02, -0.20}, {0.05, -0.18}};
    for (int f = 0; f < 4; ++f) {
        // Relies on JointName listing each finger's four joints consecutively, from index to
        // little, MCP to tip; f = 2 starts at indexMCP + 8.
        const auto base = static_cast<int>(JointName::indexMCP) + 4 * f;
        const Point m = mcp[f];
        const bool out = f == 0;
        put(static_cast<JointName>(base), m);
        put(static_cast<JointName>(base + 1), m + Point{0, out ? -0.05 : -0.04});
        put(static_cast<JointName>(base + 2), m + Point{out ? 0 : 0.005, out ? -0.085 : -0.01});
        // Y grows downwards: the index tip ends 0.315 above the wrist, while the middle tip folds
        // back to 0.19, below its own knuckle at 0.21.
        put(static_cast<JointName>(base + 3), m + Point{out ? 0 : 0.005, out ? -0.115 : 0.02});
    }
    put(JointName::thumbCMC, {-0.05, -0.05});
    put(JointName::thumbMP, {-0.09, -0.10});
    put(JointName::thumbIP, {-0.11, -0.14});
    put(JointName::thumbTip, {-0.12, -0.17});
    return s;
}

class FakeDisplay final : public DisplayInfo {
  public:
    Size mainDisplaySize() const override { return {1512, 982}; }
    double doubleClickInterval() const override { return 0.5; }
    std::optional<Point> cursorPosition() const override { return std::nullopt; }
};

class FakeSounds final : public Sounds {
  public:
    void play(NamedSound) override {}
};

class FakeCalibrationWindow final : public CalibrationWindow {
  public:
    void open() override {}
    void close() override {}
};

CalibrationData record() {
    CalibrationData d;
    d.h = {2.91, -0.12, -0.77, 0.05, 4.02, -1.13, 0.08, -0.21, 1};
    d.points = 4;
    d.anchor = "aim";
    d.zone = std::vector<double>{0.33, 0.29, 0.31, 0.2};
    d.chirality = 1;
    d.palm = 0.21;
    return d;
}

void toScreen(benchmark::State& state) {
    FakeDisplay display;
    PointerMapping m(display);
    m.install(record());
    // Features are extracted once, outside the loop, so only the mapping is timed.
    const auto f = PoseAnalyzer::features(pointingHand({0.5, 0.8}), kAspect);
    for (auto _ : state) benchmark::DoNotOptimize(m.toScreen(*f));
}
BENCHMARK(toScreen);

void updateGain(benchmark::State& state) {
    FakeDisplay display;
    PointerMapping m(display);
    m.install(record());
    for (auto _ : state) {
        m.updateGain();
        // Keeps the compiler from discarding the gain as an unused result.
        benchmark::DoNotOptimize(m.mapGain);
    }
}
BENCHMARK(updateGain);

void selectHandOfTwo(benchmark::State& state) {
    HandSelector sel;
    const CalibrationData d = record();
    // The first hand has the record's chirality, the second the opposite one.
    const std::vector<HandSample> hands{pointingHand({0.45, 0.75}), pointingHand({0.7, 0.8}, -1)};
    double t = 0;
    for (auto _ : state) {
        // Time advances one 30 fps frame per call, and the selector keeps its state between calls.
        t += 1.0 / 30;
        benchmark::DoNotOptimize(sel.selectHand(hands, t, {&d, false, false, kAspect}));
    }
}
BENCHMARK(selectHandOfTwo);

void solveFivePoints(benchmark::State& state) {
    // Four point pairs fix a homography exactly; the fifth makes the system overdetermined, with
    // ten equations for eight unknowns.
    const std::vector<Point> src{{0.31, 0.27}, {0.69, 0.26}, {0.7, 0.58}, {0.3, 0.6}, {0.5, 0.43}};
    const std::vector<Point> dst{
        {0.04, 0.06}, {0.96, 0.06}, {0.96, 0.94}, {0.04, 0.94}, {0.5, 0.5}};
    for (auto _ : state) benchmark::DoNotOptimize(Homography::solve(src, dst));
}
BENCHMARK(solveFivePoints);

void decodeRecord(benchmark::State& state) {
    CalibrationData d = record();
    // record() leaves the samples out, so five rows of six values are added to give the decoder
    // nested arrays to parse.
    d.samples =
        std::vector<std::vector<double>>(5, std::vector<double>{0.3, 0.3, 0.01, -1.2, 0, 0});
    const std::string bytes = *encodeCalibration(d);
    for (auto _ : state) benchmark::DoNotOptimize(decodeCalibration(bytes));
}
BENCHMARK(decodeRecord);

// One steady frame of a calibration hold (buffer full, stillness test every frame).
void calibrationStep(benchmark::State& state) {
    ManualClock clock(0);
    ManualQueue main(clock), engine(clock);
    FakeDisplay display;
    FakeSounds sounds;
    FakeCalibrationWindow window;
    MemorySettingsStore store;
    PointerMapping mapping(display);
    StoredCalibration stored(store, engine, mapping);
    Calibrator::Hooks hooks;
    hooks.log = [](const std::string&) {};
    Calibrator cal(main, engine, clock, display, sounds, window, stored, hooks);
    cal.startCalibration(CalibMode::aim);
    std::vector<HandSample> hands;
    // The wrist shifts by at most 0.002 of the width between frames, so the hand is nearly still
    // without being identical each time.
    for (int i = 0; i < 7; ++i) hands.push_back(pointingHand({0.5 + 0.001 * (i % 3), 0.8}));
    double t = 0;
    size_t i = 0;
    for (auto _ : state) {
        t += 1.0 / 30;
        cal.step(hands[i++ % hands.size()], t, 1.0 / 30, kAspect);
        // Keep holding the first target: never let the session reach its capture.
        if (cal.calib()->progress > 0.9) {
            // The restart is kept out of the measured time; t and i carry on, so the new session
            // sees time still moving forwards.
            state.PauseTiming();
            cal.startCalibration(CalibMode::aim);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(calibrationStep);

}  // namespace
