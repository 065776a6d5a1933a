#pragma once

#include <functional>
#include <string>

#include "common/Clock.h"
#include "common/MainThread.h"
#include "common/TaskQueue.h"
#include "engine/ControlState.h"
#include "engine/GestureMachine.h"
#include "engine/KnockCalibration.h"
#include "engine/LogLine.h"
#include "engine/PressTracker.h"
#include "motion/MotionFeed.h"
#include "services/UserInput.h"
#include "settings/Settings.h"

namespace varrelin {

// What a knock does: during knock calibration it is dropped (quiet phase) or collected as a tap;
// otherwise it clicks the left button where the user points, unless one of the refusal reasons
// holds. Every knock that is not dropped leaves a note for the window and a log line.
class KnockClick {
  public:
    static constexpr double userPointerQuiet = 2.0;  // s since the user's own mouse or trackpad
    static constexpr double typingQuiet = 1.0;       // s since the last key press
    static constexpr double clickGap = 0.35;         // s since the last synthetic press
    static constexpr double handRecent = 2.0;        // s since a hand was last seen

    struct Hooks {
        // The time of the latest real pointer event.
        std::function<double()> userPointerT;
        // Main thread: whether a pointer calibration session is open.
        std::function<bool()> calibrationOpen;
        // Engine queue: a knock felt at feltT passed the main thread's checks and meets the
        // engine's now.
        std::function<void(double feltT, double g)> reachedEngine;
        LogLine log;
    };

    KnockClick(KnockCalibration& calibration, MotionFeed& motionFeed, const Settings& settings,
               const ControlState& control, const Clock& clock, TaskQueue& engineQueue,
               MainThread& mainThread, const UserInput& userInput, PressTracker& press,
               const GestureMachine& gesture, Hooks hooks);

    // Main thread, from the motion sensor's knock callback, with the peak deviation in g.
    void knockDetected(double g);
    // On the engine queue: the checks that need the gesture state, then the click, for a knock
    // felt at `now` (also a replay's entry for a recorded knock).
    void clickOnEngineQueue(double now, double g);

  private:
    // Refuses a knock: the note for the window (on the main thread) and the log line. Runs on
    // whichever thread refused.
    void ignore(double g, const std::string& reason);
    void log(const std::string& line) const;

    KnockCalibration& calibration_;
    MotionFeed& motionFeed_;
    const Settings& settings_;
    const ControlState& control_;
    const Clock& clock_;
    TaskQueue& engineQueue_;
    MainThread& mainThread_;
    const UserInput& userInput_;
    PressTracker& press_;
    const GestureMachine& gesture_;
    Hooks hooks_;
};

}  // namespace varrelin
