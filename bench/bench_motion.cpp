// Per-report cost of the knock recognition (it runs for every accelerometer report, hundreds a
// second, on the motion thread) and per-frame cost of the target-assist decision.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/ManualQueue.h"
#include "engine/TargetAssist.h"
#include "motion/HidReports.h"
#include "motion/MotionSensor.h"

using namespace varrelin;

namespace {

// Packs each axis as signed 16.16 fixed point, little-endian, at bytes 6, 10 and 14. -1 becomes
// -65536, or 0xFFFF0000, stored as 00 00 FF FF; going through int32_t keeps the sign before the
// unsigned shifts.
std::vector<uint8_t> report(double x, double y, double z) {
    std::vector<uint8_t> r(22, 0);
    const double v[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        const auto fixed = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v[a] * 65536)));
        for (int i = 0; i < 4; ++i) r[size_t(6 + 4 * a + i)] = uint8_t(fixed >> (8 * i));
    }
    return r;
}

void BM_HandleReport(benchmark::State& state) {
    ManualClock clock(100);
    ManualQueue main(clock);
    NoMotionDevices none;
    MotionSensor sensor(none, main, clock);
    sensor.onKnock = [](double) {};
    // A fixed seed gives the same sequence of reports in every run, so timings can be compared.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.002);
    std::vector<std::vector<uint8_t>> reports;
    for (int i = 0; i < 4000; ++i) {
        // A knock every second at 400 reports per second.
        const double spike = (i % 400 == 0) ? 0.2 : 0;
        reports.push_back(report(noise(rng), noise(rng), -1 + noise(rng) + spike));
    }
    size_t i = 0;
    for (auto _ : state) {
        // 4000 is a multiple of 400, so the one-second spacing of the knocks also holds when the
        // index wraps.
        const auto& r = reports[i++ % reports.size()];
        clock.advance(0.0025);
        sensor.handle(r.data(), r.size());
        // Runs the main queue once per 1024 reports, so that work posted there does not pile up
        // over a long run.
        if ((i & 1023) == 0) main.runPending();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HandleReport);

void BM_DescriptorSearch(benchmark::State& state) {
    // A long composite descriptor (keyboard, mouse, consumer keys) with the sensor at the end.
    std::vector<uint8_t> d;
    for (int k = 0; k < 20; ++k) {
        d.insert(d.end(), {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,
                           0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0});
    }
    // These 8 bytes follow 20 blocks of 23, so 460 bytes of other declarations come before the
    // sensor's.
    d.insert(d.end(), {0x06, 0x00, 0xFF, 0x09, 0x03, 0xA1, 0x01, 0xC0});
    for (auto _ : state) {
        benchmark::DoNotOptimize(hid::declares(d.data(), d.size(), hid::accelerometerUsage));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * d.size()));
}
BENCHMARK(BM_DescriptorSearch);

// A button every 20 points, 18 points wide, under any point asked for.
class FakeButtonGrid final : public AccessibilityService {
  public:
    struct E final : Element {
        Rect r;
    };
    bool isTrusted() override { return true; }
    bool requestTrust() override { return true; }
    ElementRef elementAt(Point p) override {
        auto e = std::make_shared<E>();
        // Snaps the point to a 20-point grid with an 18-point button in each cell, leaving gaps of
        // 2: {503, 497} gives the button at {500, 480}.
        e->r = Rect{std::floor(p.x / 20) * 20, std::floor(p.y / 20) * 20, 18, 18};
        return e;
    }
    std::optional<AccessibleRole> role(const Element&) override { return AccessibleRole::button; }
    // The cast holds because elementAt creates nothing but E.
    std::optional<Rect> frame(const Element& e) override { return static_cast<const E&>(e).r; }
    ElementRef parent(const Element&) override { return nullptr; }
};

void BM_AdjustPerFrame(benchmark::State& state) {
    ManualClock clock(0);
    ManualQueue snap(clock);
    FakeButtonGrid buttons;
    TargetAssist assist(buttons, snap);
    assist.adjust({500, 500}, 0, 1.0);
    snap.runPending();
    double t = 1.0;
    size_t k = 0;
    for (auto _ : state) {
        t += 1.0 / 30;
        // Fast enough that no new query starts: only the per-frame decision is measured.
        const Point p{500 + double(k++ % 20), 500};
        benchmark::DoNotOptimize(assist.adjust(p, 900, t));
    }
}
BENCHMARK(BM_AdjustPerFrame);

void BM_QueryNineProbes(benchmark::State& state) {
    FakeButtonGrid buttons;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TargetAssist::findTargets(buttons, {503, 497}));
    }
}
BENCHMARK(BM_QueryNineProbes);

}  // namespace
