#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "tracking/HandSample.h"

namespace varrelin {

// One recorded camera frame: the hands the detector found, in sample coordinates.
struct RecordedFrame {
    double t = 0;      // seconds
    double width = 0;  // camera image size in pixels
    double height = 0;
    std::vector<HandSample> hands;
};

// A hand recording is JSON Lines, one frame per line:
//   {"t": 12.345, "size": [960, 540], "hands": [{"chirality": 1,
//     "joints": {"wrist": [x, y, confidence], ...}}]}
// Blank lines are skipped. Reading is strict: anything else is an error naming the line.
class RecordingReader {
  public:
    explicit RecordingReader(std::istream& in) : in_(in) {}

    // The next frame, or none at the end or on an error (see error()).
    std::optional<RecordedFrame> next();
    const std::optional<std::string>& error() const { return error_; }
    int lineNumber() const { return line_; }

  private:
    std::istream& in_;
    int line_ = 0;
    std::optional<std::string> error_;
};

// Parses one line; on failure returns none and sets *problem.
std::optional<RecordedFrame> parseRecordedFrame(const std::string& line, std::string* problem);

// One line of the recording format, without the line feed.
std::string encodeRecordedFrame(const RecordedFrame& frame);

}  // namespace varrelin
