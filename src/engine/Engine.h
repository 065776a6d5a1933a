#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/Clock.h"
#include "common/MainThread.h"
#include "common/NewestValue.h"
#include "common/Point.h"
#include "common/TaskQueue.h"
#include "engine/ControlState.h"
#include "engine/ControlSwitch.h"
#include "engine/Dwell.h"
#include "engine/FramePipeline.h"
#include "engine/GestureMachine.h"
#include "engine/Glide.h"
#include "engine/HandRecorder.h"
#include "engine/HandSelector.h"
#include "engine/KnockCalibration.h"
#include "engine/KnockClick.h"
#include "engine/LiveFeed.h"
#include "engine/LogLine.h"
#include "engine/MotionTick.h"
#include "engine/Mouse.h"
#include "engine/PeriodicStatus.h"
#include "engine/PointerSmoother.h"
#include "engine/PressTracker.h"
#include "engine/ScreenSpace.h"
#include "engine/Scroller.h"
#include "engine/TargetAssist.h"
#include "engine/WindowVisibility.h"
#include "mapping/Calibrator.h"
#include "mapping/PointerMapping.h"
#include "mapping/StoredCalibration.h"
#include "motion/MotionDevices.h"
#include "motion/MotionFeed.h"
#include "motion/MotionSensor.h"
#include "services/AccessibilityService.h"
#include "services/CameraAccess.h"
#include "services/DisplayInfo.h"
#include "services/HotKeyService.h"
#include "services/InputMonitor.h"
#include "services/OverlayController.h"
#include "services/Sounds.h"
#include "services/UserInput.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "tracking/CameraTracker.h"

namespace varrelin {

namespace test {
struct EngineInternals;
}

// Everything the engine needs from outside. The application passes the real services; tests
// and the replay pass fakes with manual queues and a manual clock. The referenced objects must
// outlive the engine.
struct EngineServices {
    const Clock& clock;
    TaskQueue& engineQueue;  // "varrelin.engine": frames, gesture steps, glide ticks
    MainThread& mainThread;  // windows and published state
    Mouse& mouse;            // posts on its own "varrelin.input" queue
    const DisplayInfo& display;
    const UserInput& userInput;  // age of the last key press
    AccessibilityService& accessibility;
    SettingsStore& store;
    CameraAccess& cameraAccess;
    CameraTracker& camera;
    OverlayController& overlay;
    // Optional services; absent ones are skipped at boot.
    InputMonitor* inputMonitor = nullptr;
    HotKeyService* hotKey = nullptr;
    // Main thread: whether the main window is on screen. Absent: never visible.
    std::function<bool()> windowVisible;
    // Main thread: opens the desktop's help for a refused permission ("Privacy_Camera", ...).
    std::function<void(const std::string& anchor)> openPrivacy;
    // The diagnostic log. Absent: DebugLog::start / DebugLog::write.
    std::function<void()> startLog;
    std::function<void(const std::string&)> log;
    // The accelerometer and lid sensor. Absent: a machine without them.
    MotionDevices* motionDevices = nullptr;
    // Where target-assist queries run ("varrelin.snap"). Absent: the engine makes that queue.
    TaskQueue* snapQueue = nullptr;
    // For pointer calibration; without both there is no calibration session.
    Sounds* sounds = nullptr;
    CalibrationWindow* calibrationWindow = nullptr;
};

// The one long-lived controller: owns the components and wires them together. Engine state
// belongs to the engine queue; published state (feed, control) changes on the main thread only,
// and the engine queue never waits for the main thread.
class Engine {
    EngineServices services_;  // first: the components below are built from it
    // Callbacks and queued work hold this weakly and do nothing once the engine is gone.
    std::shared_ptr<Engine*> alive_;

  public:
    static constexpr double yieldSeconds = GestureMachine::yieldSeconds;

    explicit Engine(EngineServices services);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The application's single instance, installed once at start-up.
    static Engine* shared();
    static void installShared(std::unique_ptr<Engine> engine);

    // Main thread, once, when the application has finished launching.
    void boot();
    // Main thread, when the application terminates: releases a held button (waits for the
    // engine queue and for the mouse output).
    void shutdown();

    // Main thread: notifications from the windowing layer.
    void windowOcclusionChanged() { controlSwitch_.updateCamera(); }
    void screenParametersChanged();

    // Any thread: a real (ours = false) or synthetic pointer event seen by the input monitors.
    void userPointerEvent(double t, bool ours);
    double userPointerT();

    // Main thread: touch control on or off, and asking for the permissions (the answers come
    // back to the main thread).
    void setControlEnabled(bool on) { controlSwitch_.setControlEnabled(on); }
    void requestCamera() { controlSwitch_.requestCamera(); }
    void requestAccessibility() { controlSwitch_.requestAccessibility(); }

    // Engine queue: hands a new pointer target to the glide; a request for the ring.
    void setGlide(Point p, double t, bool dragging) { glide_.setGlide(p, t, dragging); }
    void setOverlay(Point p, OverlayMode mode, bool visible, double hold);
    // Engine queue: one glide tick at the clock's time.
    void glideTick();

    // Engine queue: whether a calibration collects; its frames then go to the calibrator on the
    // main thread instead of the gesture engine.
    bool calibrating() const { return calibActive_; }

    // Engine queue, for a replay of what the application recorded: a knock that passed the main
    // thread's checks (felt at feltT) reaches the engine's; a calibration starts or stops taking
    // the frames, as the calibrator's session would make it.
    void knockReachedEngine(double feltT, double g) { knock_.clickOnEngineQueue(feltT, g); }
    void calibrationTakesFrames(bool on);

  private:
    bool calibActive_ = false;
    std::function<void(const std::optional<HandSample>& hand, double t, double dt, double aspect)>
        calibrationStep_;
    // Main thread: whether a calibration session is open (keeps the camera and preview on).
    std::function<bool()> calibrationOpen_;

  public:
    // Main thread, from boot on: whether the input monitor hears the user's real input, and
    // whether the hot key is ours. Both failures are logged; the window tells them too.
    bool inputMonitorRunning() const { return inputMonitorRunning_; }
    bool hotKeyRegistered() const { return hotKeyRegistered_; }

    // Main thread: the pointer calibration session, when the services allow one (sounds and a
    // calibration window); without them there is never a session and these do nothing.
    bool canCalibrate() const { return calibrator_ != nullptr; }
    std::optional<CalibSession> calibSession() const;
    void startCalibration(std::optional<CalibMode> mode = std::nullopt);
    void captureCalibrationPoint();
    void cancelCalibration();
    void resetCalibration();
    // Main thread: called after every change of the published session.
    void onCalibrationChanged(std::function<void()> changed) {
        onCalibChanged_ = std::move(changed);
    }
    // The motion sensor's lid angle for the calibration record.
    std::function<std::optional<double>()> lidAngle;

  private:
    std::function<void()> onCalibChanged_;

  public:
    // A line for the diagnostic log.
    void log(const std::string& line) const;
    // log() for a component that logs through a function.
    LogLine logLine() const {
        return [this](const std::string& line) { log(line); };
    }

    // Main thread: the published state the windows show and the settings they change.
    LiveFeed& feed() { return feed_; }
    MotionFeed& motionFeed() { return motionFeed_; }
    ControlState& control() { return control_; }
    Settings& settings() { return settings_; }
    // Main thread: the stored pointer calibration, the record the calibration card shows.
    StoredCalibration& calibration() { return calibration_; }

    // Main thread: from now on every frame's hands go to a file as well (--record); saving
    // writes the recent frames the recorder keeps. Both files start with the settings and the
    // stored calibration.
    Result<void> recordHandsTo(const std::string& path);
    Result<HandRecorder::Saved> saveHandRecording(const std::string& path);

    // Main thread: a knock as the motion sensor hands it over; nothing before boot.
    void knockSensed(double g);

    // Read-only views of the components, for the tests that watch them work.
    const GestureMachine& gesture() const { return gesture_; }
    const PressTracker& press() const { return press_; }
    const Glide& glide() const { return glide_; }
    const Scroller& scroller() const { return scroller_; }
    const PointerSmoother& smoother() const { return smoother_; }
    const FramePipeline& pipeline() const { return pipeline_; }
    const ControlSwitch& controlSwitch() const { return controlSwitch_; }
    const KnockCalibration& knockCalibration() const { return knockCalibration_; }
    const MotionSensor& motion() const { return motion_; }

  private:
    // A test sets up what no caller may (a click a moment ago, the status check run now).
    friend struct test::EngineInternals;

    // Owned components and state, in construction order.
    LiveFeed feed_;
    ControlState control_;
    Settings settings_;
    PointerMapping pointer_;
    ScreenSpace screen_;
    StoredCalibration calibration_;
    WindowVisibility window_;
    ControlSwitch controlSwitch_;
    HandSelector selector_;
    FeedPublisher publisher_;
    PointerSmoother smoother_;
    Glide glide_;
    Dwell dwell_{settings_};
    PressTracker press_;
    Scroller scroller_;
    GestureMachine gesture_;
    // What the engine went by, for a recording the user can send.
    HandRecorder recorder_{HandRecorder::Sources{
        .clock = &services_.clock,
        .settings = &settings_,
        .userInput = &services_.userInput,
        .display = &services_.display,
        .userPointerT = [this] { return userPointerT(); },
        .trusted = [this] { return control_.accessibility.load(); },
    }};
    FramePipeline pipeline_;

    // Motion sensing, knocks, snapping and the periodic checks.
    NoMotionDevices noMotionDevices_;          // when the machine has no motion sensors
    std::unique_ptr<TaskQueue> ownSnapQueue_;  // "varrelin.snap" when none was given
    MotionFeed motionFeed_;
    MotionSensor motion_;
    TargetAssist assist_;
    KnockCalibration knockCalibration_;
    MotionTick motionTick_;
    KnockClick knock_;
    PeriodicStatus status_;

  public:
    // Main thread, from the motion card.
    void startKnockCalibration() { knockCalibration_.start(services_.clock.now()); }
    void cancelKnockCalibration() { knockCalibration_.cancel(); }

  private:
    // Main thread: re-derives both filters' parameters from `smoothing` (and the gain).
    void configureFilters();
    // Engine queue: the screen of the main display and its clamp.
    Point clampToScreen(Point p) const { return screen_.clamp(p); }
    // The main-thread hand-off.
    void ui(std::function<void()> block) { services_.mainThread.async(std::move(block)); }
    // Work queued for later holds the engine through this and does nothing once it is gone.
    std::weak_ptr<Engine*> weakSelf() const { return alive_; }
    Mouse& mouse() { return services_.mouse; }

    void applyOverlay();
    void makeCalibrator();
    // Boot: the motion sensor with its knock callback, then the motion tick and the status check.
    void bootMotion();
    // Main thread: the engine's timing figures for the periodic log line; resets the dropped
    // frame count under the frame lock.
    TimingFigures takeTimingFigures();
    // While a calibration collects, calibrationStep and calibrationOpen lead to it.
    std::unique_ptr<Calibrator> calibrator_;
    bool inputMonitorRunning_ = false;
    bool hotKeyRegistered_ = false;
    long long framesAtLastTiming_ = 0;  // the camera's frame count at the last timing line
    std::unique_ptr<RepeatingTimer> motionTimer_;
    std::unique_ptr<RepeatingTimer> statusTimer_;

    std::mutex inputLock_;
    double lastUserPointerT_ = -100;
    NewestValue<OverlayRequest> overlayNext_;
};

}  // namespace varrelin
