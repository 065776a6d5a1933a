/*
 * Carries POSIX signals into the Qt event loop: the handler writes the signal number to a pipe,
 * and a notifier on the read end passes it to the callback outside the handler. The state is
 * process-wide because a signal handler receives no object pointer. Handlers are installed after
 * the pipe exists and put back before it closes.
 */
#include "shell/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace varrelin {

namespace {

// The handler may only do async-signal-safe work: write the signal number to a pipe the main
// thread watches.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
std::vector<std::pair<int, struct sigaction>> g_previous;

extern "C" void onQuitSignal(int sig) {
    // fetch_add returns the old count: 0 for the first signal, 1 for the second, whichever signals
    // they are.
    if (g_received.fetch_add(1) > 0) {
        // Asked again while the quit runs (it may be stuck): end now.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        // The raised signal is blocked while its handler runs, so it takes effect on this return.
        return;
    }
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignal, std::initializer_list<int> which)
    : onSignal_(std::move(onSignal)) {
    // Non-blocking ends let the read loop stop when the pipe is empty and keep the handler from
    // stalling on a full one.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_received = 0;
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1) {
            if (onSignal_) onSignal_(byte);
        }
    });
    for (const int sig : which) {
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (::sigaction(sig, &action, &previous) == 0) g_previous.emplace_back(sig, previous);
    }
}

QuitSignals::~QuitSignals() {
    if (!notifier_) return;
    for (const auto& [sig, previous] : g_previous) ::sigaction(sig, &previous, nullptr);
    g_previous.clear();
    notifier_.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace varrelin
