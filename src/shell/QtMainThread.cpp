/*
 * Runs tasks and repeating timers on the thread of a context object, by posting calls to that
 * thread's event loop. QtMainThread creates the context, and the timers it makes move themselves
 * to the same thread. Posted work runs only while that loop is running.
 */
#include "shell/QtMainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

namespace varrelin {

namespace {

// A QTimer owned by the GUI thread. Its methods may be called from any thread: they hop to the
// GUI thread, so the engine can suspend or resume a main-thread timer without waiting.
class QtRepeatingTimer final : public RepeatingTimer {
  public:
    QtRepeatingTimer(QObject* context, double intervalSeconds, TaskQueue::Task handler)
        : timer_(new QTimer()), handler_(std::make_shared<TaskQueue::Task>(std::move(handler))) {
        timer_->moveToThread(context->thread());
        timer_->setTimerType(Qt::PreciseTimer);
        // Rounds to whole milliseconds, at least 1: 0.0166 s gives 16.6 + 0.5, cut to 17. An
        // interval of 0 would make QTimer fire on every pass of the loop.
        timer_->setInterval(std::max(1, static_cast<int>(intervalSeconds * 1000.0 + 0.5)));
        // The callback shares ownership of the handler, so a call already queued never refers to a
        // destroyed one.
        QObject::connect(timer_, &QTimer::timeout, timer_, [h = handler_] { (*h)(); });
    }
    ~QtRepeatingTimer() override {
        running_ = false;
        QTimer* t = timer_;
        // A QTimer has to be destroyed on its own thread. From elsewhere the deletion is queued
        // behind earlier start and stop calls, which still need the pointer.
        if (QThread::currentThread() == t->thread()) {
            delete t;
        } else {
            QMetaObject::invokeMethod(
                t, [t] { delete t; }, Qt::QueuedConnection);
        }
    }
    void resume() override {
        // A second resume() while running does nothing, so it neither restarts the interval nor
        // adds an extra immediate call.
        if (running_.exchange(true)) return;
        // Due at once, then every interval.
        run([t = timer_, h = handler_] {
            t->start();
            // The first call is queued, so the handler does not run inside resume(). If suspend()
            // stops the timer in between, the isActive() check drops that call.
            QMetaObject::invokeMethod(
                t,
                [t, h] {
                    if (t->isActive()) (*h)();
                },
                Qt::QueuedConnection);
        });
    }
    void suspend() override {
        if (!running_.exchange(false)) return;
        run([t = timer_] { t->stop(); });
    }
    bool isRunning() const override { return running_; }

  private:
    void run(std::function<void()> f) {
        if (QThread::currentThread() == timer_->thread()) {
            f();
        } else {
            QMetaObject::invokeMethod(timer_, std::move(f), Qt::QueuedConnection);
        }
    }
    QTimer* timer_;
    std::shared_ptr<TaskQueue::Task> handler_;
    std::atomic<bool> running_{false};
};

}  // namespace

QtMainThread::QtMainThread() : context_(new QObject(QCoreApplication::instance())) {}

QtMainThread::~QtMainThread() {
    delete context_.data();
}

void QtMainThread::async(Task task) {
    // Once the application object has deleted the context, the task is dropped.
    if (!context_) return;
    QMetaObject::invokeMethod(context_.data(), std::move(task), Qt::QueuedConnection);
}

void QtMainThread::sync(Task task) {
    // A blocking call queued to the caller's own thread would deadlock, so the task runs in place;
    // it also does when the context is gone.
    if (isCurrent() || !context_) {
        task();
        return;
    }
    QMetaObject::invokeMethod(context_.data(), std::move(task), Qt::BlockingQueuedConnection);
}

std::unique_ptr<RepeatingTimer> QtMainThread::makeTimer(double intervalSeconds, Task handler) {
    return std::make_unique<QtRepeatingTimer>(context_.data(), intervalSeconds, std::move(handler));
}

bool QtMainThread::isCurrent() const {
    return context_ && QThread::currentThread() == context_->thread();
}

}  // namespace varrelin
