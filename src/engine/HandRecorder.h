#pragma once

#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "tracking/HandSample.h"
#include "tracking/Image.h"
#include "tracking/Recording.h"

namespace varrelin {

class Settings;

// The hands the engine saw, so that a user can send what a gesture did: the detector's samples
// of every processed frame with its time and size, never an image. The last minute stays in
// memory; on request every frame is also appended to a file as it comes, flushed line by line so
// a crash keeps what came before.
class HandRecorder {
  public:
    static constexpr double keepSeconds = 60;

    // On the engine queue: one processed frame at frame time t, with touch control on or off.
    void add(double t, const std::vector<HandSample>& hands, Size size, bool control);
    // Any thread: the frames of the last minute, oldest first.
    std::vector<RecordedFrame> recent() const;

    struct Saved {
        size_t frames = 0;
        double seconds = 0;  // from the first frame to the last
    };
    // Writes the header and the last minute to path; fails when nothing was seen yet or the file
    // cannot be written.
    Result<Saved> save(const std::string& path, const RecordingHeader& header) const;
    // From now on every frame goes to path too, after the header.
    Result<void> recordTo(const std::string& path, const RecordingHeader& header);

  private:
    mutable std::mutex lock_;
    std::deque<RecordedFrame> frames_;
    std::unique_ptr<std::ofstream> file_;
};

// The header for a recording made now: the settings and the stored calibration record.
RecordingHeader recordingHeaderOf(const Settings& settings,
                                  const std::optional<std::string>& calibration);

}  // namespace varrelin
