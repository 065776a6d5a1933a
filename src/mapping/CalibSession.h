#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Point.h"

namespace varrelin {

// Air trackpad (four corners of a comfortable area in the air) or direct pointing (aim at four
// corners and the centre of the screen). Stored by its raw value.
enum class CalibMode { trackpad, aim };

std::string_view calibModeRaw(CalibMode mode);
std::optional<CalibMode> calibModeFromRaw(std::string_view raw);

// Where a session stands. Two phases are equal when kind and payload are equal.
struct Phase {
    enum class Kind { collecting, flash, done, failed };
    Kind kind = Kind::collecting;
    double error = 0;     // done: the solve's error in screen points (0 for air trackpad)
    std::string message;  // failed: what the user is told

    static Phase collecting() { return {Kind::collecting, 0, {}}; }
    static Phase flash() { return {Kind::flash, 0, {}}; }
    static Phase done(double error) { return {Kind::done, error, {}}; }
    static Phase failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }

    bool isFinished() const { return kind == Kind::done || kind == Kind::failed; }
    friend bool operator==(const Phase& a, const Phase& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::done) return a.error == b.error;
        if (a.kind == Kind::failed) return a.message == b.message;
        return true;
    }
};

std::string_view phaseName(Phase::Kind kind);

// The calibration in progress, published for the calibration window and the main window.
struct CalibSession {
    CalibMode mode = CalibMode::trackpad;
    std::vector<Point> mapTargets;  // where each capture must land, normalised screen coordinates
    std::string advice;             // shown after a successful solve
    std::vector<Point> targets;    // where the dots are drawn; its length is the number of captures
    int index = 0;                 // current target
    std::vector<Point> captured;   // captured aim points, sample coordinates
    std::vector<double> palms;     // palm size at each capture
    std::vector<Point> dirs;       // index direction at each capture
    std::vector<int> chiralities;  // every non-zero chirality reading of all holds
    std::string hint;
    double progress = 0;  // hold progress 0..1
    Phase phase = Phase::collecting();
    double flashUntil = 0;  // seconds of uptime
    bool handVisible = false;

    // A fresh session with the mode's target tables.
    static CalibSession make(CalibMode mode);

    // The current target's name for the instructions ("top-left corner", "TOP-LEFT", ...).
    std::string corner() const;

    friend bool operator==(const CalibSession&, const CalibSession&) = default;
};

}  // namespace varrelin
