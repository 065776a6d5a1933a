/*
 * Measures the cost of turning one fixed hand sample into pose features and classifying them, both
 * calls being repeated in every iteration.
 */
#include <benchmark/benchmark.h>

#include "analysis/PoseAnalyzer.h"
#include "tracking/HandSample.h"

using namespace varrelin;

namespace {

HandSample hand() {
    HandSample s;
    // An open hand, roughly upright, in sample coordinates.
    const double xs[5] = {0.47, 0.49, 0.5, 0.51, 0.53};
    s.set(JointName::wrist, {0.5, 0.8}, 0.9f);
    int k = 1;
    // k runs from 1 to 20, so this relies on JointName numbering four joints per finger
    // consecutively.
    for (int f = 0; f < 5; ++f) {
        for (int j = 0; j < 4; ++j) {
            s.set(static_cast<JointName>(k++), {xs[f], 0.65 - 0.05 * j}, 0.9f);
        }
    }
    return s;
}

void featuresAndClassify(benchmark::State& state) {
    const HandSample s = hand();
    for (auto _ : state) {
        auto f = PoseAnalyzer::features(s, 16.0 / 9.0);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(PoseAnalyzer::classify(*f, 0.2, 0.3));
    }
}
BENCHMARK(featuresAndClassify);

}  // namespace
