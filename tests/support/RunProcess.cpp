/*
 * Runs a program to its end, feeding it input and collecting its output, error text and exit
 * status. The shorter overloads forward to the last one, where a single poll loop serves all three
 * pipes so that neither process stalls on a full one. The child is reaped after the loop, whether
 * it finished or was killed at the time limit.
 */
#include "RunProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace varrelin::test {

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input) {
    return runProcess(argv, input, {});
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env) {
    return runProcess(argv, input, env, std::chrono::milliseconds::max());
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    const auto left = [&]() -> int {
        // A negative timeout makes poll wait indefinitely; 0 is kept for a spent limit, which the
        // loop tests before polling.
        if (limit == std::chrono::milliseconds::max()) return -1;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return spent >= limit ? 0 : static_cast<int>((limit - spent).count());
    };
    ProcessResult r;
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return r;
    // Writing to a child that has closed its stdin then fails with an error instead of killing
    // this process; the setting is process-wide.
    signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // If the child kept in[1], it would never see end of file on its own stdin.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path; the call returns only on failure,
        // which becomes status 127.
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    // Input larger than the pipe's free space is written in part, leaving the loop free to drain
    // output.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    char buf[65536];
    // Ends when both outputs reach end of file, not when the child exits; poll skips descriptors
    // set to -1.
    while (out[0] >= 0 || err[0] >= 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        const int wait = left();
        if (wait == 0) {
            kill(pid, SIGKILL);
            r.timedOut = true;
            break;
        }
        if (poll(fds, 3, wait) < 0) break;
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = write(in[1], input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            if (w < 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
        int* fd[2] = {&out[0], &err[0]};
        for (int k = 0; k < 2; ++k) {
            if (*fd[k] < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(*fd[k], buf, sizeof buf);
            if (got <= 0) {
                close(*fd[k]);
                *fd[k] = -1;
            } else {
                (k == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            }
        }
    }
    if (in[1] >= 0) close(in[1]);
    for (int fd : {out[0], err[0]}) {
        if (fd >= 0) close(fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal, including the kill at the limit, gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

}  // namespace varrelin::test
