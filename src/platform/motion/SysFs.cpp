/*
 * Small file helpers for sysfs, plus a stop signal that can interrupt a blocked reader. The number
 * and line readers build on read(), and failures come back as none, false or an empty list rather
 * than as exceptions of their own. StopSignal wraps an eventfd, so a reader can poll it next to
 * its device and wake for whichever comes first.
 */
#include "platform/motion/SysFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace varrelin::sysfs {

std::optional<std::string> read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
        if (out.size() > (1u << 20)) break;  // attributes are small; do not follow endless files
    }
    ::close(fd);
    return out;
}

std::optional<std::string> readLine(const std::string& path) {
    auto text = read(path);
    if (!text) return std::nullopt;
    const auto end = text->find('\n');
    // An empty file therefore gives an empty string, which callers can tell apart from a missing
    // one.
    if (end != std::string::npos) text->resize(end);
    return text;
}

std::optional<double> readNumber(const std::string& path) {
    const auto line = readLine(path);
    if (!line) return std::nullopt;
    const char* begin = line->c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // Rejects text without a number, values out of range for a double, and the "inf" and "nan"
    // that strtod accepts.
    if (end == begin || errno != 0 || !std::isfinite(v)) return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
    // Anything but blanks after the number fails the whole read, so "12 34" is none and not 12.
    if (*end != '\0') return std::nullopt;
    return v;
}

bool write(const std::string& path, const std::string& text) {
    // Without O_CREAT a missing attribute is a failure and no stray file is made.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_TRUNC);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    return n == ssize_t(text.size());
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

// Orders "name2" before "name10".
bool naturalLess(const std::string& a, const std::string& b) {
    // Runs of digits are compared as numbers of any length, without converting them. For "hidraw2"
    // and "hidraw10" the letters match, then "2" is shorter than "10" and so sorts first.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            // With leading zeros gone, a longer run is a larger number. A run of zeros becomes
            // empty and sorts below the others.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name has run out here; the one with less left over goes first.
    return a.size() - i < b.size() - j;
}

}  // namespace

std::vector<std::string> list(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0) ::close(fd_);
}

// Nothing in this class reads the counter back, so once raised the signal stays raised, and a wait
// that starts later ends at once too.
void StopSignal::raise() {
    const uint64_t one = 1;
    if (fd_ < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

bool StopSignal::raised() const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool StopSignal::waitReadable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {fd_, POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Stop is checked before the data, so a device that is constantly readable cannot hold up
        // the end of a loop.
        if (fds[1].revents) return false;
        // A hang-up or error also counts as readable: the caller's read then reports what
        // happened.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return true;
    }
}

}  // namespace varrelin::sysfs
