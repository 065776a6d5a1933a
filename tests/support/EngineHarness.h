#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "FakeMotion.h"
#include "common/Clock.h"
#include "common/ManualQueue.h"
#include "engine/Engine.h"
#include "engine/Mouse.h"
#include "settings/SettingsStore.h"
#include "tracking/CameraTracker.h"

namespace varrelin::test {

// A whole engine on manual queues and a manual clock, with a recording desktop, a recorded ring
// and log, ready to be driven frame by frame. Nothing runs until the test says so.
class EngineHarness {
  public:
    struct Options {
        Size screen{1920, 1080};
        bool control = true;  // touch control on after boot
        bool trusted = true;  // accessibility
        CameraAuthorization camera = CameraAuthorization::authorized;
        double start = 100;  // clock at construction, seconds of uptime
    };

    EngineHarness() : EngineHarness(Options{}) {}
    explicit EngineHarness(Options options);
    ~EngineHarness();

    // Assigns a setting by its store key, as the window would (main thread).
    void set(const std::string& key, const std::string& value);
    void setControl(bool on);

    // Fires every glide tick due up to t (running the queues after each), then sets the clock.
    void advanceTo(double t);
    // One camera frame with these hands at time t (the clock is advanced first).
    void frame(const std::vector<HandSample>& hands, double t,
               std::optional<Image> image = std::nullopt, Size size = {960, 540});
    void frame(const std::optional<HandSample>& hand, double t);
    // Runs the engine, mouse and main queues until all are empty.
    void settle();

    // Log lines containing text.
    std::vector<std::string> logged(const std::string& text) const;

    ManualClock clock;
    ManualQueue engineQueue{clock};
    ManualQueue mainQueue{clock};
    ManualQueue mouseQueue{clock};
    std::shared_ptr<ManualQueue> cameraQueue = std::make_shared<ManualQueue>(clock);
    ManualQueue snapQueue{clock};  // target-assist queries run when the test says
    FakeMotionDevices motionDevices;
    RecordingDesktop desktop;
    TestDisplay display;
    TestUserInput input;
    TestAccessibility accessibility;
    TestCameraAccess cameraAccess;
    RecordingOverlay overlay;
    CountingSounds sounds;
    TestCalibrationWindow calibrationWindow;
    MemorySettingsStore store;
    Mouse mouse{desktop, mouseQueue};
    CameraTracker tracker;
    std::vector<std::string> log;
    bool windowVisible = false;
    std::unique_ptr<Engine> engine;
};

}  // namespace varrelin::test
