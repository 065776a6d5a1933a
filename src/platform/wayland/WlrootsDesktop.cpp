#include "platform/wayland/WlrootsDesktop.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "platform/ButtonChange.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace varrelin {

namespace {

// Event times are milliseconds of the monotonic clock, as input devices stamp them.
uint32_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// A wheel click as libinput reports it: 15 degrees.
constexpr double kAxisPerClick = 15.0;

}  // namespace

Result<std::unique_ptr<WlrootsDesktop>> WlrootsDesktop::connect(const char* name) {
    const auto fail = [](const char* text) { return Failure{text}; };
    std::unique_ptr<WlrootsDesktop> d(new WlrootsDesktop);
    d->display_ = wl_display_connect(name);
    if (!d->display_) return fail("no Wayland display to connect to");
    if (!readGlobals(d->display_, d->globals_)) return fail("the Wayland display closed");
    const auto offer = d->globals_.find("zwlr_virtual_pointer_manager_v1");
    if (offer.name == 0) return fail("the compositor offers no wlroots virtual pointer");
    if (d->globals_.main.logical.width < 1) return fail("the compositor shows no output");
    d->size_ = d->globals_.main.logical;
    d->manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
        d->globals_.registry, offer.name, &zwlr_virtual_pointer_manager_v1_interface,
        std::min<uint32_t>(offer.version, 2)));
    // Bound to the main output, the absolute extent spans that output rather than the layout.
    d->pointer_ =
        offer.version >= 2
            ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                  d->manager_, nullptr, d->globals_.main.output)
            : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(d->manager_, nullptr);
    if (wl_display_roundtrip(d->display_) < 0)
        return fail("the compositor refused a virtual pointer");
    return d;
}

WlrootsDesktop::~WlrootsDesktop() {
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (manager_) zwlr_virtual_pointer_manager_v1_destroy(manager_);
    releaseGlobals(globals_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

bool WlrootsDesktop::canPost() const {
    std::lock_guard lock(mutex_);
    return !broken_;
}

void WlrootsDesktop::flush() {
    // A compositor that went away (or ended the connection for a protocol error) takes every later
    // event with it; canPost() then says so.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) broken_ = true;
    if (wl_display_get_error(display_) != 0) broken_ = true;
}

Size WlrootsDesktop::outputSize() const {
    std::lock_guard lock(mutex_);
    readEvents();
    return size_;
}

void WlrootsDesktop::readEvents() const {
    if (broken_) return;
    if (wl_display_prepare_read(display_) == 0) {
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        if (poll(&fd, 1, 0) > 0) {
            if (wl_display_read_events(display_) < 0) broken_ = true;
        } else {
            wl_display_cancel_read(display_);
        }
    }
    if (wl_display_dispatch_pending(display_) < 0) broken_ = true;
    // An output that is switched off reports no size for a moment; the last one serves meanwhile.
    if (globals_.main.logical.width >= 1 && globals_.main.logical.height >= 1)
        size_ = globals_.main.logical;
}

void WlrootsDesktop::moveTo(Point p, uint32_t time) {
    readEvents();
    const auto w = static_cast<uint32_t>(size_.width), h = static_cast<uint32_t>(size_.height);
    const auto x = static_cast<uint32_t>(std::lround(std::clamp(p.x, 0.0, size_.width - 1)));
    const auto y = static_cast<uint32_t>(std::lround(std::clamp(p.y, 0.0, size_.height - 1)));
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, time, x, y, w, h);
}

void WlrootsDesktop::postMouse(MouseEventType type, Point p, MouseButton /*button*/,
                               int /*clicks*/) {
    std::lock_guard lock(mutex_);
    if (broken_) return;
    const uint32_t time = nowMs();
    moveTo(p, time);
    zwlr_virtual_pointer_v1_frame(pointer_);
    // The button changes in a frame of its own, after the pointer has arrived.
    if (const auto change = buttonChange(type)) {
        zwlr_virtual_pointer_v1_button(
            pointer_, time, static_cast<uint32_t>(change->code),
            change->pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
    }
    flush();
}

void WlrootsDesktop::postScroll(int32_t pixels) {
    std::lock_guard lock(mutex_);
    if (broken_) return;
    const int32_t clicks = wheel_.add(pixels);
    if (clicks == 0) return;
    // Wayland's vertical axis grows downwards; ours scrolls up for positive amounts.
    const int32_t steps = -clicks;
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, nowMs(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_double(steps * kAxisPerClick), steps);
    zwlr_virtual_pointer_v1_frame(pointer_);
    flush();
}

}  // namespace varrelin
