/*
 * Runs queued tasks and repeating timers on the calling thread, and only when asked to. Timers
 * take their time from the queue's clock, so the caller moves the clock first and then runs what
 * has become due. Each timer object shares its state with the queue's list, and a depth counter
 * tells whether a task or handler is running at the moment.
 */
#include "common/ManualQueue.h"

#include <algorithm>

namespace varrelin {

class ManualTimer final : public RepeatingTimer {
  public:
    ManualTimer(ManualQueue& q, std::shared_ptr<ManualQueue::TimerState> s)
        : queue_(&q), state_(std::move(s)) {}
    ~ManualTimer() override {
        auto& v = queue_->timers_;
        // Reaches into the queue's list, so the queue must outlive its timers.
        v.erase(std::remove(v.begin(), v.end(), state_), v.end());
    }
    void resume() override {
        if (state_->running) return;
        state_->running = true;
        // The first tick is due at once, not after one interval. Resuming a running timer keeps
        // its schedule.
        state_->next = queue_->clock_.now();
    }
    void suspend() override { state_->running = false; }
    bool isRunning() const override { return state_->running; }

  private:
    ManualQueue* queue_;
    std::shared_ptr<ManualQueue::TimerState> state_;
};

ManualQueue::~ManualQueue() = default;

void ManualQueue::sync(Task task) {
    // Tasks posted earlier go first, as on a real serial queue. Inside a running task this is
    // skipped, or later tasks would run in the middle of it.
    if (running_ == 0) runPending();
    ++running_;
    task();
    --running_;
}

std::unique_ptr<RepeatingTimer> ManualQueue::makeTimer(double intervalSeconds, Task handler) {
    auto state = std::make_shared<TimerState>();
    state->interval = intervalSeconds;
    state->handler = std::move(handler);
    timers_.push_back(state);
    return std::make_unique<ManualTimer>(*this, state);
}

size_t ManualQueue::runPending() {
    size_t n = 0;
    while (!tasks_.empty()) {
        Task task = std::move(tasks_.front());
        // Removed before it runs, because the task may post more; the loop runs those as well.
        tasks_.pop_front();
        ++running_;
        task();
        --running_;
        ++n;
    }
    return n;
}

double ManualQueue::nextTimerDeadline() const {
    // Stays -1 when no timer is running.
    double best = -1;
    for (const auto& t : timers_) {
        if (t->running && (best < 0 || t->next < best)) best = t->next;
    }
    return best;
}

size_t ManualQueue::runDueTimers() {
    const double now = clock_.now();
    std::vector<std::shared_ptr<TimerState>> due;
    for (const auto& t : timers_) {
        // The tiny slack lets a timer fire whose deadline missed the clock only by rounding.
        if (t->running && t->next <= now + 1e-12) due.push_back(t);
    }
    // Timers with equal deadlines fire in the order they were made.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a->next < b->next; });
    size_t fired = 0;
    for (auto& t : due) {
        // A handler that ran earlier in this round may have suspended this one.
        if (!t->running) continue;
        t->next += t->interval;
        // Missed ticks are dropped, not made up: with an interval of 0.1 and a deadline of 1.0, a
        // clock at 1.35 fires once and sets the next deadline to 1.45. This happens before the
        // handler runs, so a handler that suspends and resumes its timer sets the final deadline.
        if (t->next <= now) t->next = now + t->interval;
        ++running_;
        t->handler();
        --running_;
        ++fired;
        // What the handler posted runs before the next timer fires.
        runPending();
    }
    return fired;
}

}  // namespace varrelin
