// Detector latency on this machine: each model alone, a frame with one tracked hand, and a frame
// that needs a full palm search; 1 and 2 threads. Medians over repetitions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <random>

#include "TestData.h"
#include "vision/camera/MediaFiles.h"
#include "vision/detector/HandTracker.h"

using namespace varrelin;
using namespace varrelin::detector;
namespace fs = std::filesystem;

namespace {

fs::path modelDir() {
    if (const char* env = std::getenv("VARRELIN_MODEL_DIR"); env && *env) return env;
    return VARRELIN_MODEL_DIR;
}

// A 960 x 540 camera-sized frame with one hand (a real photograph scaled up), or noise.
const Image& frame() {
    static const Image img = [] {
        const fs::path photo = test::sharedDataDir() / "images/open_palm/dexvideo_t10.00.jpg";
        if (auto loaded = loadImage(photo)) {
            const cv::Mat src(loaded->height, loaded->width, CV_8UC3, loaded->pixels.data());
            Image out(960, 540);
            cv::Mat dst(540, 960, CV_8UC3, out.pixels.data());
            cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
            return out;
        }
        Image noise(960, 540);
        std::mt19937 rng(1);
        for (auto& p : noise.pixels) p = static_cast<uint8_t>(rng());
        return noise;
    }();
    return img;
}

void modelLatency(benchmark::State& state, const char* file) {
    auto model = loadModel(modelDir() / file);
    if (!model) {
        state.SkipWithError(("models missing: " + model.message()).c_str());
        return;
    }
    ThreadPool pool(static_cast<int>(state.range(0)));
    auto built = XnnModel::build(*model, &pool);
    if (!built) {
        state.SkipWithError(built.message().c_str());
        return;
    }
    auto& xnn = *built;
    size_t n = 1;
    for (int d : xnn->inputShape(0)) n *= static_cast<size_t>(d);
    std::fill(xnn->input(0), xnn->input(0) + n, 0.5f);
    for (auto _ : state) benchmark::DoNotOptimize(xnn->run());
}

std::unique_ptr<HandTracker> makeTracker(benchmark::State& state, int maxHands,
                                         ModelVariant landmark) {
    DetectorOptions o;
    o.threads = static_cast<int>(state.range(0));
    o.maxHands = maxHands;
    o.landmark = landmark;
    o.modelDir = modelDir();
    auto t = HandTracker::create(o);
    if (!t) {
        state.SkipWithError(t.message().c_str());
        return nullptr;
    }
    return *std::move(t);
}

// One hand in view and tracked: only the landmark model runs (maxHands 1), or, wanting two
// hands, a palm search every palmInterval frames on top.
void trackedFrame(benchmark::State& state, int maxHands, ModelVariant landmark) {
    auto t = makeTracker(state, maxHands, landmark);
    if (!t) return;
    auto first = t->detect(frame());
    if (!first || first->empty()) {
        state.SkipWithError("no hand in the benchmark frame");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(t->detect(frame()));
}

// Nothing tracked: palm search on the whole frame, then the landmark model on what it found.
void fullSearch(benchmark::State& state, ModelVariant landmark) {
    auto t = makeTracker(state, 2, landmark);
    if (!t) return;
    for (auto _ : state) {
        t->reset();
        benchmark::DoNotOptimize(t->detect(frame()));
    }
}

void configure(benchmark::internal::Benchmark* b) {
    b->Arg(1)
        ->Arg(2)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->MinTime(0.3);
}

}  // namespace

BENCHMARK_CAPTURE(modelLatency, palm_lite, "palm_detection_lite.tflite")->Apply(configure);
BENCHMARK_CAPTURE(modelLatency, palm_full, "palm_detection_full.tflite")->Apply(configure);
BENCHMARK_CAPTURE(modelLatency, landmark_lite, "hand_landmark_lite.tflite")->Apply(configure);
BENCHMARK_CAPTURE(modelLatency, landmark_full, "hand_landmark_full.tflite")->Apply(configure);
BENCHMARK_CAPTURE(trackedFrame, one_hand_landmark_full, 1, ModelVariant::full)->Apply(configure);
BENCHMARK_CAPTURE(trackedFrame, one_hand_landmark_lite, 1, ModelVariant::lite)->Apply(configure);
BENCHMARK_CAPTURE(trackedFrame, one_of_two_wanted_landmark_full, 2, ModelVariant::full)
    ->Apply(configure);
BENCHMARK_CAPTURE(trackedFrame, one_of_two_wanted_landmark_lite, 2, ModelVariant::lite)
    ->Apply(configure);
BENCHMARK_CAPTURE(fullSearch, landmark_full, ModelVariant::full)->Apply(configure);
BENCHMARK_CAPTURE(fullSearch, landmark_lite, ModelVariant::lite)->Apply(configure);

BENCHMARK_MAIN();
