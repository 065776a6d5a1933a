#pragma once

// For `varrelin-replay run --desktop x11`: ties the replay's manual clock to the wall clock, so
// that the replay runs at the recording's own speed and things that happen on the real desktop
// (the user moving the real mouse) can be placed on the replay's time line.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "StopSignal.h"
#include "common/Clock.h"

namespace varrelin::replay {

class WallPacer {
  public:
    // `wall` is the host's monotonic clock (the one the input monitors stamp their events with).
    explicit WallPacer(const Clock& wall) : wall_(wall) {}

    // Replay thread: waits until the wall time that belongs to replay time `t`. The first call
    // fixes the mapping (replay time t is now); later calls never wait for a time already past,
    // so a replay that fell behind catches up instead of drifting further.
    void waitFor(double t) {
        double due = 0;
        {
            std::lock_guard lock(mutex_);
            if (!start_) {
                start_ = Mapping{t, wall_.now()};
                return;
            }
            due = start_->wall + (t - start_->replay);
        }
        // In short slices, so that a stop signal ends the wait at once.
        for (double wait = due - wall_.now(); wait > 0 && !stopRequested();
             wait = due - wall_.now()) {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 0.05)));
        }
    }

    // Any thread: the replay time of a wall-clock reading; none before the replay has started.
    std::optional<double> replayTimeOf(double wallT) const {
        std::lock_guard lock(mutex_);
        if (!start_) return std::nullopt;
        return start_->replay + (wallT - start_->wall);
    }

  private:
    struct Mapping {
        double replay;
        double wall;
    };
    const Clock& wall_;
    mutable std::mutex mutex_;
    std::optional<Mapping> start_;
};

}  // namespace varrelin::replay
