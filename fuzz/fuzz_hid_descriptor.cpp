// Report descriptors come from whatever device the kernel lists; none may crash the search for
// the motion sensors.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "motion/HidReports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varrelin;
    // A copy of exactly the input's size, so reading one byte too far is caught.
    std::vector<uint8_t> bytes(data, data + size);
    const auto usages = hid::applicationUsages(bytes.data(), bytes.size());
    // Every usage found must come from an application collection, which takes two bytes at least.
    if (usages.size() > size / 2 + 1) __builtin_trap();
    hid::declares(bytes.data(), bytes.size(), hid::accelerometerUsage);
    hid::declares(bytes.data(), bytes.size(), hid::lidAngleUsage);
    return 0;
}
