/*
 * Posts pointer motion, buttons and wheel clicks through a wlroots virtual pointer on its own
 * Wayland connection. connect() checks that the compositor has what is needed, creates the device
 * and waits for the compositor's answer. After that, each post takes the mutex, gives up if the
 * connection is broken, queues its requests in frames and flushes them. The mutex also covers the
 * size and status queries, because reading events changes the same connection state.
 */
#include "platform/wayland/WlrootsDesktop.h"

#include <algorithm>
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
    // The cast keeps the low 32 bits, so the value wraps after about 49.7 days of uptime.
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// A wheel click as libinput reports it: 15 degrees.
constexpr double kAxisPerClick = 15.0;

}  // namespace

Result<std::unique_ptr<WlrootsDesktop>> WlrootsDesktop::connect(const char* name) {
    const auto fail = [](const char* text) { return Failure{text}; };
    auto connected = WaylandConnection::open(name);
    if (!connected) return connected.failure();
    std::unique_ptr<WlrootsDesktop> d(new WlrootsDesktop);
    d->wayland_ = *std::move(connected);
    WaylandConnection& wayland = *d->wayland_;
    const auto offer = wayland.globals().find("zwlr_virtual_pointer_manager_v1");
    if (offer.name == 0) return fail("the compositor offers no wlroots virtual pointer");
    if (wayland.outputSize().width < 1) return fail("the compositor shows no output");
    d->manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(wayland.bind(
        "zwlr_virtual_pointer_manager_v1", zwlr_virtual_pointer_manager_v1_interface, 2));
    // Bound to the main output, the absolute extent spans that output rather than the layout.
    d->pointer_ =
        offer.version >= 2
            ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                  d->manager_, nullptr, wayland.globals().main.output)
            : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(d->manager_, nullptr);
    // Requests are only queued until now; the round trip sends them and brings back a protocol
    // error if there was one.
    if (!wayland.roundtrip()) return fail("the compositor refused a virtual pointer");
    return d;
}

// This body runs before the members are destroyed, so the proxies go while wayland_ is still
// connected.
WlrootsDesktop::~WlrootsDesktop() {
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (manager_) zwlr_virtual_pointer_manager_v1_destroy(manager_);
}

bool WlrootsDesktop::canPost() const {
    std::lock_guard lock(mutex_);
    return !wayland_->broken();
}

Size WlrootsDesktop::outputSize() const {
    std::lock_guard lock(mutex_);
    wayland_->readEvents();
    return wayland_->outputSize();
}

// The caller must hold the mutex. Pending events are read first, so that the clamp and the extent
// use the same, current size. On a 1920-wide output x is held to 0 to 1919 and sent with an extent
// of 1920.
void WlrootsDesktop::moveTo(Point p, uint32_t time) {
    wayland_->readEvents();
    const Size size = wayland_->outputSize();
    const auto w = static_cast<uint32_t>(size.width), h = static_cast<uint32_t>(size.height);
    const auto x = static_cast<uint32_t>(std::lround(std::clamp(p.x, 0.0, size.width - 1)));
    const auto y = static_cast<uint32_t>(std::lround(std::clamp(p.y, 0.0, size.height - 1)));
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, time, x, y, w, h);
}

void WlrootsDesktop::postMouse(MouseEventType type, Point p, MouseButton /*button*/,
                               int /*clicks*/) {
    std::lock_guard lock(mutex_);
    if (wayland_->broken()) return;
    // One timestamp serves both frames, so motion and button count as simultaneous while their
    // order is kept.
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
    wayland_->flush();
}

void WlrootsDesktop::postScroll(int32_t pixels) {
    std::lock_guard lock(mutex_);
    if (wayland_->broken()) return;
    // Scrolls too small for a whole click send nothing; wheel_ holds the remainder.
    const int32_t clicks = wheel_.add(pixels);
    if (clicks == 0) return;
    // Wayland's vertical axis grows downwards; ours scrolls up for positive amounts.
    const int32_t steps = -clicks;
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    // Carries both the distance and the click count: two clicks up become -2 steps and an axis
    // value of -30.
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, nowMs(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_double(steps * kAxisPerClick), steps);
    zwlr_virtual_pointer_v1_frame(pointer_);
    wayland_->flush();
}

}  // namespace varrelin
