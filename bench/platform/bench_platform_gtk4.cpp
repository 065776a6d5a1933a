// What snapping's lookup costs against a real GTK 4 window (gtk4-widget-factory on a private X
// server and accessibility bus). GTK 4 answers no hit test and reports extents relative to its
// window, so each probe walks the window's tree by extents, remembering what it read for a while.
// Each lookup (one probe) must stay within the 50 ms an AT-SPI call may take; a whole query of
// nine probes runs at most every 0.12 s on the snap queue, never on the engine's.
//
// Printed per case: the median and the 99th percentile of one probe (the element at one point)
// and of one query (nine probes, roles, frames and parents, as snapping makes it) beside the GTK
// switch, in milliseconds:
//   cold: every query reads the window afresh (its cache has run out);
//   paced: queries 0.12 s apart, as the engine starts them while the hand hovers (the cache
//          runs out every second);
//   warm: everything read before.
// found_share: the share of queries that found the switch (a walk cut short by its time limit goes
// on at the next query).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "AtspiTree.h"
#include "ChildProcess.h"
#include "PrivateDesktop.h"
#include "common/Clock.h"
#include "engine/TargetAssist.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/select/PlatformServices.h"
#include "platform/x11/X11Stacking.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

struct Desktop {
    test::XvfbServer xvfb;
    test::PrivateSessionBus bus{xvfb.display()};
    test::RuntimeDir home;
    std::unique_ptr<test::ChildProcess> factory;
    Rect switchFrame;  // screen points (the X server's pixels)
    bool ok = false;

    Desktop() {
        if (!xvfb.ok() || !bus.ok()) return;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        test::ChildProcess::Options options;
        options.env = bus.env();
        options.env.push_back({"GDK_BACKEND", "x11"});
        options.env.push_back({"HOME", home.path()});
        options.captureOut = false;
        factory = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"gtk4-widget-factory"}, options);
        std::optional<test::AtspiNode> window, toggle;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!toggle && std::chrono::steady_clock::now() < deadline) {
            if (const auto tree = test::atspiTree("gtk4-widget-factory", true)) {
                window = test::findAtspiNode(*tree, "frame", std::nullopt);
                toggle = test::findAtspiNode(*tree, "check box", "GtkSwitch");
            }
            if (!toggle) std::this_thread::sleep_for(50ms);
        }
        if (!window || !toggle) return;
        auto stacking = X11Stacking::open(xvfb.display());
        const auto top = stacking ? stacking->frontmostAt({100, 100}) : std::nullopt;
        if (!top) return;
        const auto placement = atspiPlaceWindow(window->extents, top->frame, true);
        if (!placement) return;
        switchFrame = placement->toDevice(toggle->extents);
        ok = true;
    }
};

Desktop& desktop() {
    static Desktop d;
    return d;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

// `advance`: how far the clock moves between queries (the cache lasts walkCacheSeconds).
void lookups(benchmark::State& state, double advance) {
    Desktop& d = desktop();
    if (!d.ok) return state.SkipWithError("gtk4-widget-factory did not show its switch");
    ManualClock clock(1000);
    AtspiAccessibility a11y(clock, [] { return true; });
    a11y.useStackingOrder(x11FrontWindows());
    // Beside the switch, 5 points right of its edge: where a hand would come to rest.
    const Point beside{d.switchFrame.maxX() + 5, d.switchFrame.center().y};
    if (TargetAssist::findTargets(a11y, beside).empty())
        return state.SkipWithError("the query found no switch");
    std::vector<double> queries, probes;
    int foundSwitch = 0;
    const auto ms = [](auto since) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
            .count();
    };
    for (auto _ : state) {
        clock.advance(advance);
        // One probe first (on a cold window it reads the tree), then a whole query.
        const auto probeStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a11y.elementAt(beside + Point{-24, 0}));
        probes.push_back(ms(probeStart));
        clock.advance(advance);
        const auto start = std::chrono::steady_clock::now();
        const auto found = TargetAssist::findTargets(a11y, beside);
        queries.push_back(ms(start));
        if (!found.empty()) ++foundSwitch;
    }
    state.counters["query_median_ms"] = percentile(queries, 0.5);
    state.counters["query_p99_ms"] = percentile(queries, 0.99);
    state.counters["probe_median_ms"] = percentile(probes, 0.5);
    state.counters["probe_p99_ms"] = percentile(probes, 0.99);
    state.counters["timeouts"] = a11y.timeouts();
    // A query whose walk ran out of time finds the rest at the next one.
    state.counters["found_share"] = static_cast<double>(foundSwitch) / queries.size();
}

void BM_Gtk4QueryCold(benchmark::State& state) {
    lookups(state, AtspiAccessibility::walkCacheSeconds + 0.1);
}
BENCHMARK(BM_Gtk4QueryCold)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_Gtk4QueryPaced(benchmark::State& state) {
    lookups(state, TargetAssist::queryInterval + 0.01);
}
BENCHMARK(BM_Gtk4QueryPaced)->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_Gtk4QueryWarm(benchmark::State& state) {
    lookups(state, 0);
}
BENCHMARK(BM_Gtk4QueryWarm)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
