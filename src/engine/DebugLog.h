#pragma once

#include <functional>
#include <string>

namespace varrelin::DebugLog {

// The log file: $XDG_STATE_HOME/varrelin/varrelin.log, or ~/.local/state/varrelin/varrelin.log.
std::string location();

// Empties (or creates) the log file and writes "Varrelin started". A folder or file that cannot
// be made leaves logging off, silently.
void start();

// Queues one line "HH:mm:ss.SSS message"; returns at once. Before start() lines are dropped.
void write(const std::string& message);

// Waits until every queued line is written.
void flush();

// Also hands every line to `mirror` (on the log thread), e.g. the replay tool's standard error.
void setMirror(std::function<void(const std::string& line)> mirror);

}  // namespace varrelin::DebugLog
