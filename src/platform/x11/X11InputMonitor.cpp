/*
 * Listens to raw XInput2 events and turns them into pointer callbacks and the time of the last key
 * press. start selects the events and launches run, which drains the connection, hands XInput
 * events to handleCookie and then sleeps in poll until the server or wakeFd_ has something. The
 * pointer handler is called on that thread, while the key time crosses to other threads through an
 * atomic. stop ends the thread and clears the selection, after which start may be called again.
 */
#include "platform/x11/X11InputMonitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "platform/x11/ServerTime.h"

namespace varrelin {

namespace {

// Lies below every real time, so the first key press wins the std::max in handleCookie.
constexpr double never = -std::numeric_limits<double>::infinity();

// The server names each master's XTEST slaves "<master> XTEST pointer" / "... keyboard". Asking
// for the "XTEST Device" property instead would race with devices going away, and a failed request
// ends the process under Xlib's default error handler.
bool isXtestDevice(const XIDeviceInfo& info) {
    return info.name && std::strstr(info.name, "XTEST") != nullptr;
}

}  // namespace

std::unique_ptr<X11InputMonitor> X11InputMonitor::open(const Clock& clock,
                                                       const char* displayName) {
    XInitThreads();
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy) return nullptr;
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    // XIQueryVersion takes the wanted version in major and minor and overwrites them with the
    // server's answer: 2.1 is refused, 2.2 accepted.
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    return std::unique_ptr<X11InputMonitor>(new X11InputMonitor(clock, dpy, opcode, wake));
}

X11InputMonitor::X11InputMonitor(const Clock& clock, Display* dpy, int xiOpcode, int wakeFd)
    : clock_(clock), dpy_(dpy), xiOpcode_(xiOpcode), wakeFd_(wakeFd), lastKeyT_(never) {}

X11InputMonitor::~X11InputMonitor() {
    stop();
    XCloseDisplay(dpy_);
    close(wakeFd_);
}

bool X11InputMonitor::start(PointerHandler handler) {
    std::lock_guard lock(startStop_);
    if (thread_.joinable()) return false;
    // Set before the thread exists, so run can read it without a lock.
    handler_ = std::move(handler);
    const Window root = DefaultRootWindow(dpy_);

    // Raw events for every master device: selecting all devices would deliver each event twice.
    unsigned char rawBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(rawBits, XI_RawMotion);
    XISetMask(rawBits, XI_RawButtonPress);
    XISetMask(rawBits, XI_RawKeyPress);
    XISetMask(rawBits, XI_RawTouchBegin);
    unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchyBits, XI_HierarchyChanged);
    XIEventMask masks[2] = {{XIAllMasterDevices, sizeof rawBits, rawBits},
                            {XIAllDevices, sizeof hierarchyBits, hierarchyBits}};
    XISelectEvents(dpy_, root, masks, 2);
    // Queried after hierarchy changes are selected, so a device added later triggers a refresh
    // instead of being missed.
    refreshXtestDevices();
    XSync(dpy_, False);

    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// Must not be called from the pointer handler, which runs on the very thread being joined.
void X11InputMonitor::stop() {
    std::lock_guard lock(startStop_);
    if (!thread_.joinable()) return;
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = write(wakeFd_, &one, sizeof one);
    thread_.join();
    uint64_t drain = 0;
    // Empties the eventfd; a leftover count would keep it readable and make poll return at once
    // after the next start.
    [[maybe_unused]] const ssize_t r = read(wakeFd_, &drain, sizeof drain);
    unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask masks[2] = {{XIAllMasterDevices, sizeof none, none},
                            {XIAllDevices, sizeof none, none}};
    XISelectEvents(dpy_, DefaultRootWindow(dpy_), masks, 2);
    XSync(dpy_, False);
}

double X11InputMonitor::secondsSinceLastKeyDown() const {
    const double last = lastKeyT_.load();
    if (last == never) return std::numeric_limits<double>::max();
    return clock_.now() - last;
}

void X11InputMonitor::refreshXtestDevices() {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(dpy_, XIAllDevices, &count);
    // Rebuilt from empty so that ids of removed devices do not linger.
    xtestDevices_.clear();
    for (int k = 0; k < count; ++k) {
        if (devices[k].use == XISlavePointer || devices[k].use == XISlaveKeyboard) {
            if (isXtestDevice(devices[k])) xtestDevices_.insert(devices[k].deviceid);
        }
    }
    if (devices) XIFreeDeviceInfo(devices);
}

void X11InputMonitor::run() {
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stopping_) {
        // Xlib may already hold events it has read from the socket, which poll cannot see, so its
        // queue is emptied before sleeping.
        while (XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            XGenericEventCookie* cookie = &ev.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xiOpcode_) continue;
            if (!XGetEventData(dpy_, cookie)) continue;
            handleCookie(cookie);
            XFreeEventData(dpy_, cookie);
        }
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents & (POLLERR | POLLHUP)) break;  // the server went away
    }
}

void X11InputMonitor::handleCookie(void* p) {
    auto* cookie = static_cast<XGenericEventCookie*>(p);
    // Handled before the cast below, since its data is not an XIRawEvent.
    if (cookie->evtype == XI_HierarchyChanged) {
        refreshXtestDevices();
        return;
    }
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    // With the clock at 100.250 s, a stamp of 100200 is 50 ms old and gives 100.200.
    const double t = serverTimeToClock(static_cast<uint32_t>(raw->time), clock_.now());
    const bool ours = xtestDevices_.count(raw->sourceid) > 0;
    switch (cookie->evtype) {
        case XI_RawKeyPress:
            // An implausible stamp is replaced by the current time, so a later event can carry an
            // earlier one; the maximum keeps the value from going back. The separate load and
            // store lose nothing because no other thread writes it.
            if (!ours) lastKeyT_ = std::max(lastKeyT_.load(), t);
            break;
        case XI_RawMotion:
        case XI_RawButtonPress:
        case XI_RawTouchBegin:
            if (handler_) handler_(t, ours);
            break;
        default:
            break;
    }
}

}  // namespace varrelin
