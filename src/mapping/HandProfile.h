#pragma once

#include <optional>
#include <vector>

#include "mapping/CalibSession.h"

namespace varrelin {

// The calibrated hand: which side, how large, where its fingertip was held.
struct HandProfile {
    int chirality = 0;           // -1, +1, or 0 when undecided
    std::optional<double> palm;  // median palm size, none without palm readings
    std::vector<double> zone;    // x, y, width, height of the captured positions
};

// The profile of a finished session (at least one captured point).
HandProfile handProfile(const CalibSession& session);

}  // namespace varrelin
