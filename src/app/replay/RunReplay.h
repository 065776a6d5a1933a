#pragma once

#include <istream>

#include "RunLoop.h"
#include "RunOptions.h"

namespace varrelin::replay {

// The whole of `run` after the command line: reads the inputs (from `input` instead of the named
// file when given), builds and boots the engine, plays, and leaves as the application does
// (letting go of a held button) however the replay ends. Prints to standard output; returns the
// exit status: 0, or 2 with the reason on standard error. `quiet`: nothing on standard error at
// all (no log lines, no reasons), for a fuzzer running it over and over.
int runReplay(const RunOptions& options, std::istream* input = nullptr,
              const PlayLimits& limits = {}, bool quiet = false);

}  // namespace varrelin::replay
