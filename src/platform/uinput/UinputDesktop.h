#pragma once

#include <linux/input.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DesktopEvents.h"
#include "platform/uinput/UinputIo.h"

namespace varrelin {

// Posts input through a virtual absolute pointer created with /dev/uinput (Wayland sessions, or
// X11 without XTEST). The compositor maps the device's axes onto the screen, so the axis ranges are
// the display size in pixels. Our own events are recognisable by the device's name. The cursor
// cannot be moved without an event here, so warp() does nothing.
class UinputDesktop final : public DesktopEvents {
  public:
    static constexpr const char* deviceName = "Varrelin virtual pointer";
    static constexpr const char* defaultPath = "/dev/uinput";
    // Detents of a high-resolution wheel are 120 units; one detent scrolls as far as one X11
    // wheel click.
    static constexpr int32_t hiResPerDetent = 120;
    static constexpr int32_t pixelsPerDetent = 50;

    // None when the device node cannot be opened or the device cannot be created.
    static std::unique_ptr<UinputDesktop> create(Size display, UinputIo& io = UinputIo::system(),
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

  private:
    UinputDesktop(UinputIo& io, int fd, Size display) : io_(io), fd_(fd), display_(display) {}
    void emit(std::vector<input_event> events);
    input_event ev(uint16_t type, uint16_t code, int32_t value) const;
    void absTo(std::vector<input_event>& out, Point p) const;

    UinputIo& io_;
    int fd_;
    Size display_;
    std::mutex mutex_;
    int64_t hiResCarry_ = 0;   // in hi-res units times pixelsPerDetent, to stay exact
    int32_t detentCarry_ = 0;  // hi-res units posted since the last whole detent
};

}  // namespace varrelin
