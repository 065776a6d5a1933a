#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace varrelin::replay {

// A knock as the motion sensor reports it: when (seconds on the recording's clock) and its peak
// deviation in g.
struct KnockEvent {
    double t = 0;
    double g = 0;
};

struct KnockList {
    std::vector<KnockEvent> knocks;
    std::optional<std::string> error;  // "line N: ..." for the first bad line
};

// Reads JSON Lines of {"t": seconds, "g": peak}; blank lines are skipped. Times must be finite and
// never go back; peaks finite and not negative.
KnockList readKnocks(std::istream& in);

}  // namespace varrelin::replay
