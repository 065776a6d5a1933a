/*
 * Grabs a key combination on its own xcb connection and listens for it on its own thread.
 * registerHotKey stores the handler, connects, grabs and then starts run, which reduces raw key
 * events to one pressed call per physical press; pressed queues a task that runs the handler on
 * the main thread. The handler lives in a shared block that queued tasks keep alive, and wakeFd_
 * lets the destructor end the thread's wait.
 */
#include "platform/x11/X11HotKey.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace varrelin {

X11HotKey::X11HotKey(MainThread& main, std::string displayName)
    : main_(main), displayName_(std::move(displayName)) {}

X11HotKey::~X11HotKey() {
    // The thread uses conn_, grab_ and wakeFd_, so it is joined before those are released.
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (conn_) {
        if (grab_) ungrab(conn_, *grab_);
        xcb_disconnect(conn_);
    }
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool X11HotKey::registerHotKey(std::function<void()> handler) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->handler = std::move(handler);
    }
    if (grab_) return true;
    if (!conn_) {
        conn_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
        // xcb_connect returns an object even on failure, and it still has to be disconnected;
        // resetting conn_ lets a later call try again.
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return false;
        }
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    if (!screen) return false;
    grab_ = grabControlAltT(conn_, screen->root);
    if (!grab_) return false;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void X11HotKey::pressed() {
    // The handler runs later on the main thread; it must not reach this object, which may be gone.
    main_.async([shared = shared_] {
        std::function<void()> handler;
        {
            std::lock_guard lock(shared->mutex);
            handler = shared->handler;
        }
        // Called outside the lock, so a handler may itself call registerHotKey, which takes the
        // same mutex.
        if (handler) handler();
    });
}

void X11HotKey::run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    bool held = false;
    xcb_generic_event_t* next = nullptr;
    for (;;) {
        // An event read ahead by the auto-repeat check is handled before newer ones.
        xcb_generic_event_t* ev = next ? next : xcb_poll_for_event(conn_);
        next = nullptr;
        if (!ev) {
            if (xcb_connection_has_error(conn_)) return;
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) return;
            continue;
        }
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
            if (grab_->matches(key->detail, key->state) && !held) {
                held = true;
                pressed();
            }
        } else if (type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<xcb_key_release_event_t*>(ev);
            // The modifiers are not compared here: Control or Alt may be let go before T, and the
            // key must still be armed again.
            if (key->detail == grab_->keycode) {
                // Auto-repeat shows up as a release immediately followed by a press with the same
                // time stamp; only a real release arms the key again.
                next = xcb_poll_for_event(conn_);
                const bool repeat =
                    next && (next->response_type & 0x7f) == XCB_KEY_PRESS &&
                    reinterpret_cast<xcb_key_press_event_t*>(next)->detail == key->detail &&
                    reinterpret_cast<xcb_key_press_event_t*>(next)->time == key->time;
                // A press at 1000 followed by a release and a press both stamped 1500 keeps held
                // true, so the handler is queued once; a release at 1600 with no such press clears
                // it.
                if (repeat) {
                    std::free(next);
                    next = nullptr;
                } else {
                    held = false;
                }
            }
        }
        std::free(ev);
    }
}

}  // namespace varrelin
