// The stored calibration record is outside input: any bytes must decode to a usable record or to
// "unreadable", never crash or read past a parameter list, and a record that decodes must map
// every corner of the camera image near the screen and survive being stored again unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mapping/CalibrationData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varrelin;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto record = decodeCalibration(bytes);
    if (!record) return 0;
    if (!record->isApplicable()) __builtin_trap();
    for (const Point corner : {Point{0, 0}, Point{1, 0}, Point{0, 1}, Point{1, 1}}) {
        const Point n = record->map({corner, {0, 0}});
        if (!(std::abs(n.x) <= CalibrationData::kMaxScreens &&
              std::abs(n.y) <= CalibrationData::kMaxScreens))
            __builtin_trap();
    }
    for (const PointerInput in : {PointerInput{{0.5, 0.45}, {0, -1}}, PointerInput{{0, 0}, {0, 0}},
                                  PointerInput{{1, 1}, {0.3, 0.2}}}) {
        const Point p = record->map(in);
        (void)p;
    }
    const auto again = encodeCalibration(*record);
    if (!again) __builtin_trap();  // decoded numbers are finite, so they can be written back
    const auto back = decodeCalibration(*again);
    if (!back || !(*back == *record)) __builtin_trap();
    return 0;
}
