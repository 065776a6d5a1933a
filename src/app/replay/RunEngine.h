#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "RunBackends.h"
#include "RunInputs.h"
#include "RunOptions.h"
#include "common/Result.h"
#include "rig/EngineRig.h"

namespace varrelin::replay {

// The engine on the rig, with the picked desktop services, the display and keyboard of the
// replay, the inputs' calibration (already in `store`) and the inputs' detector. A recording
// that holds the glide's ticks ticks it itself. `afterMainTasks` runs each time the main queue has
// run. `log`: the engine's log lines go to standard error.
std::unique_ptr<EngineRig> buildRig(const RunOptions& options, RunBackends& backends,
                                    RunInputs& inputs, ManualClock& clock, SettingsStore& store,
                                    const DisplayInfo& display, const UserInput& keyboard,
                                    std::function<void()> afterMainTasks, bool log = true);

// A recorded setting's value as Settings::setByKey reads it ("true", "0.35").
std::string settingText(const std::variant<double, bool>& value);

// The recording header's settings (one it does not know is reported and skipped), then the
// command line's --set, which must all be known. `notes`: what was skipped or clamped goes to
// standard error.
Result<void> applySettings(Engine& engine, const RunInputs& inputs, const RunOptions& options,
                           bool notes = true);

}  // namespace varrelin::replay
