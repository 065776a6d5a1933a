#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "common/Clock.h"
#include "common/TaskQueue.h"

namespace varrelin {

// A queue that runs nothing until told to. Tests and the headless replay use it to run engine
// work, main-thread hand-offs and timers deterministically against a ManualClock.
class ManualQueue final : public TaskQueue {
  public:
    explicit ManualQueue(const Clock& clock) : clock_(clock) {}
    ~ManualQueue() override;

    void async(Task task) override { tasks_.push_back(std::move(task)); }
    void sync(Task task) override;
    std::unique_ptr<RepeatingTimer> makeTimer(double intervalSeconds, Task handler) override;
    bool isCurrent() const override { return running_ > 0; }

    // Runs queued tasks, including those they queue, until none is left. Returns how many ran.
    size_t runPending();
    // Fires every running timer that is due at the clock's time (each at most once per call, in
    // deadline order), running pending tasks after each. Returns the number of ticks fired.
    size_t runDueTimers();
    size_t pendingCount() const { return tasks_.size(); }
    // Earliest deadline of a running timer, or a negative number when none runs.
    double nextTimerDeadline() const;

    struct TimerState {
        double interval = 0;
        Task handler;
        bool running = false;
        double next = 0;
    };

  private:
    friend class ManualTimer;
    const Clock& clock_;
    std::deque<Task> tasks_;
    std::vector<std::shared_ptr<TimerState>> timers_;
    int running_ = 0;
};

}  // namespace varrelin
