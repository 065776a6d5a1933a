#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>

#include "common/Result.h"
#include "platform/wayland/WaylandOutput.h"

namespace varrelin {

// A connection of our own to the compositor for a backend that posts input: the globals it
// offers, its main output followed as it changes, and whether the connection still works. Not
// thread-safe: its owner serialises the calls.
class WaylandConnection {
  public:
    // Or why not: there is no display to connect to (`name` null: $WAYLAND_DISPLAY) or it closed
    // while the globals were read.
    static Result<std::unique_ptr<WaylandConnection>> open(const char* name);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    const WaylandGlobals& globals() const { return globals_; }
    // Binds an offered global at `version` at most; null when it is not offered.
    void* bind(const char* interfaceName, const wl_interface& interface, uint32_t version);

    // The main output's size and position in logical pixels, as last heard.
    Size outputSize() const { return size_; }
    Point outputPosition() const { return position_; }

    // Takes in what the compositor sent meanwhile, without waiting.
    void readEvents();
    // Sends what was queued; a compositor that went away (or ended the connection for a protocol
    // error) takes every later request with it, and broken() then says so.
    void flush();
    // Waits until the compositor has handled everything sent; false when the connection broke.
    bool roundtrip();
    bool broken() const { return broken_; }

  private:
    WaylandConnection() = default;

    wl_display* display_ = nullptr;
    // Changed by the output's listeners while events are dispatched.
    WaylandGlobals globals_;
    Size size_;
    Point position_;
    bool broken_ = false;
};

}  // namespace varrelin
