/*
 * Finds the window under a point by asking the X server for the stacking list and walking it from
 * the top down. The first window that is viewable, contains the point and accepts input wins, and
 * only then are its process id, title and content frame fetched. Each request waits for its reply
 * before the next is sent, so the answers come from slightly different moments and any of them may
 * fail. The helpers turn a failed reply into a neutral value instead of an error. Atoms are kept
 * between calls without a lock.
 */
#include "platform/x11/X11Stacking.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varrelin {

namespace {

// Owns a reply that xcb allocated with malloc, hence free rather than delete. A null reply means
// the request failed and must be tested before `->` is used. Copying is barred because two owners
// would free the same block.
template <typename T>
struct Reply {
    T* r = nullptr;
    explicit Reply(T* reply) : r(reply) {}
    ~Reply() { std::free(r); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return r; }
    explicit operator bool() const { return r != nullptr; }
};

// The 1 asks for the atom only if it already exists, so looking a name up does not create it on
// the server. A missing name and a failed request both give XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Top-level windows from the bottom of the stack to the top.
std::vector<xcb_window_t> stack(xcb_connection_t* c, xcb_window_t root, xcb_atom_t list) {
    std::vector<xcb_window_t> out;
    if (list != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr));
        // A missing property comes back as a valid reply with format 0, so the format has to be
        // checked as well as the pointer.
        if (r && r->format == 32) {
            const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r.r));
            // The length is in bytes and an id takes four: 48 bytes are 12 windows.
            out.assign(w, w + xcb_get_property_value_length(r.r) / 4);
        }
        if (!out.empty()) return out;
    }
    // Reached when the list is missing, unreadable or empty. The server lists children bottom to
    // top too, so callers can treat both sources alike.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (tree) {
        const xcb_window_t* w = xcb_query_tree_children(tree.r);
        out.assign(w, w + xcb_query_tree_children_length(tree.r));
    }
    return out;
}

bool takesInput(xcb_connection_t* c, xcb_window_t w) {
    // This reply is cached by xcb and belongs to the connection, so it must not be put in a Reply,
    // which would free it.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present) return true;
    Reply<xcb_shape_get_rectangles_reply_t> r(xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT), nullptr));
    // A window that never set an input shape reports its full rectangle, so zero rectangles means
    // clicks pass through. A failed request counts as taking input.
    return !r || r->rectangles_len > 0;
}

int pidOf(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom) {
    if (pidAtom == XCB_ATOM_NONE) return 0;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // Anything but a 32-bit value of at least four bytes reads as 0, the value for an unknown
    // owner.
    if (!r || r->format != 32 || xcb_get_property_value_length(r.r) < 4) return 0;
    return static_cast<int>(*static_cast<const uint32_t*>(xcb_get_property_value(r.r)));
}

std::string titleOf(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netName, xcb_atom_t utf8) {
    // The UTF-8 name is tried first, then the older WM_NAME. A property stored under another type
    // than the one asked for returns no bytes, so it falls through to the next pair.
    for (const auto& [name, type] :
         {std::pair{netName, utf8},
          std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
        if (name == XCB_ATOM_NONE) continue;
        Reply<xcb_get_property_reply_t> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 256), nullptr));
        if (r && r->format == 8 && xcb_get_property_value_length(r.r) > 0) {
            return std::string(static_cast<const char*>(xcb_get_property_value(r.r)),
                               static_cast<size_t>(xcb_get_property_value_length(r.r)));
        }
    }
    return {};
}

std::optional<Rect> contentOf(xcb_connection_t* c, xcb_window_t w, const Rect& frame,
                              xcb_atom_t extents) {
    if (extents == XCB_ATOM_NONE) return std::nullopt;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.r) < 16) return std::nullopt;
    const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(r.r));
    // The property's order is left, right, top, bottom. A 1000 by 800 frame at (100, 50) with 26,
    // 26, 23, 29 gives a 948 by 748 content at (126, 73).
    const double left = e[0], right = e[1], top = e[2], bottom = e[3];
    // Extents that would leave no width or height are ignored. The values are doubles by now, so
    // large ones cannot wrap round in the sum.
    if (left + right >= frame.width || top + bottom >= frame.height) return std::nullopt;
    return Rect{frame.x + left, frame.y + top, frame.width - left - right,
                frame.height - top - bottom};
}

}  // namespace

std::unique_ptr<X11Stacking> X11Stacking::open(const std::string& displayName) {
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        // xcb_connect returns an object even when it fails, and that object still has to be
        // released.
        xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<X11Stacking>(new X11Stacking(c));
}

X11Stacking::~X11Stacking() {
    xcb_disconnect(c_);
}

uint32_t X11Stacking::atomNamed(const char* name) {
    if (const auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    // One that does not exist yet may come with a window manager or a program started later.
    const xcb_atom_t a = atom(c_, name);
    // Only atoms that exist are kept, which is sound because an atom keeps its value for as long
    // as the server runs.
    if (a != XCB_ATOM_NONE) atoms_.emplace(name, a);
    return a;
}

std::optional<TopWindow> X11Stacking::frontmostAt(Point p) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    if (!screen) return std::nullopt;
    const xcb_window_t root = screen->root;
    const xcb_atom_t pidAtom = atomNamed("_NET_WM_PID");
    const std::vector<xcb_window_t> windows =
        stack(c_, root, atomNamed("_NET_CLIENT_LIST_STACKING"));
    // Windows vanish at any time: a failed request only passes that window over.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const xcb_window_t w = *it;
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
        // Viewable means the window and all its ancestors are mapped, so minimised or withdrawn
        // windows drop out here. Input-only windows show nothing and are skipped as well.
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE ||
            attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        Reply<xcb_get_geometry_reply_t> geo(
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
        // The geometry's own x and y are relative to the parent, which may be a window manager's
        // frame. Translating the window's corner gives root pixels, the space `p` is in.
        Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, w, root, 0, 0), nullptr));
        if (!geo || !at) continue;
        const Rect frame{static_cast<double>(at->dst_x), static_cast<double>(at->dst_y),
                         static_cast<double>(geo->width), static_cast<double>(geo->height)};
        if (!frame.contains(p)) continue;
        // Asked after the containment test, so the extra round trip is spent only on windows under
        // the point.
        if (!takesInput(c_, w)) continue;
        return TopWindow{pidOf(c_, w, pidAtom), frame,
                         titleOf(c_, w, atomNamed("_NET_WM_NAME"), atomNamed("UTF8_STRING")),
                         contentOf(c_, w, frame, atomNamed("_GTK_FRAME_EXTENTS"))};
    }
    return std::nullopt;
}

}  // namespace varrelin
