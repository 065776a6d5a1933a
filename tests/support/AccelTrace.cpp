/*
 * Makes repeatable accelerometer input: a trace of noisy gravity with ringing spikes, where the
 * same shape and seed replay the same random draws, and the byte form of a single sample.
 */
#include "AccelTrace.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace varrelin::test {

std::vector<AccelSample> makeTrace(const TraceShape& shape) {
    std::mt19937 rng(shape.seed);
    std::normal_distribution<double> noise(0.0, shape.noise);
    std::vector<AccelSample> out;
    // 2 s at 400 Hz gives 800 samples, the last at 1.9975 s, so the end time itself is not
    // sampled.
    const int n = int(std::lround(shape.seconds * shape.rateHz));
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / shape.rateHz;
        Vec3 g = shape.gravity + Vec3{noise(rng), noise(rng), noise(rng)};
        for (const auto& s : shape.spikes) {
            const double dt = t - s.t;
            if (dt < 0 || dt > s.duration) continue;
            // A struck chassis rings down quickly; the first sample carries the full blow.
            const double ring =
                std::cos(dt / s.duration * 6 * M_PI) * std::exp(-dt / s.duration * 3);
            g.z += s.amplitude * ring;
        }
        out.push_back({t, g});
    }
    return out;
}

std::vector<uint8_t> encodeReport(const Vec3& g, size_t length) {
    // At least 18 bytes are allocated because z fills bytes 14 to 17; the final resize cuts to the
    // requested length.
    std::vector<uint8_t> r(std::max<size_t>(length, 18), 0xA5);
    const auto put = [&](size_t at, double v) {
        // Scales to 1/65536 units, low byte first: -1 becomes 0xFFFF0000, stored as 00 00 FF FF.
        const auto fixed = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0)));
        for (int i = 0; i < 4; ++i) r[at + size_t(i)] = uint8_t(fixed >> (8 * i));
    };
    put(6, g.x);
    put(10, g.y);
    put(14, g.z);
    r.resize(length);
    return r;
}

}  // namespace varrelin::test
