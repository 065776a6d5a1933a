#pragma once

#include <istream>
#include <string>
#include <vector>

#include "common/Result.h"

namespace varrelin::replay {

// A knock as the motion sensor reports it: when (seconds on the recording's clock) and its peak
// deviation in g.
struct KnockEvent {
    double t = 0;
    double g = 0;
};

// Reads JSON Lines of {"t": seconds, "g": peak}; blank lines are skipped. Times must be finite and
// never go back; peaks finite and not negative. Fails with "line N: ..." for the first bad line.
Result<std::vector<KnockEvent>> readKnocks(std::istream& in);

}  // namespace varrelin::replay
