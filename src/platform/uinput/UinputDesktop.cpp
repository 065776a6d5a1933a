/*
 * Turns mouse and scroll requests into evdev records written to a kernel virtual device. Each post
 * takes the mutex, lets followDisplay compare the display's present size and scale with those the
 * device was built for, and then hands one or more reports to emit. An fd_ of -1 means there is no
 * device, so posts are dropped until a re-creation succeeds. The scroll remainders are kept apart
 * from the descriptor and outlast a re-creation.
 */
#include "platform/uinput/UinputDesktop.h"

#include <linux/uinput.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/ScreenMapping.h"

namespace varrelin {

namespace {

bool setBits(UinputIo& io, int fd, unsigned long request, std::initializer_list<int> codes) {
    for (int code : codes) {
        if (io.ioctlInt(fd, request, code) < 0) return false;
    }
    return true;
}

// What the system said about the call that just failed, when it said anything.
std::string systemReason() {
    return errno ? std::string(": ") + std::strerror(errno) : std::string();
}

}  // namespace

bool UinputDesktop::available(UinputIo& io, const char* path) {
    const int fd = io.open(path);
    if (fd < 0) return false;
    io.close(fd);
    return true;
}

namespace {

// Whole pixels let followDisplay compare sizes exactly: 1280 x 800 points at scale 1.5 give 1920 x
// 1200.
Size devicePixels(const DisplayInfo& display, double scale) {
    const Size points = display.mainDisplaySize();
    return {std::round(points.width * scale), std::round(points.height * scale)};
}

}  // namespace

Result<std::unique_ptr<UinputDesktop>> UinputDesktop::create(const DisplayInfo& display,
                                                             UinputIo& io, const char* path) {
    std::unique_ptr<UinputDesktop> d(new UinputDesktop(io, path, display));
    if (const auto opened = d->openDevice(); !opened) return opened.failure();
    return d;
}

Result<void> UinputDesktop::openDevice() {
    // scale_ and axes_ are stored before the device exists, so after a failure they may already
    // match the display; followDisplay therefore checks fd_ as well.
    scale_ = saneScale(display_.devicePixelRatio());
    axes_ = devicePixels(display_, scale_);
    if (axes_.width < 1 || axes_.height < 1) return Failure{"the main display has no size yet"};
    // Cleared so that a failure that sets no errno is not reported with the reason of an earlier
    // call.
    errno = 0;
    const int fd = io_.open(path_);
    if (fd < 0) return Failure{"cannot open " + std::string(path_) + systemReason()};
    // The kernel accepts these capabilities only before UI_DEV_CREATE, and each && skips the
    // remaining calls once one has failed.
    bool ok = setBits(io_, fd, UI_SET_EVBIT, {EV_SYN, EV_KEY, EV_ABS, EV_REL}) &&
              setBits(io_, fd, UI_SET_KEYBIT, {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) &&
              setBits(io_, fd, UI_SET_ABSBIT, {ABS_X, ABS_Y}) &&
              setBits(io_, fd, UI_SET_RELBIT, {REL_WHEEL, REL_WHEEL_HI_RES});
    // Ranges are inclusive, so a width of 1920 gives 0 to 1919.
    const int32_t maxima[2] = {static_cast<int32_t>(axes_.width) - 1,
                               static_cast<int32_t>(axes_.height) - 1};
    const int axes[2] = {ABS_X, ABS_Y};
    for (int k = 0; ok && k < 2; ++k) {
        uinput_abs_setup abs{};
        abs.code = static_cast<uint16_t>(axes[k]);
        abs.absinfo.minimum = 0;
        abs.absinfo.maximum = maxima[k];
        ok = io_.ioctl(fd, UI_ABS_SETUP, &abs) >= 0;
    }
    if (ok) {
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        setup.id.vendor = 0x5652;   // "VR"
        setup.id.product = 0x4c4e;  // "LN"
        setup.id.version = 1;
        std::strncpy(setup.name, deviceName, UINPUT_MAX_NAME_SIZE - 1);
        ok = io_.ioctl(fd, UI_DEV_SETUP, &setup) >= 0 && io_.ioctlInt(fd, UI_DEV_CREATE, 0) >= 0;
    }
    if (!ok) {
        // Read before close, which could overwrite errno.
        const std::string why = systemReason();
        io_.close(fd);
        return Failure{"cannot create the virtual pointer through " + std::string(path_) + why};
    }
    fd_ = fd;
    return {};
}

void UinputDesktop::closeDevice() {
    if (fd_ < 0) return;
    io_.ioctlInt(fd_, UI_DEV_DESTROY, 0);
    io_.close(fd_);
    fd_ = -1;
}

bool UinputDesktop::followDisplay() {
    const double scale = saneScale(display_.devicePixelRatio());
    if (fd_ >= 0 && scale == scale_ && devicePixels(display_, scale) == axes_) return true;
    // A new device with the new ranges; while it cannot be made (no display size yet, the node
    // gone) events are dropped and the next one tries again.
    closeDevice();
    return openDevice().ok();
}

UinputDesktop::~UinputDesktop() {
    closeDevice();
}

input_event UinputDesktop::ev(uint16_t type, uint16_t code, int32_t value) const {
    input_event e{};  // the kernel stamps the time
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

void UinputDesktop::absTo(std::vector<input_event>& out, Point p) const {
    // Clamped before rounding, so a point off the screen lands on its edge: at scale 1.5 and 1920
    // pixels, x = 100 gives 150, while x = 1300 gives 1950 and is held to 1919. The minimum of one
    // pixel in openDevice keeps the upper bound from falling below zero.
    const auto x =
        static_cast<int32_t>(std::lround(std::clamp(p.x * scale_, 0.0, axes_.width - 1)));
    const auto y =
        static_cast<int32_t>(std::lround(std::clamp(p.y * scale_, 0.0, axes_.height - 1)));
    out.push_back(ev(EV_ABS, ABS_X, x));
    out.push_back(ev(EV_ABS, ABS_Y, y));
}

void UinputDesktop::emit(std::vector<input_event> events) {
    events.push_back(ev(EV_SYN, SYN_REPORT, 0));
    // One write per report keeps a report whole. A failed write drops the event rather than
    // retrying it: an event that cannot be posted now would land at the wrong moment later.
    io_.write(fd_, events.data(), events.size() * sizeof(input_event));
}

void UinputDesktop::postMouse(MouseEventType type, Point p, MouseButton /*button*/,
                              int /*clicks*/) {
    std::lock_guard lock(mutex_);
    if (!followDisplay()) return;
    std::vector<input_event> out;
    absTo(out, p);
    switch (type) {
        // Position alone is enough for a drag, since the button stays down in the device until its
        // up event.
        case MouseEventType::moved:
        case MouseEventType::leftDragged:
            break;
        case MouseEventType::leftDown:
        case MouseEventType::leftUp:
            // The button changes in a report of its own, after the pointer has arrived.
            emit(std::move(out));
            out.clear();
            out.push_back(ev(EV_KEY, BTN_LEFT, type == MouseEventType::leftDown ? 1 : 0));
            break;
        case MouseEventType::rightDown:
        case MouseEventType::rightUp:
            emit(std::move(out));
            out.clear();
            out.push_back(ev(EV_KEY, BTN_RIGHT, type == MouseEventType::rightDown ? 1 : 0));
            break;
    }
    emit(std::move(out));
}

void UinputDesktop::postScroll(int32_t pixels) {
    std::lock_guard lock(mutex_);
    if (!followDisplay()) return;
    // Integer remainders keep small scrolls exact. Five calls of 1 pixel add 120 each and yield 2,
    // 2, 3, 2 and 3 units, 12 in all, which equals 5 * 120 / 50. Division truncates toward zero,
    // so both directions carry alike.
    hiResCarry_ += static_cast<int64_t>(pixels) * hiResPerDetent;
    const auto units = static_cast<int32_t>(hiResCarry_ / pixelsPerDetent);
    hiResCarry_ -= static_cast<int64_t>(units) * pixelsPerDetent;
    if (units == 0) return;
    detentCarry_ += units;
    // When 30 pixels are posted twice, each call gives 72 units; the second brings the carry to
    // 144, which posts one detent and leaves 24.
    const int32_t detents = detentCarry_ / hiResPerDetent;
    detentCarry_ -= detents * hiResPerDetent;
    std::vector<input_event> out{ev(EV_REL, REL_WHEEL_HI_RES, units)};
    if (detents != 0) out.push_back(ev(EV_REL, REL_WHEEL, detents));
    emit(std::move(out));
}

}  // namespace varrelin
