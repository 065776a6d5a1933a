#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/TaskQueue.h"

namespace varrelin {

// A named worker thread that runs tasks one at a time in submission order, with repeating timers
// that fire on the same thread. Destroying it finishes the queued tasks and joins the thread.
class SerialQueue final : public TaskQueue {
  public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task) override;
    void sync(Task task) override;
    std::unique_ptr<RepeatingTimer> makeTimer(double intervalSeconds, Task handler) override;
    bool isCurrent() const override;
    const std::string& label() const { return label_; }

    struct TimerState;

  private:
    void run();
    friend class SerialQueueTimer;

    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::vector<std::shared_ptr<TimerState>> timers_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace varrelin
