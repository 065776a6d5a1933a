/*
 * Steps an engine through time by hand. Frames, captured images, knocks and glide ticks take the
 * same path: move the clock to the input's time, firing timers due on the way, then deliver the
 * input, then drain the queues. Booting, shutting down and switching control drain the queues too,
 * but leave the clock where it is.
 */
#include "rig/EngineRig.h"

#include <algorithm>

namespace varrelin {

// Members initialise in declaration order, so the clock is chosen before the queues that are built
// on it, and options.start is read before options is moved away.
EngineRig::EngineRig(RigServices s, RigOptions options)
    : ownClock_(s.clock ? nullptr : std::make_unique<ManualClock>(options.start)),
      clock(s.clock ? *s.clock : *ownClock_),
      options_(std::move(options)),
      fixedDisplay_(options_.screen),
      noControls_(options_.trusted),
      store(s.store ? *s.store : ownStore_),
      mouse(s.desktop, mouseQueue),
      tracker(
          cameraQueue, clock, [] { return std::unique_ptr<FrameSource>(); },
          std::move(s.detector)) {
    tracker.previewEnabled = options_.preview;
    const auto* userInput = s.userInput ? s.userInput : &noKeyboard_;
    engine = std::make_unique<Engine>(EngineServices{
        .clock = clock,
        .engineQueue = engineQueue,
        .mainThread = mainQueue,
        .mouse = mouse,
        .display = s.display ? *s.display : fixedDisplay_,
        .userInput = *userInput,
        .accessibility = s.accessibility ? *s.accessibility : noControls_,
        .store = store,
        .cameraAccess = s.cameraAccess ? *s.cameraAccess : cameraAllowed_,
        .camera = tracker,
        .overlay = s.overlay ? *s.overlay : noRing_,
        .inputMonitor = s.inputMonitor,
        .hotKey = nullptr,
        .windowVisible = s.windowVisible ? std::move(s.windowVisible) : [] { return false; },
        .openPrivacy = std::move(s.openPrivacy),
        .startLog = [] {},
        .log = s.log ? std::move(s.log) : [](const std::string&) {},
        .motionDevices = s.motionDevices,
        .snapQueue = &snapQueue,
        .sounds = s.sounds,
        .calibrationWindow = s.calibrationWindow,
    });
}

EngineRig::~EngineRig() {
    // Tasks still queued may use the engine, so they run while it exists.
    settle();
    engine.reset();
}

void EngineRig::boot(bool control) {
    engine->boot();
    // What booting queued finishes before control is switched on.
    settle();
    if (control) setControl(true);
}

void EngineRig::shutdown() {
    engine->shutdown();
    settle();
}

void EngineRig::setControl(bool on) {
    engine->setControlEnabled(on);
    settle();
}

void EngineRig::settle() {
    // A task may post to a queue already passed in this round, so only a round in which nothing
    // ran ends the loop.
    for (;;) {
        size_t n = engineQueue.runPending();
        n += mouseQueue.runPending();
        n += mainQueue.runPending();
        if (options_.afterMainTasks) options_.afterMainTasks();
        n += cameraQueue->runPending();
        if (options_.settleSnapping) n += snapQueue.runPending();
        if (n == 0) return;
    }
}

void EngineRig::advanceTo(double t) {
    const auto next = [&] {
        // A timer kind that is switched off must not be reported: nothing below would fire it, and
        // the loop would meet the same deadline forever.
        const double e = options_.engineTimers ? engineQueue.nextTimerDeadline() : -1;
        if (!options_.mainTimers) return e;
        const double m = mainQueue.nextTimerDeadline();
        if (e < 0) return m;
        return m < 0 ? e : std::min(e, m);
    };
    // The deadline is looked up afresh each round because a timer, or the work it set off, may arm
    // another one before t.
    for (double d = next(); d >= 0 && d <= t + 1e-9; d = next()) {
        // An overdue timer fires at the present time; the clock does not run back to its deadline.
        clock.set(std::max(d, clock.now()));
        if (options_.pace) options_.pace(clock.now());
        if (options_.engineTimers) engineQueue.runDueTimers();
        if (options_.mainTimers) mainQueue.runDueTimers();
        settle();
    }
    clock.set(options_.exactTimes ? t : std::max(t, clock.now()));
    if (options_.pace) options_.pace(clock.now());
}

void EngineRig::frame(const std::vector<HandSample>& hands, double t, std::optional<Image> image,
                      Size size) {
    advanceTo(t);
    ++tracker.frameIndex;  // as the camera counts what it delivers
    if (tracker.onFrame) tracker.onFrame(hands, image, size);
    settle();
}

void EngineRig::capture(const Image& image, double t) {
    advanceTo(t);
    tracker.captureOutput(image);
    settle();
}

void EngineRig::knock(double g, double t) {
    advanceTo(t);
    engine->knockSensed(g);
    settle();
}

void EngineRig::glideTick(double t) {
    // With engineTimers on, the glide's own timer may already have fired here, and this tick comes
    // on top.
    advanceTo(t);
    engine->glideTick();
    settle();
}

}  // namespace varrelin
