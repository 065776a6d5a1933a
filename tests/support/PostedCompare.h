#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "EngineFakes.h"

namespace varrelin::test {

// Posted events in the form `varrelin-replay run` prints them, without their times:
// {"event": "down", "x": 1.5, "y": 2, "clicks": 1}, {"event": "scroll", "amount": -3}.
using PostedList = std::vector<nlohmann::json>;

// The event lines of a replay's output.
PostedList printedEvents(const std::string& replayOutput);
// The lines of the application's test-mode event log.
PostedList loggedEvents(const std::string& log);
// What a recording desktop received.
PostedList eventsOf(const RecordingDesktop& desktop);

// Empty when `replayed` holds what `posted` holds, in the same order, with the same kinds, click
// counts and amounts and positions within 0.01 point; else where the two part, with the events
// around it. A move or drag the poster's output queue merged into the next one (it is directly
// followed by another move or drag in `replayed`) may be missing from `posted`, but no more
// than one in ten of them.
std::string postedDifference(const PostedList& posted, const PostedList& replayed);

}  // namespace varrelin::test
