/*
 * Decodes raw sensor reports and walks HID report descriptors for the application collections they
 * declare. The byte readers check no bounds, so each caller makes sure of the length first. The
 * descriptor walk carries the usage page and the nesting depth from item to item, and declares
 * searches its result for one wanted usage.
 */
#include "motion/HidReports.h"

#include <algorithm>

namespace varrelin::hid {

namespace {

int32_t readI32(const uint8_t* p) {
    // The bytes are joined as unsigned values, since shifting a large top byte as a plain int
    // could overflow into the sign.
    const uint32_t u =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return static_cast<int32_t>(u);
}

uint32_t readUnsigned(const uint8_t* p, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

}  // namespace

std::optional<Vec3> decodeAccelReport(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length < accelReportMinLength) return std::nullopt;
    // Raw 0x00018000 is 98304, which scales to 1.5.
    constexpr double scale = 1.0 / 65536.0;
    return Vec3{readI32(bytes + 6) * scale, readI32(bytes + 10) * scale,
                readI32(bytes + 14) * scale};
}

std::optional<int> decodeLidReport(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length < 3) return std::nullopt;
    return int(readUnsigned(bytes + 1, 2));
}

std::vector<Usage> applicationUsages(const uint8_t* d, size_t length) {
    std::vector<Usage> found;
    if (d == nullptr) return found;
    uint32_t page = 0;
    // Local usages since the last main item; the first one names a collection.
    std::optional<Usage> firstUsage;
    // Usage page stack for push/pop, bounded so a hostile descriptor cannot grow it.
    std::vector<uint32_t> pushed;
    int depth = 0;
    size_t i = 0;
    while (i < length) {
        const uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item: size byte, tag byte, data
            // Both header bytes must be present before the size is read; a data length running
            // past the end simply ends the loop.
            if (i + 2 >= length) break;
            i += 3 + size_t(d[i + 1]);
            continue;
        }
        // The two size bits count bytes directly, except that 3 stands for four bytes.
        const size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (i + 1 + size > length) break;
        const uint8_t* data = d + i + 1;
        const uint32_t value = readUnsigned(data, size);
        const uint8_t type = (prefix >> 2) & 0x03;  // 0 main, 1 global, 2 local
        const uint8_t tag = prefix >> 4;
        if (type == 1 && tag == 0x0) {  // usage page
            page = value;
        } else if (type == 1 && tag == 0xA) {  // push
            if (pushed.size() < 64) pushed.push_back(page);
        } else if (type == 1 && tag == 0xB) {  // pop
            if (!pushed.empty()) {
                page = pushed.back();
                pushed.pop_back();
            }
        } else if (type == 2 && tag == 0x0) {  // usage; four bytes carry their own page
            if (!firstUsage) {
                // The four-byte value 0x0020008A gives page 0x20 and usage 0x8A whatever page is
                // current; shorter values take the current page.
                firstUsage = size == 4 ? Usage{value >> 16, value & 0xFFFF} : Usage{page, value};
            }
        } else if (type == 0) {
            if (tag == 0xA) {  // collection
                const bool application = size > 0 && value == 1;
                // Only outermost collections are reported, but the depth below counts collections
                // of every kind, because each has its own end item.
                if (depth == 0 && application && firstUsage) found.push_back(*firstUsage);
                ++depth;
            } else if (tag == 0xC) {  // end collection
                if (depth > 0) --depth;
            }
            // Main items such as inputs clear the usage too, so one that named a field is not
            // mistaken for the name of the next collection.
            firstUsage.reset();
        }
        i += 1 + size;
    }
    return found;
}

bool declares(const uint8_t* descriptor, size_t length, Usage wanted) {
    const auto usages = applicationUsages(descriptor, length);
    return std::find(usages.begin(), usages.end(), wanted) != usages.end();
}

}  // namespace varrelin::hid
