/*
 * Connects the camera, gesture, pointer, calibration and motion components into one controller and
 * carries work between its threads. The constructor links the components through hooks and loads
 * the stored settings; boot then attaches the camera callbacks, timers, input monitor and hot key,
 * so it has to come after construction and run once. Frames enter through the pipeline and go to
 * the gestures or, while calibActive_ is set, to the calibrator on the main thread. Glide ticks on
 * the engine queue turn the current target into mouse output and ring requests. Deferred work
 * holds a weak copy of alive_, which the destructor resets first.
 */
#include "engine/Engine.h"

#include "common/DebugLog.h"
#include "common/Format.h"
#include "common/Math.h"
#include "common/SerialQueue.h"

namespace varrelin {

namespace {
// The function-local static is built on first use, so the slot exists however early shared() or
// installShared() is called.
std::unique_ptr<Engine>& sharedSlot() {
    static std::unique_ptr<Engine> engine;
    return engine;
}

// Our repeating timers fire once at once; the motion tick and the status check first run one
// interval after boot.
TaskQueue::Task afterFirstInterval(TaskQueue::Task task) {
    return [task = std::move(task), armed = false]() mutable {
        if (!armed) {
            armed = true;
            return;
        }
        task();
    };
}
}  // namespace

// Null until installShared has run. The slot keeps ownership, so callers must not delete the
// pointer or keep it past a later install.
Engine* Engine::shared() {
    return sharedSlot().get();
}

// Installing over an existing engine destroys that one; installing null leaves shared() returning
// null.
void Engine::installShared(std::unique_ptr<Engine> engine) {
    sharedSlot() = std::move(engine);
}

// Members are built in the header's declaration order, not the order of this list; dwell_ and
// recorder_ are missing here because the header initialises them. Several hooks reach members that
// are built later, such as recorder_ and assist_, so a component may store its hooks but must not
// call those from its own constructor.
Engine::Engine(EngineServices services)
    : services_(std::move(services)),
      alive_(std::make_shared<Engine*>(this)),
      settings_(services_.store),
      pointer_(services_.display),
      screen_(services_.display, pointer_),
      calibration_(
          services_.store, services_.engineQueue, pointer_, [this] { configureFilters(); }, {},
          [this](const std::optional<CalibrationData>& record) {
              // A removed calibration arrives as an empty record and is noted as such, so a
              // recording also shows when the mapping stopped applying.
              recorder_.calibrationInstalled(services_.clock.now(),
                                             record ? encodeCalibration(*record) : std::nullopt);
          }),
      window_([this] { return services_.windowVisible ? services_.windowVisible() : false; }),
      controlSwitch_(
          control_, services_.camera, services_.cameraAccess, services_.accessibility,
          services_.overlay, window_, services_.mainThread, alive_,
          ControlSwitch::Hooks{
              .controlSwitched =
                  [this](bool on) {
                      // engineControl and the gesture state belong to the engine queue, so the
                      // switch is handed over rather than written here. The time is read when the
                      // task runs, which gives the recorder and the gesture machine the same
                      // moment, and engineControl already has its new value when the gesture
                      // machine is told.
                      services_.engineQueue.async([weak = weakSelf(), on] {
                          if (auto e = weak.lock()) {
                              const double now = (*e)->services_.clock.now();
                              (*e)->recorder_.controlSwitched(now, on);
                              (*e)->control_.engineControl = on;
                              (*e)->gesture_.controlSwitched(on, now);
                          }
                      });
                  },
              .calibrationOpen = [this] { return calibrationOpen_ && calibrationOpen_(); },
              .openPrivacy =
                  [this](const std::string& anchor) {
                      if (services_.openPrivacy) services_.openPrivacy(anchor);
                  },
              .log = logLine(),
          }),
      publisher_(services_.mainThread, feed_),
      press_(settings_, control_, screen_, services_.display, smoother_, glide_, services_.mouse,
             services_.mainThread, services_.overlay, logLine()),
      scroller_(settings_, control_, glide_, services_.mouse, logLine()),
      gesture_(settings_, control_, pointer_, screen_, services_.userInput, smoother_, press_,
               scroller_, glide_, dwell_, publisher_,
               GestureMachine::Hooks{
                   .userPointerT = [this] { return userPointerT(); },
                   .setOverlay = [this](Point p, OverlayMode mode, bool visible,
                                        double hold) { setOverlay(p, mode, visible, hold); },
                   .assistAdjust = [this](Point p, double speed,
                                          double t) { return assist_.adjust(p, speed, t); },
                   .assistReset = [this] { assist_.reset(); },
                   .log = logLine(),
               }),
      pipeline_(services_.clock, services_.engineQueue, services_.mainThread, services_.camera,
                services_.userInput, pointer_, selector_, recorder_, gesture_, publisher_, feed_,
                alive_,
                FramePipeline::Hooks{
                    .userPointerT = [this] { return userPointerT(); },
                    .calibrating = [this] { return calibActive_; },
                    .calibrationFrame =
                        [this](const std::optional<HandSample>& hand, double t, double dt,
                               double aspect) {
                            // Runs before the hand-off, so without a calibrator no frame is queued
                            // to the main thread. The sample is captured by value because the
                            // caller's reference may be gone by the time the main thread gets to
                            // it.
                            if (!calibrationStep_) return;
                            ui([weak = weakSelf(), hand, t, dt, aspect] {
                                auto e = weak.lock();
                                if (e && (*e)->calibrationStep_)
                                    (*e)->calibrationStep_(hand, t, dt, aspect);
                            });
                        },
                }),
      ownSnapQueue_(services_.snapQueue ? nullptr : std::make_unique<SerialQueue>("varrelin.snap")),
      motion_(services_.motionDevices ? *services_.motionDevices : noMotionDevices_,
              services_.mainThread, services_.clock),
      assist_(services_.accessibility, services_.snapQueue ? *services_.snapQueue : *ownSnapQueue_),
      knockCalibration_(motion_, motionFeed_, settings_, services_.mainThread),
      motionTick_(motion_, motionFeed_, knockCalibration_, settings_, services_.clock, window_,
                  MotionTick::Hooks{
                      [this] { return takeTimingFigures(); },
                      logLine(),
                  }),
      knock_(knockCalibration_, motionFeed_, settings_, control_, services_.clock,
             services_.engineQueue, services_.mainThread, services_.userInput, press_, gesture_,
             KnockClick::Hooks{
                 .userPointerT = [this] { return userPointerT(); },
                 .calibrationOpen = [this] { return calibrationOpen_ && calibrationOpen_(); },
                 .reachedEngine =
                     [this](double feltT, double g) {
                         // The recorder takes the time of arrival first and the time the knock was
                         // felt last, the reverse of the hook's order. A knock felt at 10.00 that
                         // arrives at 10.02 is noted at 10.02 with 10.00 beside it.
                         recorder_.knock(services_.clock.now(), g, feltT);
                     },
                 .log = logLine(),
             }),
      status_(control_, controlSwitch_, calibration_, motion_, services_.accessibility,
              services_.cameraAccess, logLine()) {
    publisher_.bindOwner(alive_);
    control_.cameraStatus = services_.cameraAccess.status();
    control_.accessibility = services_.accessibility.isTrusted();
    // Loading comes before the change callbacks are set, so loaded values do not reach the
    // components through them. Each is passed on separately: tracking quality just below,
    // smoothing by configureFilters in boot, the knock threshold in bootMotion. A new setting with
    // a callback needs the same first push.
    settings_.load();
    settings_.onSmoothingChanged = [this] { configureFilters(); };
    settings_.onKnockThresholdChanged = [this](double v) {
        knockCalibration_.knockThresholdChanged(v);
    };
    // The setting's choices are in TrackingQuality's order.
    const auto applyQuality = [this] {
        services_.camera.setQuality(static_cast<TrackingQuality>(settings_.trackingQuality.get()));
    };
    settings_.onTrackingQualityChanged = applyQuality;
    applyQuality();
    // Widens the sensor's whole number to double and keeps a missing reading empty, so no angle is
    // never mistaken for an angle of 0.
    lidAngle = [this]() -> std::optional<double> {
        const std::optional<int> a = motion_.lidAngle();
        return a ? std::optional<double>(*a) : std::nullopt;
    };
    selector_.onIgnoredChanged = [this](int n) { publisher_.sendIgnored(n); };
    calibration_.load();
    if (services_.sounds && services_.calibrationWindow) makeCalibrator();
}

void Engine::makeCalibrator() {
    Calibrator::Hooks hooks;
    hooks.enterOnEngine = [this] { calibrationTakesFrames(true); };
    hooks.leaveOnEngine = [this] { calibrationTakesFrames(false); };
    hooks.hideRing = [this] { services_.overlay.update({0, 0}, OverlayMode::hover, false, 0); };
    hooks.previewsOn = [this] {
        // Set before updateCamera, so the camera is brought up to date with previews already
        // wanted.
        services_.camera.previewEnabled = true;
        controlSwitch_.updateCamera();
    };
    hooks.cameraAuthorized = [this] {
        return control_.cameraStatus == CameraAuthorization::authorized;
    };
    hooks.requestCamera = [this] { controlSwitch_.requestCamera(); };
    // Looks up the public lidAngle member at each call, so a function assigned to it after
    // construction is used, and an emptied one counts as no reading.
    hooks.lidAngle = [this]() -> std::optional<double> {
        return lidAngle ? lidAngle() : std::nullopt;
    };
    hooks.pinchSensitivity = [this] { return settings_.pinchSensitivity.get(); };
    hooks.published = [this](const std::optional<CalibSession>&) {
        if (onCalibChanged_) onCalibChanged_();
    };
    hooks.log = logLine();
    calibrator_ = std::make_unique<Calibrator>(
        services_.mainThread, services_.engineQueue, services_.clock, services_.display,
        *services_.sounds, *services_.calibrationWindow, calibration_, std::move(hooks));
    // Both functions use calibrator_ without a null check, which holds because they are set only
    // here, right after it is created. Elsewhere an empty function stands for no calibration
    // support.
    calibrationStep_ = [this](const std::optional<HandSample>& hand, double t, double dt,
                              double aspect) { calibrator_->step(hand, t, dt, aspect); };
    calibrationOpen_ = [this] { return calibrator_->calib().has_value(); };
}

// The recorder is told before anything changes, so a replay can make the same switch at the same
// point among its events.
void Engine::calibrationTakesFrames(bool on) {
    recorder_.calibrating(services_.clock.now(), on);
    if (on) {
        // A calibration takes the frames: let go of the button and the pointer first.
        gesture_.handOverToCalibration();
        // Set only after the hand-over: from here the pipeline's calibrating hook answers true.
        calibActive_ = true;
    } else {
        calibActive_ = false;
        smoother_.restartHover();
    }
}

std::optional<CalibSession> Engine::calibSession() const {
    return calibrator_ ? calibrator_->calib() : std::nullopt;
}

void Engine::startCalibration(std::optional<CalibMode> mode) {
    if (calibrator_) calibrator_->startCalibration(mode);
}

void Engine::captureCalibrationPoint() {
    if (calibrator_) calibrator_->captureCalibrationPoint();
}

void Engine::cancelCalibration() {
    if (calibrator_) calibrator_->cancelCalibration();
}

void Engine::resetCalibration() {
    if (calibrator_) calibrator_->resetCalibration();
}

Result<void> Engine::recordHandsTo(const std::string& path) {
    return recorder_.recordTo(path);
}

Result<HandRecorder::Saved> Engine::saveHandRecording(const std::string& path) {
    return recorder_.save(path);
}

// alive_ is declared near the top of the class, so left to member destruction it would outlast
// nearly all the components. Resetting it here makes later lock() calls fail before any of them is
// torn down.
Engine::~Engine() {
    // Timer and camera callbacks check this before touching the engine.
    alive_.reset();
    calibrator_.reset();
    glide_.detachTimer();
}

void Engine::log(const std::string& line) const {
    if (services_.log) {
        services_.log(line);
    } else {
        DebugLog::write(line);
    }
}

void Engine::boot() {
    std::weak_ptr<Engine*> weak = alive_;
    // The constructor only loaded the stored calibration; this passes it on before the camera
    // callbacks are attached.
    calibration_.handToEngine();
    if (services_.startLog) {
        services_.startLog();
    } else {
        DebugLog::start();
    }
    log(format("accessibility=%s camera=%d", control_.accessibility ? "true" : "false",
               static_cast<int>(control_.cameraStatus)));
    configureFilters();

    services_.camera.log = [weak](const std::string& line) {
        if (auto e = weak.lock()) (*e)->log(line);
    };
    services_.camera.onFrame = [weak](const std::vector<HandSample>& hands,
                                      const std::optional<Image>& preview, Size size) {
        if (auto e = weak.lock()) (*e)->pipeline_.frameArrived(hands, preview, size);
    };

    // A period of 1/120 s, about 8.3 ms. The timer belongs to the engine queue, so ticks take
    // turns with frames and gesture steps and need no lock for the state they share.
    glide_.attachTimer(services_.engineQueue.makeTimer(1.0 / 120.0, [weak] {
        if (auto e = weak.lock()) (*e)->glideTick();
    }));

    if (services_.inputMonitor) {
        inputMonitorRunning_ = services_.inputMonitor->start([weak](double t, bool ours) {
            if (auto e = weak.lock()) (*e)->userPointerEvent(t, ours);
        });
        // hearsInput is asked only if the start succeeded. A monitor that starts but hears no
        // device counts as not running, because the pause for the user's own input depends on its
        // events.
        inputMonitorRunning_ = inputMonitorRunning_ && services_.inputMonitor->hearsInput();
        if (!inputMonitorRunning_)
            log("input monitor: no readable keyboard or mouse; hand control will not pause while "
                "you type or use the mouse");
    }

    // An empty message means the camera has recovered: it is logged differently, and storing it
    // clears the earlier error. The state is changed on the main thread, where the published state
    // belongs.
    services_.camera.onError = [weak, &main = services_.mainThread](const std::string& message) {
        main.async([weak, message] {
            if (auto e = weak.lock()) {
                (*e)->log(message.empty() ? "camera: delivering frames again"
                                          : "camera: " + message);
                (*e)->control_.cameraError = message;
                (*e)->control_.changed(ControlState::Property::cameraError);
            }
        });
    };

    // Uses the status read in the constructor. The camera's callbacks are already in place here,
    // so the first frame or error finds its receiver.
    switch (control_.cameraStatus) {
        case CameraAuthorization::notDetermined:
            controlSwitch_.requestCamera();
            break;
        case CameraAuthorization::authorized:
            controlSwitch_.updateCamera();
            break;
        case CameraAuthorization::restricted:
        case CameraAuthorization::denied:
            feed_.setGesture("Camera access needed");
            break;
    }

    bootMotion();

    if (services_.hotKey) {
        hotKeyRegistered_ = services_.hotKey->registerHotKey([weak] {
            if (auto e = weak.lock()) (*e)->setControlEnabled(!(*e)->control_.controlEnabled);
        });
        if (!hotKeyRegistered_)
            log("hot key Ctrl+Alt+T could not be registered (another program holds it); use the "
                "switch in the window or the tray menu");
    }
}

void Engine::bootMotion() {
    std::weak_ptr<Engine*> weak = alive_;
    // Threshold and callback are set before start, so the first knock is judged by the user's
    // setting and has somewhere to go.
    motion_.setThreshold(settings_.knockThreshold);
    motion_.onKnock = [weak](double g) {
        if (auto e = weak.lock()) (*e)->knock_.knockDetected(g);
    };
    motion_.start();

    auto& main = services_.mainThread;
    motionTimer_ = main.makeTimer(MotionTick::interval, afterFirstInterval([weak] {
                                      if (auto e = weak.lock()) (*e)->motionTick_.tick();
                                  }));
    motionTimer_->resume();
    statusTimer_ = main.makeTimer(PeriodicStatus::interval, afterFirstInterval([weak] {
                                      if (auto e = weak.lock()) (*e)->status_.slowTick();
                                  }));
    statusTimer_->resume();
}

void Engine::knockSensed(double g) {
    if (motion_.onKnock) motion_.onKnock(g);
}

// Each call closes a measuring period: it takes the dropped-frame count and moves the frame mark,
// so a second caller would cut short the figures of the periodic log line.
TimingFigures Engine::takeTimingFigures() {
    TimingFigures f;
    f.droppedFrames = pipeline_.takeDroppedFrames();
    // The rate of the frames since the last line: none came (camera off or silent), none
    // counted, rather than the last rate seen.
    const long long frames = services_.camera.frameIndex;
    // With the mark at 300, a count still at 300 reports 0, while 450 reports the pipeline's rate.
    f.fps = frames != framesAtLastTiming_ ? pipeline_.fps() : 0;
    framesAtLastTiming_ = frames;
    f.visionMs = services_.camera.visionMs;
    f.queueMs = pipeline_.queueMs();
    f.handleMs = pipeline_.handleMs();
    f.accessibility = control_.accessibility;
    f.jitterPx = smoother_.jitterPx();
    f.leashRadius = smoother_.leashRadius();
    f.mapGain = pointer_.mapGain;
    return f;
}

void Engine::shutdown() {
    // Waits for the engine queue, so it must not be called from that queue, and work there must
    // not wait for the main thread, or neither would finish. It comes before the wait on the mouse
    // queue, so that the second wait covers the release just posted.
    services_.engineQueue.sync([this] { press_.releaseButton(gesture_.cursor(), 1); });
    // The release must reach the desktop before the process ends.
    mouse().queue().sync([] {});
}

void Engine::screenParametersChanged() {
    services_.overlay.screenChanged();
}

void Engine::userPointerEvent(double t, bool ours) {
    // The engine's own moves come back through the monitor; counting them as the user's would make
    // hand control yield to itself.
    if (ours) return;
    std::lock_guard guard(inputLock_);
    // Keeps the latest time even when events arrive out of order: after 12.40, an event stamped
    // 12.38 changes nothing.
    lastUserPointerT_ = std::max(lastUserPointerT_, t);
}

double Engine::userPointerT() {
    std::lock_guard guard(inputLock_);
    return lastUserPointerT_;
}

void Engine::configureFilters() {
    // Smoothing is read here and travels by value, while mapGain is read inside the task, so the
    // filters get the gain in force when the engine queue reaches it.
    const double s = settings_.smoothing;
    std::weak_ptr<Engine*> weak = alive_;
    services_.engineQueue.async([weak, s] {
        if (auto e = weak.lock()) (*e)->smoother_.configure(s, (*e)->pointer_.mapGain);
    });
}

void Engine::setOverlay(Point p, OverlayMode mode, bool visible, double hold) {
    // When put returns false no task is queued, so there need not be one per request. applyOverlay
    // draws what take finds when it runs, which may be newer than the request that queued it.
    if (!overlayNext_.put(OverlayRequest{p, mode, visible, hold})) return;
    std::weak_ptr<Engine*> weak = alive_;
    ui([weak] {
        if (auto e = weak.lock()) (*e)->applyOverlay();
    });
}

void Engine::applyOverlay() {
    const std::optional<OverlayRequest> r = overlayNext_.take();
    // An empty take leaves the ring as it is.
    if (r) services_.overlay.update(r->p, r->mode, r->visible, r->hold);
}

void Engine::glideTick() {
    // One reading of the clock serves the recorder, the glide and the dwell arc, so all three
    // agree on the time of this tick.
    const double now = services_.clock.now();
    recorder_.tick(now);
    const auto post =
        glide_.tick(now, userPointerT(), [this](Point p) { return clampToScreen(p); });
    if (!post) return;
    const bool on = control_.engineControl;
    // Sent even with control off, as a hidden ring, so that a ring still showing goes away. The
    // arc is the dwell's progress: with a dwell of 0.8 s the lead-in is 0.15 s, so 0.475 s after
    // the start it is 0.325 / 0.65, or half full.
    setOverlay(post->p, post->mode, on && settings_.showRing, dwell_.progress(now));
    // From here on the real pointer is moved, which only happens while control is on.
    if (!on) return;
    if (post->dragging) {
        // A drag whose button was never pressed (control off at the press) moves nothing.
        if (press_.buttonDown()) mouse().drag(post->p);
    } else {
        mouse().move(post->p, control_.accessibility);
    }
}

}  // namespace varrelin
