/*
 * Runs queued tasks and repeating timers on one worker thread. run() holds mutex_ except while it
 * waits or runs a task or handler, so both may call back into the queue. Callers change tasks_ or
 * a TimerState under the same mutex and notify wake_ when the worker may have to act sooner. A
 * waiting task goes before a due timer, and stopping_ counts only when no task is left. The queue
 * must outlive its timers, whose destructors lock it.
 */
#include "common/SerialQueue.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace varrelin {

using SteadyClock = std::chrono::steady_clock;

struct SerialQueue::TimerState {
    SteadyClock::duration interval;
    Task handler;
    bool running = false;
    bool cancelled = false;
    SteadyClock::time_point next;
};

class SerialQueueTimer final : public RepeatingTimer {
  public:
    SerialQueueTimer(SerialQueue& q, std::shared_ptr<SerialQueue::TimerState> s)
        : queue_(q), state_(std::move(s)) {}
    // Erasing the state keeps run() from picking it again; a handler already running finishes,
    // because run() holds its own shared_ptr.
    ~SerialQueueTimer() override {
        std::lock_guard lock(queue_.mutex_);
        state_->cancelled = true;
        state_->running = false;
        auto& v = queue_.timers_;
        v.erase(std::remove(v.begin(), v.end(), state_), v.end());
    }
    void resume() override {
        {
            std::lock_guard lock(queue_.mutex_);
            if (state_->running) return;
            state_->running = true;
            // Restarting sets the deadline to now, so the first tick is due at once; the early
            // return above leaves a running timer's schedule alone.
            state_->next = SteadyClock::now();
        }
        queue_.wake_.notify_all();
    }
    // No wake is needed: at the old deadline the worker wakes, finds the timer stopped and picks
    // again.
    void suspend() override {
        std::lock_guard lock(queue_.mutex_);
        state_->running = false;
    }
    bool isRunning() const override {
        std::lock_guard lock(queue_.mutex_);
        return state_->running;
    }

  private:
    SerialQueue& queue_;
    std::shared_ptr<SerialQueue::TimerState> state_;
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { run(); });
    // Thread names are cut to 15 characters by the kernel.
    pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::sync(Task task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because this frame stays blocked in finished.wait() until the
    // task has run.
    async([&] {
        task();
        done.set_value();
    });
    finished.wait();
}

std::unique_ptr<RepeatingTimer> SerialQueue::makeTimer(double intervalSeconds, Task handler) {
    auto state = std::make_shared<TimerState>();
    state->interval = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(intervalSeconds));
    state->handler = std::move(handler);
    {
        std::lock_guard lock(mutex_);
        timers_.push_back(state);
    }
    return std::make_unique<SerialQueueTimer>(*this, state);
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (stopping_) return;

        // The earliest running timer decides how long to sleep.
        std::shared_ptr<TimerState> due;
        for (auto& t : timers_) {
            if (t->running && (!due || t->next < due->next)) due = t;
        }
        if (!due) {
            wake_.wait(lock);
            continue;
        }
        if (SteadyClock::now() < due->next) {
            wake_.wait_until(lock, due->next);
            continue;
        }
        // Skip ticks that were missed instead of firing a burst to catch up.
        const auto now = SteadyClock::now();
        // With a 10 ms interval and a deadline of 100, running at 104 gives 110 and keeps the
        // rhythm; running at 135 gives 110, which is past, so the next tick moves to 145.
        due->next += due->interval;
        if (due->next < now) due->next = now + due->interval;
        auto keep = due;  // the handler may destroy the timer
        lock.unlock();
        keep->handler();
        lock.lock();
    }
}

}  // namespace varrelin
