#include "engine/KnockClick.h"

#include <chrono>

#include "common/Format.h"
#include "engine/Engine.h"

namespace varrelin {

void KnockClick::knockDetected(Engine& e, double g) {
    const KnockCalib& phase = e.knockCalibration.phase();
    if (phase.is(KnockCalib::Kind::quiet)) return;
    if (phase.is(KnockCalib::Kind::tapping)) {
        e.knockCalibration.collectTap(g);
        return;
    }
    e.motionFeed.setLastKnock(std::chrono::system_clock::now());
    const double now = e.services().clock.now();

    if (!e.settings.knockClick) return ignore(e, g, "Knock to click is off");
    if (!e.control.controlEnabled) return ignore(e, g, "Touch control is off");
    if (e.calibrationOpen && e.calibrationOpen()) return ignore(e, g, "calibrating");
    if (!e.control.accessibility) {
        return ignore(e, g, "Varrelin has no Accessibility permission");
    }
    e.services().engineQueue.async([this, &e, now, g] { clickOnEngineQueue(e, now, g); });
}

void KnockClick::clickOnEngineQueue(Engine& e, double now, double g) {
    const double lastUserPointerT = e.userPointerT();
    const double keyIdle = e.services().userInput.secondsSinceLastKeyDown();
    if (!(now - lastUserPointerT > userPointerQuiet)) {
        return ignore(e, g, "you're using the trackpad/mouse");
    }
    if (!(keyIdle > typingQuiet)) return ignore(e, g, "you were typing");
    if (!(now - e.press.lastSyntheticClickT() > clickGap)) {
        return ignore(e, g, "a click just happened");
    }

    Point at;
    if (e.gesture.state() == GestureState::hover) {
        at = e.gesture.cursor();
    } else if (now - e.gesture.lastHandT() < handRecent) {
        at = e.gesture.lastStableCursor();
    } else {
        return ignore(e, g, "point at the screen first");
    }

    e.press.click(at, now);
    e.press.noteSyntheticClick(now);

    const std::string note = format("Knock \u2192 click (%.3f g)", g);
    e.ui([&e, note] { e.motionFeed.setKnockNote(note); });
    e.log(format("knock %.4f g \u2192 click at %d,%d", g, static_cast<int>(at.x),
                 static_cast<int>(at.y)));
}

void KnockClick::ignore(Engine& e, double g, const std::string& reason) {
    const std::string note = format("Knock felt (%.3f g) \u2014 not clicked: ", g) + reason;
    e.ui([&e, note] { e.motionFeed.setKnockNote(note); });
    e.log(format("knock %.4f g ignored: %s", g, reason.c_str()));
}

}  // namespace varrelin
