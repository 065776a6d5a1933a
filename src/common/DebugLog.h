#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace varrelin {

// One diagnostic log file, written on a queue of its own so that writers never wait for the disk.
// It never grows past maxBytes: the file that reaches it becomes PATH.1 (replacing an older one)
// and a fresh file goes on, so at most two files of a run are kept.
class DiagnosticLog {
  public:
    static constexpr size_t defaultMaxBytes = 4 * 1024 * 1024;

    explicit DiagnosticLog(std::string path, size_t maxBytes = defaultMaxBytes);
    ~DiagnosticLog();
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    const std::string& path() const { return path_; }
    // Empties (or creates) the file, removes PATH.1 of an earlier run and writes "Varrelin
    // started". A folder or file that cannot be made leaves logging off, silently.
    void start();
    // Queues one line "HH:mm:ss.SSS message"; returns at once. Before start() lines are dropped.
    void write(const std::string& message);
    // Waits until every queued line is written.
    void flush();
    // Also hands every line to `mirror` (on the log's queue), e.g. the replay tool's standard
    // error.
    void setMirror(std::function<void(const std::string& line)> mirror);

    // The file the log goes on in once this one is full.
    std::string previousPath() const { return path_ + ".1"; }

  private:
    // On the queue: the full file becomes previousPath() and a fresh one goes on.
    void rotate();

    struct State;
    std::string path_;
    size_t maxBytes_;
    std::unique_ptr<State> state_;
};

// The application's log, at location().
namespace DebugLog {

// The log file for the given XDG_STATE_HOME and HOME (either may be null):
// $XDG_STATE_HOME/varrelin/varrelin.log, or ~/.local/state/varrelin/varrelin.log.
std::string locationFor(const char* stateHome, const char* home);
// The same for this process's environment.
std::string location();

// The one log of the application; it lives until exit so that late writers never see it gone.
DiagnosticLog& shared();
inline void start() {
    shared().start();
}
inline void write(const std::string& message) {
    shared().write(message);
}
inline void flush() {
    shared().flush();
}
inline void setMirror(std::function<void(const std::string& line)> mirror) {
    shared().setMirror(std::move(mirror));
}

}  // namespace DebugLog

}  // namespace varrelin
