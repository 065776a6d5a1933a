#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "motion/Vec3.h"

namespace varrelin::hid {

// The usages that identify the built-in sensors.
struct Usage {
    uint32_t page = 0;
    uint32_t usage = 0;
    friend bool operator==(const Usage&, const Usage&) = default;
};
inline constexpr Usage accelerometerUsage{0xFF00, 3};
inline constexpr Usage lidAngleUsage{0x20, 0x8A};

// Accelerometer input reports are at least this long; shorter ones carry no sample.
inline constexpr size_t accelReportMinLength = 18;
// Lid angle: feature report 1, read into a buffer of this size.
inline constexpr uint8_t lidReportId = 1;
inline constexpr size_t lidReportLength = 8;

// x, y, z from bytes 6, 10 and 14 as little-endian signed 16.16 fixed point, in g. Absent for
// reports shorter than 18 bytes.
std::optional<Vec3> decodeAccelReport(const uint8_t* bytes, size_t length);

// The lid angle in whole degrees from bytes 1-2 (little-endian, unsigned); absent under 3 bytes.
std::optional<int> decodeLidReport(const uint8_t* bytes, size_t length);

// The usages of the top-level application collections a report descriptor declares, in order.
// Reads only the items needed for that (usage page, usage, collection, end collection); anything
// malformed ends the walk and keeps what was found so far.
std::vector<Usage> applicationUsages(const uint8_t* descriptor, size_t length);

bool declares(const uint8_t* descriptor, size_t length, Usage wanted);

}  // namespace varrelin::hid
