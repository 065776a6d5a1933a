#pragma once

#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/Point.h"
#include "common/Result.h"
#include "tracking/HandSample.h"

namespace varrelin {

// Limits of what a recording may hold. Times are seconds of uptime: beyond a billion seconds a
// clock stepping at the glide's 1/120 s loses its precision (and at 1e15 it stops moving). A
// camera picture is at most 65536 pixels a side, and no joint of a hand that was seen lies more
// than a hundred pictures outside it.
inline constexpr double kMaxRecordingTime = 1e9;
inline constexpr double kMaxFrameSide = 65536;
inline constexpr double kMaxJointCoordinate = 100;

// One recorded camera frame: the hands the detector found, in sample coordinates.
struct RecordedFrame {
    double t = 0;      // seconds
    double width = 0;  // camera image size in pixels
    double height = 0;
    std::vector<HandSample> hands;
    // Whether touch control was on, in recordings older versions of the application saved; a
    // replay follows it. Newer ones record each switch as a line of its own.
    std::optional<bool> control = std::nullopt;
};

// The main display the engine posted to.
struct RecordedDisplay {
    static constexpr double kMaxSide = 32768;  // points
    Size points;
    double scale = 1;          // device pixels per point, 0.25 to 8
    double doubleClick = 0.4;  // seconds, 0.05 to 5

    friend bool operator==(const RecordedDisplay&, const RecordedDisplay&) = default;
};

using SettingValues = std::vector<std::pair<std::string, std::variant<double, bool>>>;

// What a recording saved by the application says about the state the engine was in at its first
// line: the settings (store key and value), the calibration record (its JSON text), the display,
// touch control, the input permission, whether a calibration was collecting the frames, and the
// user's last own key press and pointer event. Recordings of older versions carry only the
// settings and calibration.
struct RecordingHeader {
    SettingValues settings;
    std::optional<std::string> calibration;
    std::optional<RecordedDisplay> display;
    std::optional<bool> control;
    std::optional<bool> trusted;
    bool calibrating = false;
    std::optional<double> keyDown;
    std::optional<double> pointer;
    // Every glide tick is a line of its own: a replay ticks exactly then, not on a clock of its
    // own.
    bool glideTicks = false;
};

// What else the engine went by while the application recorded, each a line of its own with the
// time (on the engine's clock) the engine met it, in the order it met them:
struct GlideTick {};  // {"t": T, "tick": true}: the glide posted, or could have, now
struct ControlSwitched {
    bool on;  // {"t": T, "control": true}: touch control switched, its clean-up done
};
struct KnockFelt {
    double g;     // {"t": T, "knock": g, "felt": T0}: a knock the motion sensor felt at T0 reached
    double felt;  // the engine's checks now
};
struct CalibrationCollecting {
    bool on;  // {"t": T, "calibrating": true}: a calibration takes the frames from now on
};
struct CalibrationInstalled {
    // {"t": T, "calibration": {...}} or null: the mapping from now on
    std::optional<std::string> record;
};
struct SettingsChanged {
    SettingValues values;  // {"t": T, "settings": {"scrollSpeed": 2}}: only those that changed
};
struct KeyPressed {
    double at;  // {"t": T, "keyDown": T1}: the last key press is from T1 (seen from T on)
};
struct PointerUsed {
    double at;  // {"t": T, "pointer": T1}: the last real pointer event is from T1
};
struct DisplayChanged {
    RecordedDisplay display;  // {"t": T, "display": {...}}
};
struct TrustChanged {
    bool trusted;  // {"t": T, "trusted": false}: the input permission, granted or taken away
};

// One line of a recording after the header.
struct RecordedEvent {
    using What = std::variant<RecordedFrame, GlideTick, ControlSwitched, KnockFelt,
                              CalibrationCollecting, CalibrationInstalled, SettingsChanged,
                              KeyPressed, PointerUsed, DisplayChanged, TrustChanged>;
    double t = 0;
    What what;
};

// A hand recording is JSON Lines, one frame per line:
//   {"t": 12.345, "size": [960, 540], "hands": [{"chirality": 1,
//     "joints": {"wrist": [x, y, confidence], ...}}]}
// optionally after one header line {"recording": {"settings": {...}, "calibration": {...},
// "display": {"points": [w, h], "scale": s, "doubleClick": s}, ...}}. Recordings the application
// saves hold the other lines above between the frames. Blank lines are skipped. Reading is strict:
// anything else, and any time beyond kMaxRecordingTime, is an error naming the line.
class RecordingReader {
  public:
    explicit RecordingReader(std::istream& in) : in_(in) {}

    // The next frame (skipping every other line), none at the end, or why the file is broken
    // there (the message names the line); once failed, every later call fails the same way rather
    // than resuming mid-file.
    Result<std::optional<RecordedFrame>> next();
    // The next line of any kind, likewise.
    Result<std::optional<RecordedEvent>> nextEvent();
    int lineNumber() const { return line_; }
    // The header, once the first line has been read (or the end reached), when there was one.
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
// Parses one line after the header, of any kind.
Result<RecordedEvent> parseRecordedEvent(const std::string& line);

// One line of the recording format, without the line feed.
std::string encodeRecordedFrame(const RecordedFrame& frame);
std::string encodeRecordedEvent(const RecordedEvent& event);

}  // namespace varrelin
