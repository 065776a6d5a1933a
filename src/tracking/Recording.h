#pragma once

#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/Result.h"
#include "tracking/HandSample.h"

namespace varrelin {

// One recorded camera frame: the hands the detector found, in sample coordinates.
struct RecordedFrame {
    double t = 0;      // seconds
    double width = 0;  // camera image size in pixels
    double height = 0;
    std::vector<HandSample> hands;
    // Whether touch control was on, in recordings the application saves; a replay follows it.
    std::optional<bool> control = std::nullopt;
};

// What a recording saved by the application says about how it was made: the settings in force
// (store key and value) and the calibration record (its JSON text), so a replay can use both.
struct RecordingHeader {
    std::vector<std::pair<std::string, std::variant<double, bool>>> settings;
    std::optional<std::string> calibration;
};

// A hand recording is JSON Lines, one frame per line:
//   {"t": 12.345, "size": [960, 540], "hands": [{"chirality": 1,
//     "joints": {"wrist": [x, y, confidence], ...}}]}
// (saved recordings add "control": true|false), optionally after one header line {"recording":
// {"settings": {...}, "calibration": {...}}}. Blank lines are skipped. Reading is strict: anything
// else is an error naming the line.
class RecordingReader {
  public:
    explicit RecordingReader(std::istream& in) : in_(in) {}

    // The next frame, none at the end, or why the file is broken there (the message names the
    // line); once failed, every later call fails the same way rather than resuming mid-file.
    Result<std::optional<RecordedFrame>> next();
    int lineNumber() const { return line_; }
    // The header, once the first frame has been read (or the end reached), when there was one.
    const std::optional<RecordingHeader>& header() const { return header_; }

  private:
    Failure fail(const std::string& problem);

    std::istream& in_;
    int line_ = 0;
    bool first_ = true;
    std::optional<Failure> failed_;
    std::optional<RecordingHeader> header_;
};

// The reader's remaining frames, or why the file is broken.
Result<std::vector<RecordedFrame>> readRecordedFrames(RecordingReader& reader);

// The header line, without the line feed.
std::string encodeRecordingHeader(const RecordingHeader& header);
// Parses a header line: none when the line is no header, a failure when it is a broken one.
Result<std::optional<RecordingHeader>> parseRecordingHeader(const std::string& line);

// Parses one frame line, or says what is wrong with it.
Result<RecordedFrame> parseRecordedFrame(const std::string& line);

// One line of the recording format, without the line feed.
std::string encodeRecordedFrame(const RecordedFrame& frame);

}  // namespace varrelin
