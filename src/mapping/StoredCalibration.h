#pragma once

#include <functional>
#include <optional>

#include "common/TaskQueue.h"
#include "mapping/CalibrationData.h"
#include "mapping/PointerMapping.h"
#include "settings/SettingsStore.h"

namespace varrelin {

// The stored calibration (`calibration`), owned by the engine and used on the main thread only.
// Every change is saved under "calibration" and handed as a copy to the engine queue's
// PointerMapping, then the pointer filters are re-configured.
class StoredCalibration {
  public:
    static constexpr const char* kKey = "calibration";

    // engineQueue and engineMapping: where and what the change handling installs the copy into.
    // configureFilters: the engine's filter re-configuration (queues its own work on the engine
    // queue, so it runs after the new gain is in place). published: tells observers (windows)
    // that `calibration` changed. Both may be empty.
    // installing: runs on the engine queue with each copy just before it is installed.
    StoredCalibration(SettingsStore& store, TaskQueue& engineQueue, PointerMapping& engineMapping,
                      std::function<void()> configureFilters = {},
                      std::function<void()> published = {},
                      std::function<void(const std::optional<CalibrationData>&)> installing = {});

    const std::optional<CalibrationData>& calibration() const { return calibration_; }

    // Assigns `calibration` and runs the change handling.
    void set(std::optional<CalibrationData> record);

    // Writes `calibration` to the store: removes the key when there is none or it cannot be
    // encoded.
    void saveCalibration();

    // Construction-time load: decodes the stored bytes (an unreadable record counts as none) and
    // runs the change handling, which removes an unreadable record from the store. Nothing
    // happens when no value is stored.
    void load();

    // Boot's first step: hands the current calibration to the engine queue once more.
    void handToEngine();

  private:
    void changed();

    SettingsStore& store_;
    TaskQueue& engineQueue_;
    PointerMapping& engineMapping_;
    std::function<void()> configureFilters_;
    std::function<void()> published_;
    std::function<void(const std::optional<CalibrationData>&)> installing_;
    std::optional<CalibrationData> calibration_;
};

}  // namespace varrelin
