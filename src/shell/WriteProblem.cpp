/*
 * Finds why a path cannot be written by walking its folders from the top down, creating missing
 * ones, then looking at the file itself. The first obstacle met is the answer, so the order of the
 * checks decides the wording.
 */
#include "shell/WriteProblem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varrelin {

std::string whyNotWritable(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    // Stops at each slash and at the end: /a/b/c.txt has the folder /a/b, so /a is tried, then
    // /a/b. Starting at 1 keeps a leading slash from giving an empty part.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/') continue;
        const std::string part = folder.substr(0, i);
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return part + " is a file, not a folder";
            continue;
        }
        if (errno != ENOENT) return part + ": " + std::strerror(errno);
        if (::mkdir(part.c_str(), 0700) != 0) {
            return "cannot create " + part + ": " + std::strerror(errno);
        }
    }
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return path + " is a folder";
    if (::access(folder.c_str(), W_OK) != 0) return folder + ": " + std::strerror(errno);
    if (exists && ::access(path.c_str(), W_OK) != 0) return path + ": " + std::strerror(errno);
    return "the file system refused it";
}

}  // namespace varrelin
