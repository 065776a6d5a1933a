/*
 * Starts programs for tests, reads their output by line under a deadline, and ends them together
 * with whatever they started in their process group. The constructor forks and records the child,
 * readLine and waitForLine drain its pipe into a buffer, and terminate() signals, reaps and waits.
 * pid_ carries the state: positive while the child is unreaped, negated once it has been reaped,
 * and -1 when there is nothing to end. RuntimeDir separately supplies a temporary folder that goes
 * away with its object.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

namespace varrelin::test {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Options options) {
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the new program; the copy dup2 puts on descriptor
    // 1 does not inherit the flag.
    if (options.captureOut && pipe2(pipeFds, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        setpgid(0, options.group);
        for (const auto& [key, value] : options.env) setenv(key.c_str(), value.c_str(), 1);
        if (options.captureOut) {
            dup2(pipeFds[1], 1);
        } else {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
        }
        if (options.passFd >= 0) fcntl(options.passFd, F_SETFD, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process. The parent still sees a started child, which then ends with
        // status 127.
        _exit(127);
    }
    // Set the group from both sides, so it is in place whichever process runs first.
    setpgid(pid, options.group);
    pid_ = pid;
    group_ = options.group ? options.group : pid;
    ownsGroup_ = options.group == 0;
    if (options.captureOut) {
        // While the parent held this write end, reading would never reach end of file.
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }
}

ChildProcess::~ChildProcess() {
    terminate();
    if (out_ >= 0) close(out_);
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        pid_ = -pid_;  // reaped; keep the number for the group
        return false;
    }
    return r == 0;
}

void ChildProcess::terminate() {
    // Without this return, a child that never started would have group_ -1, and the signals below
    // would go to process 1. It also makes a repeated call do nothing.
    if (pid_ == -1) return;
    // A reaped child's number may be reused, so it is not signalled directly; its group may still
    // have members and is.
    const pid_t pid = pid_ > 0 ? pid_ : 0;
    if (ownsGroup_) {
        kill(-group_, SIGCONT);  // a stopped member would never see SIGTERM
        kill(-group_, SIGTERM);
    } else if (pid) {
        kill(pid, SIGCONT);
        kill(pid, SIGTERM);
    }
    if (pid) {
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        // running() also reaps the child, which matters because a zombie still counts as a group
        // member.
        while (running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (running()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    if (ownsGroup_ && !waitForGroupGone(group_, std::chrono::seconds(3))) {
        kill(-group_, SIGKILL);
        waitForGroupGone(group_, std::chrono::seconds(2));
    }
    pid_ = -1;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // One read can bring several lines, so the buffer is searched before the descriptor is
        // touched, even when the timeout has passed.
        const auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            seen_.push_back(line);
            return line;
        }
        if (out_ < 0) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{out_, POLLIN, 0};
        const int r = poll(&fd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t got = read(out_, buf, sizeof buf);
        if (got <= 0) {
            close(out_);
            out_ = -1;
            continue;
        }
        buffer_.append(buf, static_cast<size_t>(got));
    }
}

std::optional<std::string> ChildProcess::waitForLine(const std::string& prefix,
                                                     std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The remaining time is recomputed for each line, so a stream of unwanted lines cannot
        // extend the total wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = readLine(left);
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

bool waitForGroupGone(pid_t group, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Reap members that are our own children; others belong to init once orphaned.
        while (waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        // Signal 0 delivers nothing and only tests whether the group exists.
        if (kill(-group, 0) != 0 && errno == ESRCH) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

RuntimeDir::RuntimeDir() {
    char tmpl[] = "/tmp/varrelin-test-rt.XXXXXX";
    if (const char* made = mkdtemp(tmpl)) path_ = made;  // mkdtemp creates it 0700
}

RuntimeDir::~RuntimeDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace varrelin::test
