#pragma once

#include <limits>

#include "RecordedDesk.h"
#include "RunInputs.h"
#include "common/Result.h"
#include "rig/EngineRig.h"

namespace varrelin::replay {

// What the recording's other lines act on besides the engine.
struct PlayTargets {
    ReplayDisplay* display = nullptr;
    ReplayKeyboard* keyboard = nullptr;
};

struct PlayLimits {
    // Lines more than this many seconds after the first one are left unplayed.
    double span = std::numeric_limits<double>::infinity();
};

// Feeds the inputs to the booted engine in time order: the video's images or the recording's
// lines (frames, and for a saved recording every other step the application's engine took, at
// the time it took it), each knock of --knocks when its time has come, then lets the glide come
// to rest. Fails on a line that cannot be read, goes back in time or holds what the engine cannot
// take; what came before it has run. A stop signal ends it before its next step.
Result<void> play(EngineRig& rig, RunInputs& inputs, const std::string& path,
                  const PlayTargets& targets, const PlayLimits& limits = {});

}  // namespace varrelin::replay
