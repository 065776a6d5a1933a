#pragma once

#include <QObject>
#include <QPointer>

#include "common/MainThread.h"

namespace varrelin {

// The main thread on Qt's event loop: async posts a queued call to an object living on the GUI
// thread, sync blocks the caller until the loop has run the task (and runs it at once when asked
// from the GUI thread itself), timers are QTimers on the GUI thread.
class QtMainThread final : public MainThread {
  public:
    // Must be constructed on the GUI thread after the QCoreApplication exists.
    QtMainThread();
    ~QtMainThread() override;

    void async(Task task) override;
    void sync(Task task) override;
    std::unique_ptr<RepeatingTimer> makeTimer(double intervalSeconds, Task handler) override;
    bool isCurrent() const override;

  private:
    QPointer<QObject> context_;
};

}  // namespace varrelin
