/*
 * Keeps the calibration in memory, in the settings store and in the engine's mapping in agreement.
 * Both set() and a load() that finds bytes go through changed(), which saves first, then queues a
 * copy for the engine, then re-configures the filters. Observers are told before any of that, once
 * the new record can already be read.
 */
#include "mapping/StoredCalibration.h"

namespace varrelin {

StoredCalibration::StoredCalibration(
    SettingsStore& store, TaskQueue& engineQueue, PointerMapping& engineMapping,
    std::function<void()> configureFilters, std::function<void()> published,
    std::function<void(const std::optional<CalibrationData>&)> installing)
    : store_(store),
      engineQueue_(engineQueue),
      engineMapping_(engineMapping),
      configureFilters_(std::move(configureFilters)),
      published_(std::move(published)),
      installing_(std::move(installing)) {}

void StoredCalibration::set(std::optional<CalibrationData> record) {
    calibration_ = std::move(record);
    if (published_) published_();
    changed();
}

void StoredCalibration::saveCalibration() {
    if (!calibration_) {
        store_.remove(kKey);
        return;
    }
    if (const auto bytes = encodeCalibration(*calibration_)) {
        store_.setData(kKey, *bytes);
    } else {
        // No stale record may outlive a change we could not write.
        store_.remove(kKey);
    }
}

void StoredCalibration::load() {
    const auto bytes = store_.getData(kKey);
    if (!bytes) {
        // A number or text under the key is no record either; it would sit there forever.
        store_.remove(kKey);
        // Leaves without set(), so observers, engine and filters hear nothing.
        return;
    }
    set(decodeCalibration(*bytes));
}

void StoredCalibration::handToEngine() {
    // The record is copied into the task, so a later set() cannot change it under the engine
    // queue. The mapping and the callback are captured by reference and must outlive every queued
    // task.
    engineQueue_.async([&m = engineMapping_, &installing = installing_, copy = calibration_] {
        if (installing) installing(copy);
        m.install(copy);
    });
}

void StoredCalibration::changed() {
    saveCalibration();
    handToEngine();
    if (configureFilters_) configureFilters_();
}

}  // namespace varrelin
