/*
 * Writes timestamped lines to the log file from one background queue, so write() does not wait for
 * the disk. The file handle and the mirror are used only inside queue tasks and therefore need no
 * lock of their own. start() opens the file with sync() before it queues the first line, and
 * flush() is an empty sync() that returns once earlier lines are done.
 */
#include "engine/DebugLog.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "common/SerialQueue.h"

namespace varrelin::DebugLog {

namespace {

struct State {
    SerialQueue queue{"varrelin.log"};
    FILE* handle = nullptr;  // touched only on the queue
    std::function<void(const std::string&)> mirror;
};

State& state() {
    static State* s = new State;  // lives until exit so late writers never see it destroyed
    return *s;
}

// Makes the folders from the top down: "/a/b" gives "/a", then "/a/b". EEXIST also comes back for
// a plain file, so the final stat() checks that the whole path is a folder.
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

std::string location() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.local/state";
    }
    return base + "/varrelin/varrelin.log";
}

void start() {
    const std::string path = location();
    auto& s = state();
    s.queue.sync([&s, path] {
        if (s.handle) std::fclose(s.handle);
        s.handle = nullptr;
        const auto slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) return;
        s.handle = std::fopen(path.c_str(), "w");
    });
    write("Varrelin started");
}

void write(const std::string& message) {
    // Stamped on the calling thread, so the time is that of the call and not of the write.
    std::string line = timestamp() + " " + message + "\n";
    auto& s = state();
    s.queue.async([&s, line = std::move(line)] {
        // The mirror comes before the handle check, so it gets lines even while no file is open.
        if (s.mirror) s.mirror(line);
        if (!s.handle) return;
        std::fwrite(line.data(), 1, line.size(), s.handle);
        std::fflush(s.handle);
    });
}

void flush() {
    state().queue.sync([] {});
}

void setMirror(std::function<void(const std::string& line)> mirror) {
    auto& s = state();
    s.queue.sync([&s, m = std::move(mirror)]() mutable { s.mirror = std::move(m); });
}

}  // namespace varrelin::DebugLog
