#include "platform/kwin/KWinDesktop.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fake-input-client-protocol.h"
#include "platform/ButtonChange.h"

namespace varrelin {

namespace {

// The versions that brought absolute motion and keys.
constexpr uint32_t kAbsoluteMotion = 3;
constexpr uint32_t kKeys = 4;

// What a wheel click moves on the axis of a source that sends no discrete steps: clients take 10
// for one click (Qt turns it into an angle of 120, GTK into one scroll step).
constexpr double kAxisPerClick = 10.0;

}  // namespace

Result<std::unique_ptr<KWinDesktop>> KWinDesktop::connect(const char* name) {
    auto connected = WaylandConnection::open(name);
    if (!connected) return connected.failure();
    std::unique_ptr<KWinDesktop> d(new KWinDesktop);
    d->wayland_ = *std::move(connected);
    WaylandConnection& wayland = *d->wayland_;
    const auto offer = wayland.globals().find("org_kde_kwin_fake_input");
    if (offer.name == 0) {
        return Failure{"the compositor does not offer KWin's fake input to this program"};
    }
    if (offer.version < kAbsoluteMotion) {
        return Failure{"KWin's fake input is too old for absolute motion (version " +
                       std::to_string(offer.version) + ")"};
    }
    if (wayland.outputSize().width < 1) return Failure{"the compositor shows no output"};
    d->input_ = static_cast<org_kde_kwin_fake_input*>(
        wayland.bind("org_kde_kwin_fake_input", org_kde_kwin_fake_input_interface, kKeys));
    d->version_ = std::min(offer.version, kKeys);
    // KWin grants it without asking; the words are what it would show if it asked.
    org_kde_kwin_fake_input_authenticate(d->input_, "Varrelin",
                                         "Moves the pointer, clicks and scrolls for your hand");
    if (!wayland.roundtrip()) return Failure{"KWin closed the connection to its fake input"};
    return d;
}

KWinDesktop::~KWinDesktop() {
    if (input_) org_kde_kwin_fake_input_destroy(input_);
}

bool KWinDesktop::canPost() const {
    std::lock_guard lock(mutex_);
    return !wayland_->broken();
}

Size KWinDesktop::outputSize() const {
    std::lock_guard lock(mutex_);
    wayland_->readEvents();
    return wayland_->outputSize();
}

void KWinDesktop::postMouse(MouseEventType type, Point p, MouseButton /*button*/, int /*clicks*/) {
    std::lock_guard lock(mutex_);
    if (wayland_->broken()) return;
    wayland_->readEvents();
    const Size size = wayland_->outputSize();
    const Point corner = wayland_->outputPosition();
    const double x = corner.x + std::clamp(p.x, 0.0, size.width - 1);
    const double y = corner.y + std::clamp(p.y, 0.0, size.height - 1);
    // KWin hands each request to the seat as it comes, so the button follows the arrival.
    org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(x),
                                                    wl_fixed_from_double(y));
    if (const auto change = buttonChange(type)) {
        org_kde_kwin_fake_input_button(
            input_, static_cast<uint32_t>(change->code),
            change->pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    }
    wayland_->flush();
}

void KWinDesktop::postScroll(int32_t pixels) {
    std::lock_guard lock(mutex_);
    if (wayland_->broken()) return;
    const int32_t clicks = wheel_.add(pixels);
    if (clicks == 0) return;
    // Wayland's vertical axis grows downwards; ours scrolls up for positive amounts. One request
    // per click, as a wheel turns: each reaches the client as a wheel event of its own.
    const double step = clicks > 0 ? -kAxisPerClick : kAxisPerClick;
    for (int32_t k = 0; k < std::abs(clicks); ++k) {
        org_kde_kwin_fake_input_axis(input_, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                     wl_fixed_from_double(step));
    }
    wayland_->flush();
}

bool KWinDesktop::typeKeys(const std::vector<uint32_t>& codes) {
    std::lock_guard lock(mutex_);
    if (wayland_->broken() || version_ < kKeys) return false;
    for (const uint32_t code : codes) {
        org_kde_kwin_fake_input_keyboard_key(input_, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        org_kde_kwin_fake_input_keyboard_key(input_, *it, WL_KEYBOARD_KEY_STATE_RELEASED);
    }
    wayland_->flush();
    return !wayland_->broken();
}

}  // namespace varrelin
