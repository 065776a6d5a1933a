/*
 * Formats in two passes, one to measure the text and one to write it, so the result has no fixed
 * length limit.
 */
#include "common/Format.h"

#include <cstdarg>
#include <cstdio>

namespace varrelin {

std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    // Measuring uses up an argument list, so it gets a copy and the original stays fresh for the
    // second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    // Empty text and a formatting error both return an empty string.
    if (n > 0) {
        // One extra byte for the terminating zero, cut off again below.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), pattern, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

}  // namespace varrelin
