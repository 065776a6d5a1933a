#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/PointerInput.h"
#include "common/Point.h"
#include "mapping/PointerModel.h"

namespace varrelin {

// Dates are stored as seconds since 2001-01-01 00:00:00 UTC, the encoding older records use.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;
// The wall clock now, in that encoding.
double referenceDateNow();

// The pointing calibration that survives a restart: the mapping into the screen plus what we
// learnt about the calibrated hand and the circumstances. Optional fields default to absent.
struct CalibrationData {
    std::vector<double> h;  // homography, 9 numbers in row order
    double errorPx = 0;     // 0 for air trackpad, the centre-check distance for direct pointing
    double date = 0;        // seconds since 2001-01-01 00:00:00 UTC
    int points = 0;         // captured targets (4 or 5)
    std::optional<PointerModel> model;
    std::optional<std::vector<double>> q;
    std::optional<int> chirality;  // -1 left, +1 right, 0 undecided
    std::optional<double> palm;
    std::optional<std::vector<double>> zone;  // x, y, width, height in sample coordinates
    std::optional<std::vector<std::vector<double>>>
        samples;                        // tip x, tip y, dir x, dir y, target x, target y
    std::optional<std::string> anchor;  // "aim": captures are aim points
    std::optional<std::string> kind;    // "trackpad" or "direct"
    std::optional<int> lidAngle;        // degrees at calibration

    // The record's mapping of an input into normalised screen coordinates.
    Point map(const PointerInput& input) const;

    // Whether every parameter list the mapping reads is long enough: h has 9 numbers, and q (when
    // a regression model is named and q is present) has as many as the model needs.
    bool isApplicable() const;

    // Whether every corner of the camera image maps to a finite point within kMaxScreens screens
    // of the screen (normalised coordinates within ±kMaxScreens). No calibration that was made
    // maps otherwise; such a record would throw the pointer off the screen or post no numbers.
    static constexpr double kMaxScreens = 100;
    bool mapsCornersNearTheScreen() const;

    friend bool operator==(const CalibrationData&, const CalibrationData&) = default;
};

// The stored JSON form: keys are the field names, absent fields left out, `model` as its raw
// string, `date` as a number. None when a number is not finite (JSON cannot hold it).
std::optional<std::string> encodeCalibration(const CalibrationData& data);

// Strict reading of stored bytes: `h`, `errorPx`, `date` and `points` required with the right
// types, other keys optional (null reads as absent), unknown keys ignored. Any wrong type, an
// unknown `model`, parameter lists too short to apply, or a mapping that sends a corner of the
// camera image far off the screen (mapsCornersNearTheScreen) make the record unreadable (none).
// Never throws, whatever the bytes.
std::optional<CalibrationData> decodeCalibration(std::string_view bytes);

}  // namespace varrelin
