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

// Empty when `posted` is what the poster's output queue can make of the requests `replayed`
// holds in the order they were asked: the same kinds, click counts, amounts and positions within
// 0.01 point, in the same order, but for the moves (and drags and warps) that queue handles. A
// move is posted by the next task that flushes the one waiting move, so it may replace the
// moves asked since that one was asked (merged away, no more than one in ten of the posted
// moves), and it may go out ahead of button events asked before it that were still waiting
// (each button flushes the waiting move first). Nothing goes out later than asked.
std::string postedDifference(const PostedList& posted, const PostedList& replayed);

}  // namespace varrelin::test
