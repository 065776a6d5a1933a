// What posting through XTEST, warping and asking for the display cost, on a private Xvfb server.
// The glide posts up to 120 moves a second, so a move must stay far below 8 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "PrivateDesktop.h"
#include "platform/x11/X11Desktop.h"

using namespace varrelin;

namespace {

// The X11 backend on the private server; none when the server or the backend did not start.
std::unique_ptr<X11Desktop> openOn(const test::XvfbServer& xvfb) {
    if (!xvfb.ok()) return nullptr;
    auto opened = X11Desktop::open(xvfb.display().c_str());
    return opened ? *std::move(opened) : nullptr;
}

struct Server {
    test::XvfbServer xvfb;
    std::unique_ptr<X11Desktop> desktop = openOn(xvfb);
};

Server& server() {
    static Server s;
    return s;
}

X11Desktop* desktopOrSkip(benchmark::State& state) {
    X11Desktop* d = server().desktop.get();
    if (!d) state.SkipWithError("Xvfb did not start");
    return d;
}

void BM_Move(benchmark::State& state) {
    X11Desktop* d = desktopOrSkip(state);
    if (!d) return;
    double x = 0;
    for (auto _ : state) {
        d->postMouse(MouseEventType::moved, {100 + x, 200}, MouseButton::left, 1);
        x = x > 1000 ? 0 : x + 1;
    }
}
BENCHMARK(BM_Move);

void BM_Warp(benchmark::State& state) {
    X11Desktop* d = desktopOrSkip(state);
    if (!d) return;
    double x = 0;
    for (auto _ : state) {
        d->warp({100 + x, 300});
        x = x > 1000 ? 0 : x + 1;
    }
}
BENCHMARK(BM_Warp);

void BM_Scroll(benchmark::State& state) {
    X11Desktop* d = desktopOrSkip(state);
    if (!d) return;
    int sign = 1;
    for (auto _ : state) {
        d->postScroll(sign * 50);  // one wheel click
        sign = -sign;
    }
}
BENCHMARK(BM_Scroll);

void BM_MainDisplaySize(benchmark::State& state) {
    X11Desktop* d = desktopOrSkip(state);
    if (!d) return;
    for (auto _ : state) benchmark::DoNotOptimize(d->mainDisplaySize());
}
BENCHMARK(BM_MainDisplaySize);

void BM_CursorPosition(benchmark::State& state) {
    X11Desktop* d = desktopOrSkip(state);
    if (!d) return;
    for (auto _ : state) benchmark::DoNotOptimize(d->cursorPosition());
}
BENCHMARK(BM_CursorPosition);

}  // namespace

BENCHMARK_MAIN();
