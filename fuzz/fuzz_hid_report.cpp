// Accelerometer and lid reports are device input: any length and content must be decoded or
// ignored, and a stream of them must never crash the knock recognition.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ManualQueue.h"
#include "motion/HidReports.h"
#include "motion/MotionSensor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varrelin;
    std::vector<uint8_t> bytes(data, data + size);
    if (auto v = hid::decodeAccelReport(bytes.data(), bytes.size())) {
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) __builtin_trap();
        if (size < hid::accelReportMinLength) __builtin_trap();
    }
    if (auto a = hid::decodeLidReport(bytes.data(), bytes.size())) {
        if (*a < 0 || *a > 65535) __builtin_trap();
    }

    // The input as a stream of reports: the first byte of each chunk is its length.
    ManualClock clock(100);
    ManualQueue main(clock);
    NoMotionDevices none;
    MotionSensor sensor(none, main, clock);
    int knocks = 0;
    sensor.onKnock = [&](double g) {
        if (!(g >= 0)) __builtin_trap();
        ++knocks;
    };
    sensor.setThreshold(0.05);
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t length = std::min<size_t>(bytes[at], bytes.size() - at - 1);
        clock.advance(0.0025);
        sensor.handle(bytes.data() + at + 1, length);
        at += 1 + length;
    }
    main.runPending();
    const auto s = sensor.takeSnapshot();
    if (s.samples < 0 || !(s.peak >= 0)) __builtin_trap();
    return 0;
}
