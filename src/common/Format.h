#pragma once

#include <string>

namespace varrelin {

// printf-style formatting into a string; log lines and labels are written with it.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace varrelin
