#pragma once

#include <cstdint>

namespace varrelin {

// X server time stamps are milliseconds of CLOCK_MONOTONIC on the same host, truncated to 32 bits.
// Converts one to seconds on the monotonic clock, given that clock's reading `now` when the event
// was read. The difference is taken modulo 2^32, so the wrap every 49.7 days does no harm. A stamp
// that is implausible (from the future, or older than a minute: another host's server) yields
// `now`.
inline double serverTimeToClock(uint32_t stampMs, double now) {
    // Whole milliseconds on both sides, so events with ordered stamps keep their order whatever
    // fraction of a millisecond `now` was read at.
    const auto wholeMs = static_cast<uint64_t>(now * 1000.0);
    const auto age = static_cast<int32_t>(static_cast<uint32_t>(wholeMs) - stampMs);
    if (age < -50 || age > 60000) return now;
    return static_cast<double>(static_cast<int64_t>(wholeMs) - age) / 1000.0;
}

}  // namespace varrelin
