#pragma once

#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>

#include "common/Clock.h"

namespace varrelin::replay {

// Recording times are shifted onto an uptime-like clock so that no engine interval starts at 0.
constexpr double kClockOffset = 1000;

// Writes the run's output: one JSON object a line, each stamped with the recording's time.
struct Printer {
    using Json = nlohmann::ordered_json;

    const ManualClock& clock;
    bool flushEach = false;  // a live replay is watched while it runs
    void line(const Json& j) const {
        std::cout << j.dump() << '\n';
        if (flushEach) std::cout.flush();
    }
    // A line's start: {"t": the recording's time}.
    Json at() const {
        Json j;
        j["t"] = std::round((clock.now() - kClockOffset) * 1e6) / 1e6;
        return j;
    }
};

}  // namespace varrelin::replay
