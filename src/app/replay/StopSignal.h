#pragma once

// SIGINT, SIGTERM and SIGHUP end `varrelin-replay run` as the application's quit does: the
// replay stops before its next step, lets go of what it holds, and only then dies of the signal.
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace varrelin::replay {

namespace stop_detail {
inline std::atomic<int> arrived{0};
inline void note(int signal) {
    int none = 0;
    arrived.compare_exchange_strong(none, signal);
}
}  // namespace stop_detail

// Installs the handlers: the first signal is noted, and blocking reads and waits return.
inline void catchStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = stop_detail::note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read of the recording returns
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

// Whether a stop signal has arrived.
inline bool stopRequested() {
    return stop_detail::arrived.load() != 0;
}

// After the clean-up: ends the process by the signal that arrived, as if it had not been caught;
// returns when none did.
inline void dieOfStopSignal() {
    const int s = stop_detail::arrived.load();
    if (!s) return;
    std::signal(s, SIG_DFL);
    std::raise(s);
}

}  // namespace varrelin::replay
