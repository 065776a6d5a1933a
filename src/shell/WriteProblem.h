#pragma once

#include <string>

namespace varrelin {

// Why a file at path cannot be written, in words: the part of its folder that is a file, a
// folder that cannot be made (it makes the missing ones on the way, as writing would), the file
// being a folder, or the system's reason.
std::string whyNotWritable(const std::string& path);

}  // namespace varrelin
