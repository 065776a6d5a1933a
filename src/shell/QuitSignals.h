#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>

namespace varrelin {

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, `kill`, a closed terminal) into a call
// on the Qt main thread, so they run the same orderly quit as the tray's "Quit Varrelin" and a
// held mouse button is let go. A second signal while that quit still runs ends the process the
// default way. One instance at a time; the handlers are put back when it is destroyed.
class QuitSignals : public QObject {
    Q_OBJECT

  public:
    QuitSignals(std::function<void(int signal)> onSignal,
                std::initializer_list<int> which = {SIGINT, SIGTERM, SIGHUP});
    ~QuitSignals() override;

    // The handlers are installed (the pipe and the notifier could be made).
    bool ok() const { return notifier_ != nullptr; }

  private:
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace varrelin
