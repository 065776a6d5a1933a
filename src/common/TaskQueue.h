#pragma once

#include <functional>
#include <memory>

namespace varrelin {

// A repeating timer whose handler runs on the queue that made it. Created suspended.
class RepeatingTimer {
  public:
    virtual ~RepeatingTimer() = default;
    // Starts ticking: the first tick is due at once, then every interval. Idempotent.
    virtual void resume() = 0;
    // Stops ticking until the next resume. Idempotent; safe from the timer's own handler.
    virtual void suspend() = 0;
    virtual bool isRunning() const = 0;
};

// A serial place to run work: a named thread in the application, a hand-cranked queue in tests.
class TaskQueue {
  public:
    using Task = std::function<void()>;
    virtual ~TaskQueue() = default;

    virtual void async(Task task) = 0;
    // Runs the task after everything already queued and waits for it. From the queue itself it
    // runs at once, so a task never waits for itself.
    virtual void sync(Task task) = 0;
    virtual std::unique_ptr<RepeatingTimer> makeTimer(double intervalSeconds, Task handler) = 0;
    virtual bool isCurrent() const = 0;
};

}  // namespace varrelin
