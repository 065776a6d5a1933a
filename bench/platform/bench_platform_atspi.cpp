// What a target-assist probe costs through AT-SPI: the element at a point, then role and frame of
// it and its two ancestors, against the Qt test client on a private X server and accessibility bus.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "PrivateDesktop.h"
#include "common/Clock.h"
#include "platform/atspi/AtspiAccessibility.h"

using namespace varrelin;
using namespace std::chrono_literals;

namespace {

// Member order matters: `bus` is built from `xvfb.display()`, and destruction runs in reverse, so
// the client ends before the bus and server it uses. Any early return leaves `ok` false, possibly
// with `a11y` still null, so test `ok` before using it.
struct Desktop {
    test::XvfbServer xvfb;
    test::PrivateSessionBus bus{xvfb.display()};
    std::unique_ptr<test::ChildProcess> client;
    std::unique_ptr<AtspiAccessibility> a11y;
    Point check;  // the centre of the client's check box
    bool ok = false;

    Desktop() {
        if (!xvfb.ok() || !bus.ok()) return;
        // This sets the benchmark's own environment; the client gets its copy through
        // `options.env`.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        test::ChildProcess::Options options;
        options.env = bus.env();
        options.env.push_back({"QT_QPA_PLATFORM", "xcb"});
        options.env.push_back({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"});
        client = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{VARRELIN_TEST_CLIENT, "--controls", "roles"}, options);
        if (!client->waitForLine("ready", 30s)) return;
        const auto line = client->waitForLine("control checkbox", 10s);
        if (!line) return;
        double x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(line->c_str(), "control checkbox %lf %lf %lf %lf", &x, &y, &w, &h) != 4)
            return;
        // A line ending in 10 20 30 40 gives the centre (25, 40).
        check = {x + w / 2, y + h / 2};
        a11y = std::make_unique<AtspiAccessibility>(SystemClock::instance(), [] { return true; });
        // Polls until the probe at `check` really answers with a check box, so timing starts on a
        // working lookup; after 15 s `ok` stays false.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto e = a11y->elementAt(check);
            if (e && a11y->role(*e) == AccessibleRole::checkBox) {
                ok = true;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
};

Desktop& desktop() {
    // Built on the first call, before the timed loop, and shared by both benchmarks; a failed
    // start is not retried.
    static Desktop d;
    return d;
}

void BM_ElementAt(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ok) return state.SkipWithError("private desktop did not start");
    for (auto _ : state) benchmark::DoNotOptimize(d.a11y->elementAt(d.check));
}
BENCHMARK(BM_ElementAt)->Unit(benchmark::kMillisecond);

void BM_ProbeWithParents(benchmark::State& state) {
    Desktop& d = desktop();
    if (!d.ok) return state.SkipWithError("private desktop did not start");
    for (auto _ : state) {
        auto e = d.a11y->elementAt(d.check);
        // Rounds cover the element, its parent and its grandparent, stopping early if one is
        // missing. The third round also asks for a parent that goes unused, so a full chain times
        // three `parent` calls.
        for (int k = 0; e && k < 3; ++k) {
            benchmark::DoNotOptimize(d.a11y->role(*e));
            benchmark::DoNotOptimize(d.a11y->frame(*e));
            e = d.a11y->parent(*e);
        }
    }
}
BENCHMARK(BM_ProbeWithParents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
