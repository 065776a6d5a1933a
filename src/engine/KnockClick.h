#pragma once

#include <string>

namespace varrelin {

class Engine;

// What a knock does: during knock calibration it is dropped (quiet phase) or collected as a tap;
// otherwise it clicks the left button where the user points, unless one of the refusal reasons
// holds. Every knock that is not dropped leaves a note for the window and a log line.
class KnockClick {
  public:
    static constexpr double userPointerQuiet = 2.0;  // s since the user's own mouse or trackpad
    static constexpr double typingQuiet = 1.0;       // s since the last key press
    static constexpr double clickGap = 0.35;         // s since the last synthetic press
    static constexpr double handRecent = 2.0;        // s since a hand was last seen

    // Main thread, from the motion sensor's knock callback, with the peak deviation in g.
    void knockDetected(Engine& e, double g);

    // Refuses a knock: the note for the window (on the main thread) and the log line. Runs on
    // whichever thread refused.
    static void ignore(Engine& e, double g, const std::string& reason);

  private:
    // Engine queue: the checks that need the gesture state, then the click.
    void clickOnEngineQueue(Engine& e, double now, double g);
};

}  // namespace varrelin
