/*
 * Appends timestamped lines to a log file from a serial queue. Callers of write() build the line
 * on their own thread; the queue then mirrors it, writes it and rotates the file once it is full.
 * The file handle and byte count belong to the queue, so no lock guards them. A null handle means
 * logging is off: lines still reach the mirror but not the disk.
 */
#include "common/DebugLog.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/SerialQueue.h"

namespace varrelin {

namespace {

// Makes each folder on the way in turn: for "/a/b" it tries "/a", then "/a/b". Starting at 1 skips
// the root slash. EEXIST also comes back for a plain file, so the final stat confirms that the
// path is a folder.
bool makeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string timestamp() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    localtime_r(&tv.tv_sec, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    return buf;
}

}  // namespace

struct DiagnosticLog::State {
    SerialQueue queue{"varrelin.log"};
    FILE* handle = nullptr;  // touched only on the queue, as is `bytes`
    size_t bytes = 0;        // written to the current file
    std::function<void(const std::string&)> mirror;
};

DiagnosticLog::DiagnosticLog(std::string path, size_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes), state_(std::make_unique<State>()) {}

DiagnosticLog::~DiagnosticLog() {
    // Empties the queue first, since queued lines use this object and its handle.
    flush();
    if (state_->handle) std::fclose(state_->handle);
}

void DiagnosticLog::start() {
    State& s = *state_;
    s.queue.sync([&s, path = path_, previous = previousPath()] {
        if (s.handle) std::fclose(s.handle);
        s.handle = nullptr;
        s.bytes = 0;
        const auto slash = path.rfind('/');
        // A bare name or a file directly under the root has no folder to make.
        if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) return;
        std::remove(previous.c_str());
        s.handle = std::fopen(path.c_str(), "w");
    });
    write("Varrelin started");
}

void DiagnosticLog::write(const std::string& message) {
    // Stamped here, so the time is that of the call and not of the disk write.
    std::string line = timestamp() + " " + message + "\n";
    State& s = *state_;
    s.queue.async([this, &s, line = std::move(line)] {
        if (s.mirror) s.mirror(line);
        if (!s.handle) return;
        std::fwrite(line.data(), 1, line.size(), s.handle);
        std::fflush(s.handle);
        s.bytes += line.size();
        // Checked after the write, so a line is not split between two files; a limit of 0 turns
        // rotation off.
        if (maxBytes_ > 0 && s.bytes >= maxBytes_) rotate();
    });
}

void DiagnosticLog::rotate() {
    State& s = *state_;
    std::fclose(s.handle);
    s.handle = nullptr;
    s.bytes = 0;
    const std::string previous = previousPath();
    const std::string name = previous.substr(previous.rfind('/') + 1);
    // Bounded either way: when the full file cannot be kept it is emptied.
    const bool kept = std::rename(path_.c_str(), previous.c_str()) == 0;
    // Copied before fopen can overwrite errno.
    const std::string why = kept ? "" : std::strerror(errno);
    s.handle = std::fopen(path_.c_str(), "w");
    if (!s.handle) return;
    const std::string first = timestamp() +
                              (kept ? " log continued from " + name
                                    : " log emptied (cannot keep " + name + ": " + why + ")") +
                              "\n";
    std::fwrite(first.data(), 1, first.size(), s.handle);
    std::fflush(s.handle);
    s.bytes = first.size();
}

void DiagnosticLog::flush() {
    state_->queue.sync([] {});
}

void DiagnosticLog::setMirror(std::function<void(const std::string& line)> mirror) {
    State& s = *state_;
    s.queue.sync([&s, m = std::move(mirror)]() mutable { s.mirror = std::move(m); });
}

namespace DebugLog {

std::string locationFor(const char* stateHome, const char* home) {
    // A relative state home is ignored: "state" with home "/home/u" gives "/home/u/.local/state".
    const std::string base = stateHome && stateHome[0] == '/'
                                 ? std::string(stateHome)
                                 : std::string(home ? home : "") + "/.local/state";
    return base + "/varrelin/varrelin.log";
}

std::string location() {
    return locationFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

DiagnosticLog& shared() {
    // Never deleted, so the destructor's flush does not run at exit; call flush() to be sure of
    // the last lines.
    static DiagnosticLog* log = new DiagnosticLog(location());
    return *log;
}

}  // namespace DebugLog

}  // namespace varrelin
