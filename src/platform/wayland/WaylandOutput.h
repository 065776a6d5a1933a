#pragma once

#include <wayland-client.h>

#include <string>
#include <utility>
#include <vector>

#include "common/Point.h"

struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace varrelin {

// The compositor's first output as the globals of one Wayland connection describe it: the
// wl_output, and its size in logical pixels (xdg-output's logical size where the compositor
// offers it, else the mode divided by the integer scale) and its corner in the compositor's
// logical space. It keeps listening: whenever the connection's events are dispatched, a new mode,
// scale, logical size or place is taken in.
struct WaylandOutput {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    Size logical;
    Point position;

    // What the compositor says, one event at a time.
    void mode(int32_t width, int32_t height);
    void scale(int32_t factor);
    void logicalSize(int32_t width, int32_t height);
    void logicalPosition(int32_t x, int32_t y) { position = {double(x), double(y)}; }
    // Device pixels per logical pixel the compositor asks buffers for (wl_output's scale).
    int32_t bufferScale() const { return scale_; }

  private:
    void update();
    int32_t modeWidth_ = 0, modeHeight_ = 0, scale_ = 1;
    int32_t logicalWidth_ = 0, logicalHeight_ = 0;
};

// The globals of a connection a client of ours may use, gathered with one round trip. Listeners
// point into it: it stays where it was filled until released.
struct WaylandGlobals {
    wl_registry* registry = nullptr;
    WaylandOutput main;
    // Interface name -> (name, version) of the globals seen, for the ones a caller binds itself.
    struct Offer {
        uint32_t name = 0;
        uint32_t version = 0;
    };
    Offer find(const std::string& interface) const;
    std::vector<std::pair<std::string, Offer>> offers;
};

// Lists the globals, binds the first wl_output and learns its logical size (two round trips);
// the output goes on following changes. False when the connection failed meanwhile.
bool readGlobals(wl_display* display, WaylandGlobals& out);
// Releases what readGlobals bound.
void releaseGlobals(WaylandGlobals& globals);

}  // namespace varrelin
