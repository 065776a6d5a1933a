#pragma once

#include <cstdint>
#include <vector>

#include "motion/Vec3.h"

namespace varrelin::test {

// A synthetic accelerometer recording: gravity, a little noise, and knocks as short spikes.
struct Spike {
    double t = 0;          // start, seconds
    double amplitude = 0;  // largest deviation from gravity, g
    double duration = 0.008;
};

struct AccelSample {
    double t = 0;
    Vec3 g;
};

struct TraceShape {
    double rateHz = 400;
    double seconds = 2;
    Vec3 gravity{0.02, -0.05, -0.998};
    double noise = 0.002;  // standard deviation per axis, g
    std::vector<Spike> spikes;
    unsigned seed = 7;
};

// Samples at the given rate; each spike adds a decaying oscillation along one axis whose first
// extreme (at the spike's start) is its amplitude.
std::vector<AccelSample> makeTrace(const TraceShape& shape);

// The sample as an input report in the sensor's wire format (`length` bytes, at least 18).
std::vector<uint8_t> encodeReport(const Vec3& g, size_t length = 22);

}  // namespace varrelin::test
