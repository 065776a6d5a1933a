/*
 * Grabs Control+Alt+T on an X11 root window so that it works whatever the lock keys are doing. The
 * server's keyboard and modifier tables are read first, to find the key that carries T and the
 * modifier bits that Alt and Num Lock use. The resulting record then drives the rest: variants()
 * derives from it the same list of combinations for grabbing and ungrabbing, and matches() uses it
 * to test key presses.
 */
#include "platform/x11/HotKeyGrab.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace varrelin {

namespace {

constexpr uint32_t symT = 0x0074;
constexpr uint32_t symAltL = 0xffe9;
constexpr uint32_t symAltR = 0xffea;
constexpr uint32_t symMetaL = 0xffe7;
constexpr uint32_t symNumLock = 0xff7f;

// xcb allocates replies with malloc, so they must be released with free rather than delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

struct KeyMap {
    uint8_t minKeycode = 0;
    int perKeycode = 0;
    std::vector<uint32_t> syms;

    // The table is flat, with perKeycode entries for each key from minKeycode on. With a minimum
    // of 8 and 7 entries per key, keycode 28 starts at index 140. The size check keeps a short
    // table from being overrun.
    bool keyHas(uint8_t keycode, uint32_t sym) const {
        if (keycode < minKeycode || perKeycode == 0) return false;
        const size_t base =
            static_cast<size_t>(keycode - minKeycode) * static_cast<size_t>(perKeycode);
        for (int k = 0; k < perKeycode && base + static_cast<size_t>(k) < syms.size(); ++k) {
            if (syms[base + static_cast<size_t>(k)] == sym) return true;
        }
        return false;
    }
    // Returns the lowest keycode that carries the symbol at any of its levels, shifted ones
    // included.
    std::optional<uint8_t> keycodeOf(uint32_t sym) const {
        const size_t count = perKeycode ? syms.size() / static_cast<size_t>(perKeycode) : 0;
        for (size_t k = 0; k < count; ++k) {
            const auto code = static_cast<uint8_t>(minKeycode + k);
            if (keyHas(code, sym)) return code;
        }
        return std::nullopt;
    }
};

std::optional<KeyMap> keyMap(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    KeyMap map;
    map.minKeycode = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count),
                                       nullptr),
        &std::free);
    if (!reply) return std::nullopt;
    map.perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    map.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    return map;
}

// The modifier bit whose keys carry one of `syms`, or 0.
uint16_t modifierFor(xcb_connection_t* c, const KeyMap& map, std::initializer_list<uint32_t> syms) {
    Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    if (!reply) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // The table has eight rows, one per modifier in bit order: Shift, Lock, Control, then Mod1 to
    // Mod5. A match in row 3 therefore returns 1 << 3, which is Mod1.
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < perModifier; ++k) {
            const xcb_keycode_t code = codes[mod * perModifier + k];
            // Keycode 0 marks an unused slot.
            if (code == 0) continue;
            for (uint32_t sym : syms) {
                if (map.keyHas(code, sym)) return static_cast<uint16_t>(1u << mod);
            }
        }
    }
    return 0;
}

// A grab matches the modifier state exactly, so each combination of locks needs its own.
// Control+Mod1 (0x0c) with Lock (0x02) and Num Lock on Mod2 (0x10) gives 0x0c, 0x0e, 0x1c and
// 0x1e.
std::vector<uint16_t> variants(const HotKeyGrab& g) {
    std::vector<uint16_t> out{g.modifiers};
    const uint16_t locks[2] = {XCB_MOD_MASK_LOCK,
                               static_cast<uint16_t>(g.ignoredLocks & ~XCB_MOD_MASK_LOCK)};
    for (uint16_t lock : locks) {
        if (lock == 0) continue;
        // The count is taken before the loop appends, so each lock doubles the earlier entries
        // just once.
        const size_t n = out.size();
        for (size_t k = 0; k < n; ++k) out.push_back(static_cast<uint16_t>(out[k] | lock));
    }
    return out;
}

}  // namespace

bool HotKeyGrab::matches(uint8_t pressedKeycode, uint16_t state) const {
    const uint16_t relevant = 0xff & ~ignoredLocks;  // Shift, Control, Mod1..Mod5 without the locks
    // The mask also drops the mouse button bits above the low byte. With Num Lock on Mod2, a state
    // of 0x1e is reduced to 0x0c and matches.
    return pressedKeycode == keycode && (state & relevant) == modifiers;
}

std::optional<HotKeyGrab> grabControlAltT(xcb_connection_t* c, uint32_t root) {
    const auto map = keyMap(c);
    if (!map) return std::nullopt;
    const auto keycode = map->keycodeOf(symT);
    if (!keycode) return std::nullopt;
    uint16_t alt = modifierFor(c, *map, {symAltL, symAltR, symMetaL});
    // Mod1 is the customary Alt modifier, used when the mapping names none.
    if (alt == 0) alt = XCB_MOD_MASK_1;
    const uint16_t numLock = modifierFor(c, *map, {symNumLock});

    HotKeyGrab g;
    g.keycode = *keycode;
    g.modifiers = static_cast<uint16_t>(XCB_MOD_MASK_CONTROL | alt);
    g.ignoredLocks = static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock);
    g.root = root;

    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t mods : variants(g)) {
        // Asynchronous modes keep keyboard and pointer events flowing while the key is held down.
        cookies.push_back(xcb_grab_key_checked(c, 0, root, mods, g.keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    }
    // A combination another client holds fails with BadAccess, reported asynchronously: check
    // every request, and give back what we did get if any failed.
    bool ok = true;
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* err = xcb_request_check(c, cookie)) {
            ok = false;
            std::free(err);
        }
    }
    if (!ok) {
        // This covers the refused combinations too; ungrabbing one that this client does not hold
        // has no effect.
        ungrab(c, g);
        return std::nullopt;
    }
    return g;
}

// The record must be unchanged since the grab, or the list would differ and leave combinations
// held. Ungrab requests are only queued, hence the flush.
void ungrab(xcb_connection_t* c, const HotKeyGrab& g) {
    for (uint16_t mods : variants(g)) xcb_ungrab_key(c, g.keycode, g.root, mods);
    xcb_flush(c);
}

}  // namespace varrelin
