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
//
// The factory draws with GTK's cairo renderer unless GSK_RENDERER says otherwise: without a GPU,
// its GL renderer draws on the CPU, and GSK_RENDERER=gl measures a program busy drawing, which
// answers each call late (tens of milliseconds on two cores).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "AtspiTree.h"
#include "ChildProcess.h"
#include "Gtk4Factory.h"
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

    // 5 points right of the switch's edge: where a hand would come to rest beside it.
    Point besideSwitch() const { return {switchFrame.maxX() + 5, switchFrame.center().y}; }

    Desktop() {
        if (!xvfb.ok() || !bus.ok()) return;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        const char* renderer = getenv("GSK_RENDERER");
        test::Gtk4Factory started =
            test::startGtk4WidgetFactory(bus.env(), home.path(), renderer ? renderer : "cairo");
        factory = std::move(started.process);
        const auto& window = started.window;
        const auto& toggle = started.toggle;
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
    const Point beside = d.besideSwitch();
    // Read once, as the hand hovering there would (a busy program takes several queries).
    bool seen = false;
    for (int k = 0; k < 100 && !seen; ++k) {
        seen = !TargetAssist::findTargets(a11y, beside).empty();
        clock.advance(TargetAssist::queryInterval);
    }
    if (!seen) return state.SkipWithError("no query found the switch");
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

// How long after the hand comes to rest beside the switch the pointer can lock onto it, on a window
// whose cache has run out (as when it has just come to the front): queries follow one another as
// the snap queue runs them, a new one at the first hover step at least queryInterval after the last
// began and never before it ended; the lock comes with the first query that finds the switch.
// Printed: the median and 99th percentile of that time, the queries it took, and the share of
// arrivals that found the switch within 10 s.
void BM_Gtk4FirstLock(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ok) return state.SkipWithError("gtk4-widget-factory did not show its switch");
    ManualClock clock(1000);
    AtspiAccessibility a11y(clock, [] { return true; });
    a11y.useStackingOrder(x11FrontWindows());
    const Point beside = d.besideSwitch();
    std::vector<double> locks, counts;
    int found = 0;
    for (auto _ : state) {
        clock.advance(60);
        double spent = 0;
        int queries = 0;
        bool locked = false;
        while (!locked && spent < 10) {
            const auto start = std::chrono::steady_clock::now();
            locked = !TargetAssist::findTargets(a11y, beside).empty();
            ++queries;
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double step = locked ? took : std::max(took, TargetAssist::queryInterval);
            clock.advance(step);
            spent += step;
        }
        if (!locked) continue;
        ++found;
        locks.push_back(spent * 1000);
        counts.push_back(queries);
    }
    state.counters["found_share"] = static_cast<double>(found) / state.iterations();
    state.counters["timeouts"] = a11y.timeouts();
    if (locks.empty()) return;
    state.counters["lock_median_ms"] = percentile(locks, 0.5);
    state.counters["lock_p99_ms"] = percentile(locks, 0.99);
    state.counters["queries_median"] = percentile(counts, 0.5);
}
BENCHMARK(BM_Gtk4FirstLock)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
