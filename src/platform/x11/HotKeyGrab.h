#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace varrelin {

// The passive grab of Control-Alt-T on a root window, usable on any xcb connection (our own
// hot-key thread's, or the toolkit's). The key is found by its symbol "t" in the current keyboard
// map; Alt and NumLock are found in the modifier map. All four NumLock/CapsLock variants are
// grabbed, so the key works whatever the lock state.
struct HotKeyGrab {
    uint8_t keycode = 0;
    uint16_t modifiers = 0;     // Control + Alt
    uint16_t ignoredLocks = 0;  // CapsLock + NumLock
    uint32_t root = 0;

    // True when a key press event (keycode and state) is this hot key; other modifier
    // combinations with T are not.
    bool matches(uint8_t pressedKeycode, uint16_t state) const;
};

// Grabs the key on `root`. None when the keyboard has no "t" or when the combination is already
// taken by another client (BadAccess, checked synchronously); nothing stays grabbed then.
std::optional<HotKeyGrab> grabControlAltT(xcb_connection_t* connection, uint32_t root);
void ungrab(xcb_connection_t* connection, const HotKeyGrab& grab);

}  // namespace varrelin
