#pragma once

#include <QTimer>
#include <functional>

#include "engine/Engine.h"
#include "shell/EngineBridge.h"

namespace varrelin {

// Keeps the calibration card current: now, whenever the engine's calibration changes, and on each
// tick of `watch` (the record also changes on its own: a solve, a reset). Returns the refresh, for
// the actions that change the calibration.
std::function<void()> followCalibration(EngineBridge& bridge, Engine& engine, QTimer& watch);

// What the window's controls do with the engine: touch control, the camera and accessibility
// requests, calibration (each refreshing the card), knock calibration and saving the hand
// recording.
void connectWindowActions(EngineBridge& bridge, Engine& engine,
                          const std::function<void()>& refreshCalibration);

}  // namespace varrelin
