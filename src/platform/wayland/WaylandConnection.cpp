/*
 * Opens a Wayland connection, collects its globals and keeps the last usable size and position of
 * the main output. Reading, flushing and round trips all record failure in one flag that is never
 * reset, so an owner checks it and gives up the connection once it is set.
 */
#include "platform/wayland/WaylandConnection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace varrelin {

Result<std::unique_ptr<WaylandConnection>> WaylandConnection::open(const char* name) {
    std::unique_ptr<WaylandConnection> c(new WaylandConnection);
    c->display_ = wl_display_connect(name);
    if (!c->display_) return Failure{"no Wayland display to connect to"};
    if (!readGlobals(c->display_, c->globals_)) return Failure{"the Wayland display closed"};
    c->size_ = c->globals_.main.logical;
    c->position_ = c->globals_.main.position;
    return c;
}

WaylandConnection::~WaylandConnection() {
    // The proxies belong to the connection, so they are released before it is closed. This also
    // runs when open() fails early, with null pointers.
    releaseGlobals(globals_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void* WaylandConnection::bind(const char* interfaceName, const wl_interface& interface,
                              uint32_t version) {
    const auto offer = globals_.find(interfaceName);
    if (offer.name == 0) return nullptr;
    // Asking for more than was offered is a protocol error, hence the lower of both versions.
    return wl_registry_bind(globals_.registry, offer.name, &interface,
                            std::min(offer.version, version));
}

void WaylandConnection::readEvents() {
    if (broken_) return;
    // A zero result announces a read, which must be followed by reading or cancelling. Otherwise
    // events are already queued, and the dispatch below handles those first.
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
    if (globals_.main.logical.width >= 1 && globals_.main.logical.height >= 1) {
        size_ = globals_.main.logical;
        position_ = globals_.main.position;
    }
}

void WaylandConnection::flush() {
    // EAGAIN only means the socket is full; the rest stays queued for a later flush.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) broken_ = true;
    if (wl_display_get_error(display_) != 0) broken_ = true;
}

bool WaylandConnection::roundtrip() {
    if (!broken_ && wl_display_roundtrip(display_) < 0) broken_ = true;
    return !broken_;
}

}  // namespace varrelin
