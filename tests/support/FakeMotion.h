#pragma once

#include <deque>
#include <optional>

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
