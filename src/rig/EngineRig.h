#pragma once

// The whole engine without the application: manual queues on a manual clock, the mouse and the
// camera hand-off, and the loop that fires the engine's timers up to a time and runs everything
// they set off. The replay tool, the engine tests and the benchmarks all drive the engine through
// it, so a difference between them is one of the options below and not a second copy of the loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/ManualQueue.h"
#include "engine/Engine.h"
#include "engine/Mouse.h"
#include "rig/HeadlessServices.h"
#include "settings/SettingsStore.h"
#include "tracking/CameraTracker.h"

namespace varrelin {

// What the caller brings; every absent service is replaced by a headless stand-in.
struct RigServices {
    DesktopEvents& desktop;  // where the mouse posts
    // The clock everything runs on, for a caller whose services read it before the rig exists.
    // Absent: the rig's own, at options.start.
    ManualClock* clock = nullptr;
    SettingsStore* store = nullptr;                 // absent: an empty store in memory
    const DisplayInfo* display = nullptr;           // absent: a fixed screen of options.screen
    const UserInput* userInput = nullptr;           // absent: no key was ever pressed
    AccessibilityService* accessibility = nullptr;  // absent: no controls, trusted as told
    CameraAccess* cameraAccess = nullptr;           // absent: the camera may be opened
    OverlayController* overlay = nullptr;           // absent: no ring
    InputMonitor* inputMonitor = nullptr;
    MotionDevices* motionDevices = nullptr;
    Sounds* sounds = nullptr;
    CalibrationWindow* calibrationWindow = nullptr;
    std::function<bool()> windowVisible{};          // absent: the window is never on screen
    std::function<void(const std::string&)> log{};  // absent: log lines are dropped
    // Absent: the desktop's help for a refused permission opens nowhere.
    std::function<void(const std::string& anchor)> openPrivacy{};
    std::unique_ptr<HandPoseDetector> detector{};  // absent: frames arrive as detected hands
};

struct RigOptions {
    double start = 1000;      // the rig's own clock at construction, seconds of uptime
    Size screen{1920, 1080};  // the default display's size
    bool trusted = true;      // the default accessibility's answer
    // Target-assist queries run with the other queues when the rig settles; off, they wait in
    // snapQueue until the caller runs them (a test that looks at a query in flight).
    bool settleSnapping = true;
    // Main-thread timers (the motion tick, the status line) fire in advanceTo as the engine's do.
    bool mainTimers = false;
    // The engine queue's timer (the glide's) fires in advanceTo. Off, the caller ticks the glide
    // itself (a replay of a recording that holds every tick).
    bool engineTimers = true;
    // advanceTo fires timers due up to a nanosecond past t. Off, the clock then stays at the
    // latest of those deadlines; on, it is set back to exactly t, so a test's frame times are the
    // engine's to the last bit.
    bool exactTimes = false;
    // Whether the camera hand-off scales a preview image.
    bool preview = true;
    // Called with the clock's time before each step of advanceTo runs: a live replay waits for
    // the wall clock there.
    std::function<void(double t)> pace{};
    // Called each time the main queue has run while settling: state published to the main
    // thread can be read there.
    std::function<void()> afterMainTasks{};
};

class EngineRig {
  public:
    explicit EngineRig(RigServices services, RigOptions options = {});
    ~EngineRig();
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    // Boots the engine as the application does at launch, then switches touch control on if
    // asked.
    void boot(bool control);
    // Leaves as the application does (releases a held button) and runs what that sets off.
    void shutdown();
    void setControl(bool on);

    // Runs the engine, mouse, main and camera queues (and the snapping queue, if so configured)
    // until all are empty.
    void settle();
    // Fires every timer due up to t in deadline order, settling after each, then sets the clock
    // to t (see exactTimes).
    void advanceTo(double t);
    // One camera frame whose hands were already found, at time t.
    void frame(const std::vector<HandSample>& hands, double t,
               std::optional<Image> image = std::nullopt, Size size = {960, 540});
    // One camera image at time t, through the detector (if the camera's stride picks it).
    void capture(const Image& image, double t);
    // A knock as the motion sensor hands it to the main thread, at time t.
    void knock(double g, double t);
    // One glide tick at time t, as the glide's timer would run it.
    void glideTick(double t);

  private:
    std::unique_ptr<ManualClock> ownClock_;

  public:
    ManualClock& clock;
    ManualQueue engineQueue{clock};
    ManualQueue mainQueue{clock};
    ManualQueue mouseQueue{clock};
    std::shared_ptr<ManualQueue> cameraQueue = std::make_shared<ManualQueue>(clock);
    ManualQueue snapQueue{clock};

  private:
    RigOptions options_;
    MemorySettingsStore ownStore_;
    headless::FixedDisplay fixedDisplay_;
    headless::NoKeyboard noKeyboard_;
    headless::NoControls noControls_;
    headless::CameraAllowed cameraAllowed_;
    headless::NoRing noRing_;

  public:
    SettingsStore& store;
    Mouse mouse;
    CameraTracker tracker;
    std::unique_ptr<Engine> engine;
};

}  // namespace varrelin
