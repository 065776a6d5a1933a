#pragma once

#include <cstdint>

namespace varrelin {

// Turns pixel scroll amounts into whole wheel clicks, carrying what does not fill a click to the
// next call so that slow scrolling still adds up. X11 wheel buttons have no finer unit.
class WheelClicks {
  public:
    // One click of a desktop mouse wheel scrolls about three text lines, 50 pixels in most
    // toolkits; the engine's full-speed scroll (about 50 pixels a frame) is then one click a frame.
    static constexpr int32_t pixelsPerClick = 50;

    // Adds `pixels` (positive scrolls up) and returns the whole clicks to post now, signed.
    int32_t add(int32_t pixels) {
        carried_ += pixels;
        const int32_t clicks = carried_ / pixelsPerClick;  // truncates towards zero
        carried_ -= clicks * pixelsPerClick;
        return clicks;
    }
    int32_t carried() const { return carried_; }

  private:
    int32_t carried_ = 0;
};

}  // namespace varrelin
