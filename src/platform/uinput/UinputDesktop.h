#pragma once

#include <linux/input.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Result.h"
#include "platform/uinput/UinputIo.h"
#include "services/DesktopEvents.h"
#include "services/DisplayInfo.h"

namespace varrelin {

// Posts input through a virtual absolute pointer created with /dev/uinput (Wayland sessions, or
// X11 without XTEST). The compositor maps the device's axes onto the screen, so the axis ranges are
// the main display's size in device pixels, and points are scaled by its device-pixel ratio. The
// display is asked at every event: when its size or scale changed (a new resolution, a rotated or
// another primary monitor) the device is created afresh with the new ranges, since a uinput
// device's axes are fixed once it exists. Our own events are recognisable by the device's name.
// The cursor cannot be moved without an event here, so warp() does nothing.
class UinputDesktop final : public DesktopEvents {
  public:
    static constexpr const char* deviceName = "Varrelin virtual pointer";
    static constexpr const char* defaultPath = "/dev/uinput";
    // Detents of a high-resolution wheel are 120 units; one detent scrolls as far as one X11
    // wheel click.
    static constexpr int32_t hiResPerDetent = 120;
    static constexpr int32_t pixelsPerDetent = 50;

    // Or why not: the device node cannot be opened or the device cannot be created. `display`
    // must outlive the device.
    static Result<std::unique_ptr<UinputDesktop>> create(const DisplayInfo& display,
                                                         UinputIo& io = UinputIo::system(),
                                                         const char* path = defaultPath);
    ~UinputDesktop() override;
    UinputDesktop(const UinputDesktop&) = delete;
    UinputDesktop& operator=(const UinputDesktop&) = delete;

    void postMouse(MouseEventType type, Point p, MouseButton button, int clicks) override;
    // REL_WHEEL_HI_RES for the pixels given (remainders carried), plus REL_WHEEL for every whole
    // detent completed, as a high-resolution mouse reports them.
    void postScroll(int32_t pixels) override;
    void warp(Point) override {}
    bool canPost() const override { return true; }

    // Whether /dev/uinput could be opened for writing by this process.
    static bool available(UinputIo& io = UinputIo::system(), const char* path = defaultPath);

    // The axis ranges of the device now: the display's size in device pixels.
    Size deviceSize() const { return axes_; }

  private:
    UinputDesktop(UinputIo& io, const char* path, const DisplayInfo& display)
        : io_(io), path_(path), display_(display) {}
    // Opens and creates the device with axes for the display's current size, or says why not.
    Result<void> openDevice();
    void closeDevice();
    // Re-creates the device when the display changed since; false when there is no device.
    bool followDisplay();
    void emit(std::vector<input_event> events);
    input_event ev(uint16_t type, uint16_t code, int32_t value) const;
    void absTo(std::vector<input_event>& out, Point p) const;

    UinputIo& io_;
    const char* path_;
    const DisplayInfo& display_;
    int fd_ = -1;
    Size axes_;         // device pixels
    double scale_ = 1;  // device pixels per point
    std::mutex mutex_;
    int64_t hiResCarry_ = 0;   // in hi-res units times pixelsPerDetent, to stay exact
    int32_t detentCarry_ = 0;  // hi-res units posted since the last whole detent
};

}  // namespace varrelin
