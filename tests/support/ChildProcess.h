#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varrelin::test {

// A program started for a test, in a process group of its own (or a given one), with its standard
// output readable line by line. Destroying it ends the whole group, so nothing it started (a bus
// it launched, a service it activated) outlives the test.
class ChildProcess {
  public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) ours
        pid_t group = 0;         // join this process group; 0 starts a new one
        bool captureOut = true;  // else standard output goes to /dev/null
        int passFd = -1;         // a descriptor the child keeps open, under the same number
    };

    ChildProcess(const std::vector<std::string>& argv, Options options);
    ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    pid_t group() const { return group_; }
    // The next line of standard output, waiting at most `timeout`; none on time-out or end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Reads lines until one starts with `prefix`; returns it, or none on time-out or end.
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           std::chrono::milliseconds timeout);
    // Lines read so far (also those skipped by waitForLine).
    const std::vector<std::string>& seen() const { return seen_; }
    // Ends the process group: SIGTERM, then SIGKILL for whatever is still there after a moment.
    void terminate();
    bool running();

  private:
    pid_t pid_ = -1;
    pid_t group_ = -1;
    bool ownsGroup_ = true;
    int out_ = -1;
    std::string buffer_;
    std::vector<std::string> seen_;
};

// Waits up to `timeout` for a process group to have no members left.
bool waitForGroupGone(pid_t group, std::chrono::milliseconds timeout);

// A private 0700 folder for XDG_RUNTIME_DIR, removed with everything in it at the end.
class RuntimeDir {
  public:
    RuntimeDir();
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace varrelin::test
