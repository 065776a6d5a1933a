#pragma once

#include <deque>
#include <optional>

#include "motion/MotionDevices.h"
#include "motion/MotionSensor.h"

namespace varrelin::test {

// A motion sensor whose snapshots, availability and lid angle the test decides.
class FakeMotionSensor final : public MotionReadout {
  public:
    // Snapshots handed out in order; when none is queued, a quiet one.
    std::deque<MotionSnapshot> snapshots;
    double thresholdValue = 0.05;
    bool isAvailable = false;
    std::optional<int> lid;
    int lidReads = 0;
    int snapshotsTaken = 0;

    MotionSnapshot takeSnapshot() override {
        ++snapshotsTaken;
        if (snapshots.empty()) return {};
        MotionSnapshot s = snapshots.front();
        snapshots.pop_front();
        return s;
    }
    double threshold() const override { return thresholdValue; }
    void setThreshold(double g) override { thresholdValue = g; }
    bool available() const override { return isAvailable; }
    std::optional<int> lidAngle() override {
        ++lidReads;
        return lid;
    }
};

}  // namespace varrelin::test

namespace varrelin::test {

// Motion devices with a lid sensor whose angle the test sets, and no accelerometer (knocks are
// handed to the engine directly).
class FakeMotionDevices final : public MotionDevices {
  public:
    std::optional<int> lid;  // absent: the read fails
    bool hasLid = true;

    std::unique_ptr<AccelerometerSource> openAccelerometer() override { return nullptr; }
    std::unique_ptr<LidAngleSource> openLid() override {
        if (!hasLid) return nullptr;
        struct Lid final : LidAngleSource {
            FakeMotionDevices& owner;
            explicit Lid(FakeMotionDevices& o) : owner(o) {}
            std::optional<int> angle() override { return owner.lid; }
        };
        return std::make_unique<Lid>(*this);
    }
};

}  // namespace varrelin::test
