#pragma once

#include "RunInputs.h"
#include "common/Result.h"
#include "rig/EngineRig.h"

namespace varrelin::replay {

// Feeds the inputs to the booted engine in time order: the video's images or the recording's
// frames, each knock when its time has come, then lets the glide come to rest. Fails on a
// recording line that cannot be read or goes back in time; what came before it has run.
Result<void> play(EngineRig& rig, RunInputs& inputs, const std::string& path);

}  // namespace varrelin::replay
