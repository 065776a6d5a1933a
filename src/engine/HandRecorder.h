#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Result.h"
#include "services/DisplayInfo.h"
#include "services/UserInput.h"
#include "tracking/HandSample.h"
#include "tracking/Image.h"
#include "tracking/Recording.h"

namespace varrelin {

class Settings;

// What the engine went by, so that a user can send what a gesture did and a replay posts what the
// application posted: the detector's samples of every processed frame with its time and size
// (never an image), and every other step of the engine queue that can change what is posted (glide
// ticks, knocks, control switches, calibrations), each with the engine's time. Before each line
// it notes what changed behind the engine queue's back since the last one: settings, the user's
// last key press and pointer event, the display, the input permission. The last minute stays in
// memory; on request every line is also appended to a file as it comes, flushed line by line so a
// crash keeps what came before.
class HandRecorder {
  public:
    static constexpr double keepSeconds = 60;

    // Where the recorder looks for what changes behind the engine queue's back. Absent ones are
    // not recorded.
    struct Sources {
        const Clock* clock = nullptr;
        const Settings* settings = nullptr;
        const UserInput* userInput = nullptr;
        const DisplayInfo* display = nullptr;
        std::function<double()> userPointerT;
        std::function<bool()> trusted;  // the input permission as the engine queue sees it
    };

    HandRecorder() = default;
    explicit HandRecorder(Sources sources) : sources_(std::move(sources)) {}

    // On the engine queue, at the engine's time t, before the step runs: one processed frame;
    // a glide tick; the clean-up of a control switch; a knock that passed the main thread's checks
    // (felt then); a calibration starting or ending to take the frames; a new mapping installed.
    void add(double t, const std::vector<HandSample>& hands, Size size);
    void tick(double t);
    void controlSwitched(double t, bool on);
    void knock(double t, double g, double felt);
    void calibrating(double t, bool on);
    void calibrationInstalled(double t, const std::optional<std::string>& record);

    // Any thread: the frames of the last minute, oldest first; every line of it.
    std::vector<RecordedFrame> recent() const;
    std::vector<RecordedEvent> recentEvents() const;

    struct Saved {
        size_t frames = 0;
        double seconds = 0;  // from the first frame to the last
    };
    // Writes the last minute to path, after a header with the state the engine was in at its
    // first line; fails when no frame was seen yet or the file cannot be written.
    Result<Saved> save(const std::string& path) const;
    // From now on every line goes to path too, after a header with the state now.
    Result<void> recordTo(const std::string& path);

  private:
    // With lock_ held: the lines for what changed behind the engine queue's back, then `what`.
    void note(double t, RecordedEvent::What what);
    void catchUp(double t);
    void append(RecordedEvent event);

    Sources sources_;
    mutable std::mutex lock_;
    std::deque<RecordedEvent> events_;
    // The state at the first kept line, and after the last one.
    RecordingHeader base_;
    RecordingHeader live_;
    bool started_ = false;
    std::uint64_t settingsSeen_ = 0;
    std::unique_ptr<std::ofstream> file_;
};

// The state a recording starts in, before the engine has been told anything: the engine's own
// start (control off, no calibration collecting).
RecordingHeader initialRecordingState();

}  // namespace varrelin
