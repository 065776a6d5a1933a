#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "FakeAccessibility.h"
#include "FakeMotion.h"
#include "rig/EngineRig.h"

namespace varrelin::test {

// A whole engine on the headless rig, with a recording desktop, a recorded ring and log and the
// other services as fakes the test can steer, ready to be driven frame by frame. Nothing runs
// until the test says so; target-assist queries wait in snapQueue until the test runs them.
class EngineHarness {
  public:
    struct Options {
        Size screen{1920, 1080};
        bool control = true;  // touch control on after boot
        bool trusted = true;  // accessibility
        CameraAuthorization camera = CameraAuthorization::authorized;
        // Whether asking for the camera grants it, and the status after a refusal.
        bool grantCamera = true;
        CameraAuthorization cameraAfterRefusal = CameraAuthorization::denied;
        double start = 100;  // clock at construction, seconds of uptime
        // advanceTo also fires the main thread's timers (the motion tick, the status line).
        bool mainTimers = false;
        // advanceTo fires the glide's timer; off, the test ticks the glide itself
        // (rig.glideTick), e.g. at the uneven times of a real timer.
        bool glideTimer = true;
    };

    EngineHarness() : EngineHarness(Options{}) {}
    explicit EngineHarness(Options options);

    // Assigns a setting by its store key, as the window would (main thread).
    void set(const std::string& key, const std::string& value);
    void setControl(bool on) { rig.setControl(on); }

    // Fires every timer due up to t (settling after each), then sets the clock.
    void advanceTo(double t) { rig.advanceTo(t); }
    // One camera frame with these hands at time t (the clock is advanced first).
    void frame(const std::vector<HandSample>& hands, double t,
               std::optional<Image> image = std::nullopt, Size size = {960, 540}) {
        rig.frame(hands, t, std::move(image), size);
    }
    void frame(const std::optional<HandSample>& hand, double t);
    // Runs the engine, mouse, main and camera queues until all are empty.
    void settle() { rig.settle(); }

    // Log lines containing text.
    std::vector<std::string> logged(const std::string& text) const;

    FakeMotionDevices motionDevices;
    RecordingDesktop desktop;
    FakeDisplay display;
    FakeUserInput input;
    FakeAccessibility accessibility;
    FakeCameraAccess cameraAccess;
    RecordingOverlay overlay;
    RecordingSounds sounds;
    RecordingCalibrationWindow calibrationWindow;
    std::vector<std::string> log;
    // The desktop's help for refused permissions, as opened ("Privacy_Camera", ...).
    std::vector<std::string> privacyOpened;
    bool windowVisible = false;

  private:
    // Sets the fakes as the options say before the rig exists: the engine reads some of them
    // while it is built.
    bool configure(const Options& options);
    bool configured_;

  public:
    EngineRig rig;
    ManualClock& clock = rig.clock;
    ManualQueue& engineQueue = rig.engineQueue;
    ManualQueue& mainQueue = rig.mainQueue;
    ManualQueue& snapQueue = rig.snapQueue;
    CameraTracker& tracker = rig.tracker;
    std::unique_ptr<Engine>& engine = rig.engine;
};

}  // namespace varrelin::test
