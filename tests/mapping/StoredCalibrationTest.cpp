/*
 * Checks that a calibration record stays consistent between the settings store, the
 * StoredCalibration object and the engine's PointerMapping. Setting a record writes it to the
 * store immediately, while the mapping changes only when the engine queue runs. The install has to
 * precede any work the configure callback queues, because that work reads the new gain. Loading
 * takes the same route to the engine, and it deletes a stored value it cannot use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "EngineFakes.h"
#include "common/ManualQueue.h"
#include "mapping/StoredCalibration.h"
#include "settings/SettingsStore.h"

namespace varrelin {
namespace {

// On the 1000 by 1000 display the gain is 1000 * scale, so record(3) is recognizable by 3000.
CalibrationData record(double scale) {
    CalibrationData d;
    d.h = {scale, 0, 0, 0, scale, 0, 0, 0, 1};
    d.date = 788918400;
    d.points = 4;
    d.chirality = -1;
    d.kind = "trackpad";
    return d;
}

// Member order matters: stored refers to the store, queue and mapping, and its callbacks write to
// events, so it is declared last and destroyed first.
struct StoredFixture : ::testing::Test {
    ManualClock clock;
    ManualQueue engine{clock};
    test::FakeDisplay display{{1000, 1000}};
    PointerMapping mapping{display};
    MemorySettingsStore store;
    std::vector<std::string> events;
    // The filters queue their own work on the engine queue; it must see the new gain.
    StoredCalibration stored{
        store, engine, mapping,
        [this] {
            events.push_back("configure");
            engine.async([this] {
                events.push_back("filters see gain " +
                                 std::to_string(static_cast<int>(mapping.mapGain)));
            });
        },
        [this] { events.push_back("published"); }};
};

TEST_F(StoredFixture, NoStoredValueLeavesEverythingAlone) {
    // With no key there is nothing to publish or configure, and loading does not create one.
    stored.load();
    engine.runPending();
    EXPECT_FALSE(stored.calibration());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(store.contains("calibration"));
}

TEST_F(StoredFixture, SetSavesHandsACopyToTheEngineAndThenReconfigures) {
    stored.set(record(3));
    // Saved at once; the engine queue sees nothing until its queue runs.
    const auto bytes = store.getData("calibration");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decodeCalibration(*bytes), record(3));
    EXPECT_FALSE(mapping.mapping);
    engine.runPending();
    EXPECT_EQ(mapping.mapping, record(3));
    EXPECT_NEAR(mapping.mapGain, 3000, 1e-6);
    // A gain other than 3000 in the last entry would mean that the filters' work ran before the
    // record was installed.
    EXPECT_EQ(events,
              (std::vector<std::string>{"published", "configure", "filters see gain 3000"}));
}

TEST_F(StoredFixture, ChangesReachTheEngineInOrder) {
    stored.set(record(2));
    stored.set(record(4));
    stored.set(std::nullopt);
    engine.runPending();
    EXPECT_FALSE(mapping.mapping);
    // About 1742, not the initial 2450: installing an empty record measures the default mapping.
    EXPECT_NEAR(mapping.mapGain, (1000 / 0.6 + 1000 / 0.55) / 2, 1e-6);  // default mapping again
    EXPECT_FALSE(store.contains("calibration"));
}

TEST_F(StoredFixture, StoredRecordSurvivesARestart) {
    stored.set(record(3));
    MemorySettingsStore& same = store;
    // A separate queue and mapping make the result depend on the store alone; the job still
    // waiting on the first queue cannot reach mapping2.
    ManualQueue engine2{clock};
    PointerMapping mapping2{display};
    StoredCalibration restarted{same, engine2, mapping2};
    restarted.load();
    engine2.runPending();
    EXPECT_EQ(restarted.calibration(), record(3));
    EXPECT_EQ(mapping2.mapping, record(3));
}

TEST_F(StoredFixture, UnreadableRecordIsRemovedAtLoad) {
    // In turn: no points field, an unknown model name, a matrix of three numbers, and bytes that
    // are not JSON.
    for (const std::string& bad :
         {std::string(R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0})"),
          std::string(R"({"h":[1,0,0,0,1,0,0,0,1],"errorPx":0,"date":0,"points":4,"model":"x"})"),
          std::string(R"({"h":[1,0,0],"errorPx":0,"date":0,"points":4})"),
          std::string("\x01\x02")}) {
        store.setData("calibration", bad);
        stored.load();
        engine.runPending();
        EXPECT_FALSE(stored.calibration()) << bad;
        EXPECT_FALSE(store.contains("calibration")) << bad;
        EXPECT_FALSE(mapping.mapping) << bad;
    }
}

TEST_F(StoredFixture, ValueThatIsNotDataIsRemovedAtLoad) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"number", [this] { store.setDouble("calibration", 3); }},
        {"Boolean", [this] { store.setBool("calibration", true); }},
        {"text", [this] { store.setText("calibration", R"({"h":[1,0,0,0,1,0,0,0,1]})"); }},
    };
    for (const auto& [what, put] : cases) {
        put();
        // Without this check the test would also pass if the store had refused the value.
        ASSERT_TRUE(store.contains("calibration")) << what;
        stored.load();
        engine.runPending();
        EXPECT_FALSE(stored.calibration()) << what;
        EXPECT_FALSE(store.contains("calibration")) << what;
        EXPECT_FALSE(mapping.mapping) << what;
    }
}

TEST_F(StoredFixture, EncodingFailureRemovesTheKey) {
    stored.set(record(3));
    CalibrationData broken = record(3);
    // JSON has no notation for NaN, so this record cannot be written. Removing the key keeps the
    // older record(3) from returning at the next start.
    broken.errorPx = std::nan("");
    stored.set(broken);
    EXPECT_FALSE(store.contains("calibration"));
    // The unsaved record still counts as current for this session. NaN is unequal to itself, hence
    // isnan and not a comparison of records.
    ASSERT_TRUE(stored.calibration());
    EXPECT_TRUE(std::isnan(stored.calibration()->errorPx));
}

TEST_F(StoredFixture, HandToEngineReinstallsTheCurrentRecord) {
    stored.set(record(2));
    engine.runPending();
    // Clears the mapping behind the back of stored, which still holds record(2) and can queue it
    // again.
    mapping.install(std::nullopt);
    stored.handToEngine();
    engine.runPending();
    EXPECT_EQ(mapping.mapping, record(2));
}

}  // namespace
}  // namespace varrelin
