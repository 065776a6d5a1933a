#pragma once

#include <functional>
#include <string>

namespace varrelin {

// Where a component writes its diagnostic log lines.
using LogLine = std::function<void(const std::string&)>;

}  // namespace varrelin
