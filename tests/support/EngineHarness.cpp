#include "EngineHarness.h"

namespace varrelin::test {

EngineHarness::EngineHarness(Options options)
    : clock(options.start),
      tracker(
          cameraQueue, clock, [] { return std::unique_ptr<FrameSource>(); }, nullptr) {
    display.size = options.screen;
    accessibility.trusted = options.trusted;
    cameraAccess.current = options.camera;
    EngineServices services{clock,
                            engineQueue,
                            mainQueue,
                            mouse,
                            display,
                            input,
                            accessibility,
                            store,
                            cameraAccess,
                            tracker,
                            overlay,
                            &input,
                            nullptr,
                            [this] { return windowVisible; },
                            {},
                            [] {},
                            [this](const std::string& line) { log.push_back(line); },
                            &motionDevices,
                            &snapQueue,
                            &sounds,
                            &calibrationWindow};
    engine = std::make_unique<Engine>(std::move(services));
    engine->boot();
    settle();
    if (options.control) setControl(true);
}

EngineHarness::~EngineHarness() {
    settle();
    engine.reset();
}

void EngineHarness::set(const std::string& key, const std::string& value) {
    engine->settings.setByKey(key, value);
    settle();
}

void EngineHarness::setControl(bool on) {
    engine->control.setControlEnabled(*engine, on);
    settle();
}

void EngineHarness::settle() {
    for (;;) {
        size_t n = engineQueue.runPending();
        n += mouseQueue.runPending();
        n += mainQueue.runPending();
        n += cameraQueue->runPending();
        if (n == 0) return;
    }
}

void EngineHarness::advanceTo(double t) {
    for (;;) {
        const double d = engineQueue.nextTimerDeadline();
        if (d < 0 || d > t + 1e-9) break;
        clock.set(std::max(d, clock.now()));
        engineQueue.runDueTimers();
        settle();
    }
    clock.set(t);
}

void EngineHarness::frame(const std::vector<HandSample>& hands, double t,
                          std::optional<Image> image, Size size) {
    advanceTo(t);
    if (tracker.onFrame) tracker.onFrame(hands, image, size);
    settle();
}

void EngineHarness::frame(const std::optional<HandSample>& hand, double t) {
    std::vector<HandSample> hands;
    if (hand) hands.push_back(*hand);
    frame(hands, t);
}

std::vector<std::string> EngineHarness::logged(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& l : log) {
        if (l.find(text) != std::string::npos) out.push_back(l);
    }
    return out;
}

}  // namespace varrelin::test
