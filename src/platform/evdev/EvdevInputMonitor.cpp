/*
 * Reads evdev devices on one thread and turns their events into pointer callbacks and the time of
 * the last key press. start() sets up an inotify watch and an eventfd, scans the directory and
 * launches run(), which polls both along with each open device. A change in the directory leads to
 * a new scan; device input goes through readDevice() and activity(). devicesMutex_ guards the
 * device map and is held while the handler runs, so the handler must not call deviceCount() or
 * stop().
 */
#include "platform/evdev/EvdevInputMonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

namespace varrelin {

namespace {

// Lower than any event time, so the first key press wins the std::max in readDevice().
constexpr double never = -std::numeric_limits<double>::infinity();

bool has(const libevdev* d, unsigned int type, unsigned int code) {
    return libevdev_has_event_code(d, type, code) == 1;
}

}  // namespace

EvdevInputMonitor::DeviceKind EvdevInputMonitor::classify(const libevdev* d,
                                                          const std::string& ownName) {
    const char* name = libevdev_get_name(d);
    if (name && ownName == name) return DeviceKind::ignored;
    // A joystick reports ABS_X too, so that axis counts only together with a left button, touch or
    // pen. A wheel alone or a multi-touch position is enough by itself.
    const bool pointer =
        (has(d, EV_REL, REL_X) && has(d, EV_REL, REL_Y)) || has(d, EV_REL, REL_WHEEL) ||
        (has(d, EV_ABS, ABS_X) &&
         (has(d, EV_KEY, BTN_LEFT) || has(d, EV_KEY, BTN_TOUCH) || has(d, EV_KEY, BTN_TOOL_PEN))) ||
        has(d, EV_ABS, ABS_MT_POSITION_X);
    // A power button also reports EV_KEY; asking for both a letter and the space bar keeps such
    // devices out.
    const bool keyboard = has(d, EV_KEY, KEY_A) && has(d, EV_KEY, KEY_SPACE);
    if (pointer && keyboard) return DeviceKind::pointerAndKeyboard;
    if (pointer) return DeviceKind::pointer;
    if (keyboard) return DeviceKind::keyboard;
    return DeviceKind::ignored;
}

EvdevInputMonitor::Activity EvdevInputMonitor::activity(DeviceKind kind, const input_event& e) {
    const bool pointer = kind == DeviceKind::pointer || kind == DeviceKind::pointerAndKeyboard;
    const bool keyboard = kind == DeviceKind::keyboard || kind == DeviceKind::pointerAndKeyboard;
    switch (e.type) {
        case EV_REL:
            return pointer && e.value != 0 ? Activity::pointer : Activity::none;
        case EV_ABS:
            return pointer ? Activity::pointer : Activity::none;
        case EV_KEY:
            // Codes from BTN_MISC (0x100) up are handled as buttons, lower ones as keys. BTN_LEFT
            // (0x110) with value 1 on a pointer gives pointer, with value 0 none.
            if (e.code >= BTN_MISC) {
                // Button presses and touches; releases are no new use of the pointer.
                return pointer && e.value == 1 ? Activity::pointer : Activity::none;
            }
            return keyboard && (e.value == 1 || e.value == 2) ? Activity::keyPress : Activity::none;
        default:
            return Activity::none;
    }
}

EvdevInputMonitor::EvdevInputMonitor(const Clock& clock, std::string ownDeviceName,
                                     std::string directory)
    : clock_(clock),
      ownName_(std::move(ownDeviceName)),
      dir_(std::move(directory)),
      lastKeyT_(never) {}

EvdevInputMonitor::~EvdevInputMonitor() {
    stop();
}

bool EvdevInputMonitor::start(PointerHandler handler) {
    // A joinable thread is the sign that the monitor is running; a second start() changes nothing.
    if (thread_.joinable()) return false;
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // IN_ATTRIB matters because permissions may be set after the node is created: that change
    // triggers a rescan, and addDevice() tries again, as a failed open leaves no entry.
    if (inotify_ < 0 ||
        inotify_add_watch(inotify_, dir_.c_str(), IN_CREATE | IN_ATTRIB | IN_DELETE) < 0) {
        if (inotify_ >= 0) close(inotify_);
        inotify_ = -1;
        return false;
    }
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    handler_ = std::move(handler);
    stopping_ = false;
    // The watch is already in place, so a device that appears during the scan is still noticed by
    // run().
    scan();
    thread_ = std::thread([this] { run(); });
    return true;
}

void EvdevInputMonitor::stop() {
    if (!thread_.joinable()) return;
    // Set before the write, so the thread sees it whenever it wakes. The eventfd is needed because
    // poll() waits without a time limit.
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = write(wake_, &one, sizeof one);
    // The thread polls and reads these descriptors, so it has to end before they are closed.
    thread_.join();
    closeAll();
    close(inotify_);
    close(wake_);
    inotify_ = wake_ = -1;
}

double EvdevInputMonitor::secondsSinceLastKeyDown() const {
    const double last = lastKeyT_.load();
    // With no key press yet this gives a huge but finite number, where the subtraction below would
    // give infinity.
    if (last == never) return std::numeric_limits<double>::max();
    return clock_.now() - last;
}

size_t EvdevInputMonitor::deviceCount() const {
    std::lock_guard lock(devicesMutex_);
    size_t n = 0;
    // Ignored devices stay in the map with no open descriptor, so they must not be counted.
    for (const auto& [path, d] : devices_) n += d.kind != DeviceKind::ignored;
    return n;
}

void EvdevInputMonitor::scan() {
    DIR* dir = opendir(dir_.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // A prefix test: "event3" passes, "mouse0" does not.
        if (name.rfind("event", 0) == 0) addDevice(dir_ + "/" + name);
    }
    closedir(dir);
}

void EvdevInputMonitor::addDevice(const std::string& path) {
    std::lock_guard lock(devicesMutex_);
    // Known paths are skipped, so scan() can run again after each directory change without opening
    // a device twice.
    if (devices_.count(path)) return;
    Device d;
    d.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (d.fd < 0) return;  // not allowed (yet: udev may still be setting permissions)
    if (libevdev_new_from_fd(d.fd, &d.dev) < 0) {
        close(d.fd);
        return;
    }
    d.kind = classify(d.dev, ownName_);
    if (d.kind == DeviceKind::ignored) {
        libevdev_free(d.dev);
        close(d.fd);
        // Back to fd -1 and a null dev, so that run() does not poll the entry and closeAll() does
        // not free it a second time.
        d = Device{};
    } else {
        libevdev_set_clock_id(d.dev, CLOCK_MONOTONIC);
    }
    devices_[path] = d;  // ignored devices are remembered so they are not opened again
}

void EvdevInputMonitor::readDevice(const std::string& path, Device& d) {
    input_event e;
    // Drains the device until it would block. The caller holds devicesMutex_; if the device is
    // lost its entry is erased, so neither path nor d may be used after this returns.
    unsigned int flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        const int rc = libevdev_next_event(d.dev, flags, &e);
        // While syncing, libevdev hands out the state differences with this same status, so each
        // event goes on to be handled below. -EAGAIN then marks the end of the sync, and normal
        // reading resumes.
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            flags = LIBEVDEV_READ_FLAG_SYNC;  // catch up after dropped events
        } else if (rc == -EAGAIN && flags == LIBEVDEV_READ_FLAG_SYNC) {
            flags = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        } else if (rc != LIBEVDEV_READ_STATUS_SUCCESS) {
            if (rc != -EAGAIN) {
                // The device went away.
                libevdev_free(d.dev);
                close(d.fd);
                const std::string gone = path;  // path belongs to the entry being erased
                devices_.erase(gone);
            }
            return;
        }
        // Seconds and microseconds become one number: 12 s and 500000 µs give 12.5.
        const double t =
            static_cast<double>(e.input_event_sec) + static_cast<double>(e.input_event_usec) * 1e-6;
        switch (activity(d.kind, e)) {
            case Activity::pointer:
                if (handler_) handler_(t, false);
                break;
            case Activity::keyPress:
                // Keeps the time from going back when devices are read out of order. Load and
                // store need not be one atomic step, as only this thread writes the value.
                lastKeyT_ = std::max(lastKeyT_.load(), t);
                break;
            case Activity::none:
                break;
        }
    }
}

void EvdevInputMonitor::run() {
    while (!stopping_) {
        // Built anew each round because devices come and go. Slots 0 and 1 are fixed, so the
        // device in slot k has its path in paths[k - 2].
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
        std::vector<std::string> paths;
        {
            std::lock_guard lock(devicesMutex_);
            for (const auto& [path, d] : devices_) {
                if (d.fd < 0) continue;
                fds.push_back({d.fd, POLLIN, 0});
                paths.push_back(path);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) return;
        if (fds[1].revents & POLLIN) {
            alignas(inotify_event) char buf[4096];
            // The contents are not needed: any change leads to a full check. The descriptor is
            // non-blocking, so the loop ends once the queue is empty.
            while (read(inotify_, buf, sizeof buf) > 0) {
            }
            // Forget devices whose node is gone, then look for new ones.
            {
                std::lock_guard lock(devicesMutex_);
                for (auto it = devices_.begin(); it != devices_.end();) {
                    if (access(it->first.c_str(), F_OK) != 0) {
                        if (it->second.dev) libevdev_free(it->second.dev);
                        if (it->second.fd >= 0) close(it->second.fd);
                        it = devices_.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            scan();
        }
        for (size_t k = 2; k < fds.size(); ++k) {
            if (!(fds[k].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            std::lock_guard lock(devicesMutex_);
            // Looked up again by path, since the step above or an earlier readDevice() may have
            // erased the entry after poll() returned.
            auto it = devices_.find(paths[k - 2]);
            if (it != devices_.end() && it->second.dev) readDevice(it->first, it->second);
        }
    }
}

void EvdevInputMonitor::closeAll() {
    std::lock_guard lock(devicesMutex_);
    for (auto& [path, d] : devices_) {
        if (d.dev) libevdev_free(d.dev);
        if (d.fd >= 0) close(d.fd);
    }
    devices_.clear();
}

}  // namespace varrelin
