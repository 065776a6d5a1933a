/*
 * Turns a felt knock into a left click in two stages. The main thread hands knocks to a running
 * calibration or checks the switches and permission it can see, then queues the rest on the engine
 * queue, where pointer, typing and gesture state decide whether and where to click. The first
 * check that fails ends the knock with its reason. The time the knock was felt travels along, so
 * waiting in the queue does not shift the comparisons made with it.
 */
#include "engine/KnockClick.h"

#include <chrono>

#include "common/Format.h"

namespace varrelin {

KnockClick::KnockClick(KnockCalibration& calibration, MotionFeed& motionFeed,
                       const Settings& settings, const ControlState& control, const Clock& clock,
                       TaskQueue& engineQueue, MainThread& mainThread, const UserInput& userInput,
                       PressTracker& press, const GestureMachine& gesture, Hooks hooks)
    : calibration_(calibration),
      motionFeed_(motionFeed),
      settings_(settings),
      control_(control),
      clock_(clock),
      engineQueue_(engineQueue),
      mainThread_(mainThread),
      userInput_(userInput),
      press_(press),
      gesture_(gesture),
      hooks_(std::move(hooks)) {}

void KnockClick::log(const std::string& line) const {
    if (hooks_.log) hooks_.log(line);
}

void KnockClick::knockDetected(double g) {
    const KnockCalib& phase = calibration_.phase();
    if (phase.is(KnockCalib::Kind::quiet)) return;
    if (phase.is(KnockCalib::Kind::tapping)) {
        calibration_.collectTap(g);
        return;
    }
    // Set before the refusals, so a knock that clicks nothing still counts as the latest one felt.
    motionFeed_.setLastKnock(std::chrono::system_clock::now());
    const double now = clock_.now();

    if (!settings_.knockClick) return ignore(g, "Knock to click is off");
    if (!control_.controlEnabled) return ignore(g, "Touch control is off");
    if (hooks_.calibrationOpen && hooks_.calibrationOpen()) return ignore(g, "calibrating");
    if (!control_.accessibility) return ignore(g, "Varrelin has no Accessibility permission");
    engineQueue_.async([this, now, g] { clickOnEngineQueue(now, g); });
}

void KnockClick::clickOnEngineQueue(double now, double g) {
    if (hooks_.reachedEngine) hooks_.reachedEngine(now, g);
    // Without the hook the pointer counts as last used at -100 s, long before any ordinary engine
    // time.
    const double lastUserPointerT = hooks_.userPointerT ? hooks_.userPointerT() : -100;
    const double keyIdle = userInput_.secondsSinceLastKeyDown();
    // The limit itself still refuses: for a knock at 100.0, pointer use at 98.0 is too recent and
    // 97.9 is not.
    if (!(now - lastUserPointerT > userPointerQuiet)) {
        return ignore(g, "you're using the trackpad/mouse");
    }
    if (!(keyIdle > typingQuiet)) return ignore(g, "you were typing");
    if (!(now - press_.lastSyntheticClickT() > clickGap)) {
        return ignore(g, "a click just happened");
    }

    Point at;
    if (gesture_.state() == GestureState::hover) {
        at = gesture_.cursor();
    } else if (now - gesture_.lastHandT() < handRecent) {
        // Outside hover, a hand seen within handRecent still gives a place, the last stable one:
        // seen at 98.5, a knock at 100.0 clicks there.
        at = gesture_.lastStableCursor();
    } else {
        return ignore(g, "point at the screen first");
    }

    press_.click(at, now);
    // Starts the clickGap for the next knock: after a click at 100.0, one felt at 100.2 is
    // refused.
    press_.noteSyntheticClick(now);

    const std::string note = format("Knock \u2192 click (%.3f g)", g);
    mainThread_.async([this, note] { motionFeed_.setKnockNote(note); });
    log(format("knock %.4f g \u2192 click at %d,%d", g, static_cast<int>(at.x),
               static_cast<int>(at.y)));
}

void KnockClick::ignore(double g, const std::string& reason) {
    const std::string note = format("Knock felt (%.3f g) \u2014 not clicked: ", g) + reason;
    // The note is captured by value because the task runs after this call may have returned.
    mainThread_.async([this, note] { motionFeed_.setKnockNote(note); });
    log(format("knock %.4f g ignored: %s", g, reason.c_str()));
}

}  // namespace varrelin
