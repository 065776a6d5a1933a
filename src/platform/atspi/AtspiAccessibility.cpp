/*
 * Answers which control lies under a point and what its role, frame and parent are, by querying
 * applications over AT-SPI, and reads or sets the session's accessibility switch. elementAt
 * descends from the desktop through applications and windows to the deepest child, and returns an
 * element whose GObject reference role, frame and parent then use. These calls start with
 * ensureInit, which also pumps the private main context. An application that answers too slowly is
 * entered in skipUntil_ by checkTimeout, and skipped leaves it out until its time is up. Points
 * become device pixels on the way in, and frames become points on the way out.
 */
#include "platform/atspi/AtspiAccessibility.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/atspi/AtspiRoles.h"

namespace varrelin {

namespace {

// Owns exactly one GObject reference, handed over by the creator, so code that wraps a pointer
// must not release it afterwards.
struct AtspiElement final : AccessibilityService::Element {
    explicit AtspiElement(AtspiAccessible* a) : acc(a) {}  // takes the reference
    ~AtspiElement() override { g_object_unref(acc); }
    AtspiAccessible* acc;
};

// The cast is unchecked, so the element must come from elementAt or parent here. The pointer is
// borrowed and stays valid only while the element lives.
AtspiAccessible* accessibleOf(const AccessibilityService::Element& e) {
    return static_cast<const AtspiElement&>(e).acc;
}

// The application's bus name, used as its key in skipUntil_. It is empty when the object carries
// none, and checkTimeout then records no skip.
std::string appOf(AtspiAccessible* acc) {
    const AtspiObject* obj = ATSPI_OBJECT(acc);
    return obj && obj->app && obj->app->bus_name ? obj->app->bus_name : std::string();
}

// Frees a GError at the end of a scope.
struct Error {
    GError* e = nullptr;
    ~Error() {
        if (e) g_error_free(e);
    }
    // GLib expects the pointer to be null on entry, so use a fresh Error for each call.
    GError** out() { return &e; }
    explicit operator bool() const { return e != nullptr; }
};

// libatspi gives up on an unanswered call after the timeout without reporting an error, so a call
// that took (nearly) the whole timeout is how an unresponsive application shows itself. This is a
// measurement of real IPC latency, hence the real clock.
class Watch {
  public:
    Watch() : start_(std::chrono::steady_clock::now()) {}
    bool ranOut() const {
        const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start_);
        // The count is in microseconds: 50 * 900 = 45,000, so a call of 45 ms or more, 90 % of the
        // timeout, counts as run out.
        return ms.count() >= AtspiAccessibility::timeoutMs * 900;
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

// The right and bottom edges are exclusive: x = 100 with width 50 covers 100 to 149, so adjoining
// windows never both claim a pixel. An empty rectangle contains nothing.
bool contains(const AtspiRect& r, int x, int y) {
    return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && x < r.x + r.width &&
           y < r.y + r.height;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(const Clock& clock, std::function<bool()> trusted,
                                       std::function<ScreenMapping()> screen)
    : clock_(clock), trusted_(std::move(trusted)), screen_(std::move(screen)) {}

AtspiAccessibility::~AtspiAccessibility() {
    // libatspi keeps its connection for the life of the process (atspi_exit would tear down state
    // other users may share); only our private context goes.
    if (context_) g_main_context_unref(static_cast<GMainContext*>(context_));
}

// Must succeed before any libatspi call. A failed start is remembered and not tried again.
bool AtspiAccessibility::ensureInit() {
    if (initialised_) {
        // Let libatspi process what arrived since the last query (cache updates, new applications).
        auto* ctx = static_cast<GMainContext*>(context_);
        // FALSE keeps each iteration from blocking, and the cap of 100 stops a steady stream of
        // events from holding up the query.
        for (int k = 0; k < 100 && g_main_context_iteration(ctx, FALSE); ++k) {
        }
        return true;
    }
    if (initFailed_) return false;
    const int r = atspi_init();
    if (r != 0 && r != 1) {  // 1: already initialised in this process
        initFailed_ = true;
        return false;
    }
    // Keep libatspi's D-Bus traffic off the default main context, which the toolkit's main thread
    // iterates: it is dispatched here, on the querying thread, when we ask for it.
    context_ = g_main_context_new();
    atspi_set_main_context(static_cast<GMainContext*>(context_));
    // The timeout applies from an application's first moment (no start-up grace period).
    atspi_set_timeout(timeoutMs, -1);
    initialised_ = true;
    return true;
}

// Entries expire lazily: the first query at or after the deadline erases the entry and lets the
// application be asked again.
bool AtspiAccessibility::skipped(const std::string& app) {
    const auto it = skipUntil_.find(app);
    if (it == skipUntil_.end()) return false;
    if (clock_.now() < it->second) return true;
    skipUntil_.erase(it);
    return false;
}

// Call it right after the timed call. `watch` must point to a Watch, a type private to this source
// file, hence the void pointer. A run-out at clock time 100 bars the application until 110.
// Callers drop whatever the slow call returned, but still have to release it.
bool AtspiAccessibility::checkTimeout(const std::string& app, const void* watch) {
    if (!static_cast<const Watch*>(watch)->ranOut()) return false;
    ++timeouts_;
    if (!app.empty()) skipUntil_[app] = clock_.now() + skipSeconds;
    return true;
}

AccessibilityService::ElementRef AtspiAccessibility::elementAt(Point p) {
    if (!ensureInit()) return nullptr;
    // With origin (0, 0) and scale 2, the point (10.3, 20) becomes (20.6, 40) and is rounded to
    // pixel (21, 40).
    const Point d = (screen_ ? screen_() : ScreenMapping{}).toDevice(p);
    const int x = static_cast<int>(std::lround(d.x));
    const int y = static_cast<int>(std::lround(d.y));
    std::optional<FrontWindow> front;
    if (front_) {
        front = front_(d);
        if (!front) return nullptr;  // no window there: the desktop itself
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    AtspiAccessible* found = nullptr;  // the window under the point (a reference we hold)
    double foundMismatch = 0;          // how far its extents are from the front window's
    // Without a front window the first hit ends the search. With one, the remaining candidates are
    // still compared, since a later window may match its frame better.
    for (int a = 0; (!found || front) && a < apps; ++a) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, nullptr);
        if (!app) continue;
        const std::string name = appOf(app);
        // The skip test comes first, so an application being left out is not asked for its process
        // id or its windows.
        if (skipped(name) ||
            (front && front->pid != 0 &&
             static_cast<int>(atspi_accessible_get_process_id(app, nullptr)) != front->pid)) {
            g_object_unref(app);
            continue;
        }
        bool stuck = false;
        Watch countWatch;
        const int windows = atspi_accessible_get_child_count(app, nullptr);
        stuck = checkTimeout(name, &countWatch);
        for (int w = 0; !stuck && (!found || front) && w < windows; ++w) {
            Watch watch;
            AtspiAccessible* win = atspi_accessible_get_child_at_index(app, w, nullptr);
            AtspiComponent* comp = win ? atspi_accessible_get_component_iface(win) : nullptr;
            AtspiRect* r = comp
                               ? atspi_component_get_extents(comp, ATSPI_COORD_TYPE_SCREEN, nullptr)
                               : nullptr;
            // One watch spans fetching the window, its component and its extents, so their
            // combined time is what counts. Once stuck, the application's remaining windows are
            // not asked.
            stuck = checkTimeout(name, &watch);
            if (!stuck && r && contains(*r, x, y)) {
                AtspiStateSet* states = atspi_accessible_get_state_set(win);
                // A window that yields no state set is taken as showing.
                const bool showing =
                    !states || atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
                if (states) g_object_unref(states);
                // With the stacking order: the window of the front one's process whose extents
                // match it best (exactly, when the process is not known).
                const double mismatch = front ? std::abs(r->x - front->frame.x) +
                                                    std::abs(r->y - front->frame.y) +
                                                    std::abs(r->width - front->frame.width) +
                                                    std::abs(r->height - front->frame.height)
                                              : 0;
                // A known process has already been filtered, so its best match is accepted however
                // far off. Otherwise the differences may total 8 pixels: a front frame of (100,
                // 50, 800, 600) against extents (102, 50, 800, 604) gives 2 + 0 + 0 + 4 = 6 and
                // fits. On a tie the earlier window stays.
                const bool fits = !front || front->pid != 0 || mismatch <= 8;
                if (showing && fits && (!found || mismatch < foundMismatch)) {
                    if (found) g_object_unref(found);
                    // Takes a reference of its own, because `win` is released at the end of this
                    // iteration.
                    found = g_object_ref(win);
                    foundMismatch = mismatch;
                }
            }
            if (r) g_free(r);
            if (comp) g_object_unref(comp);
            if (win) g_object_unref(win);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    if (!found) return nullptr;

    // Down the tree: each step asks the current element for its child at the point.
    const std::string name = appOf(found);
    AtspiAccessible* current = found;
    // `current` holds one reference throughout, passed on at each step. The limit of 64 ends the
    // descent even if an application's tree loops back on itself.
    for (int depth = 0; depth < 64; ++depth) {
        // An element without a component cannot be asked for children at a point, so it is itself
        // the answer.
        AtspiComponent* comp = atspi_accessible_get_component_iface(current);
        if (!comp) break;
        Watch watch;
        AtspiAccessible* child =
            atspi_component_get_accessible_at_point(comp, x, y, ATSPI_COORD_TYPE_SCREEN, nullptr);
        g_object_unref(comp);
        // A timeout discards the whole result rather than returning a container reached halfway
        // down.
        if (checkTimeout(name, &watch)) {
            if (child) g_object_unref(child);
            g_object_unref(current);
            return nullptr;
        }
        if (!child) break;
        // An element may name itself as the child at the point. That is the bottom of the tree,
        // and the extra reference has to go.
        if (child == current) {
            g_object_unref(child);
            break;
        }
        g_object_unref(current);
        current = child;
    }
    return std::make_shared<AtspiElement>(current);
}

// None means that no role could be obtained, whereas AccessibleRole::other means a role was read
// but is of no special kind.
std::optional<AccessibleRole> AtspiAccessibility::role(const Element& e) {
    if (!ensureInit()) return std::nullopt;
    AtspiAccessible* acc = accessibleOf(e);
    const std::string name = appOf(acc);
    if (skipped(name)) return std::nullopt;
    Watch watch;
    Error err;
    const AtspiRole r = atspi_accessible_get_role(acc, err.out());
    if (checkTimeout(name, &watch) || err || r == ATSPI_ROLE_INVALID) return std::nullopt;
    AtspiRoleFacts facts;
    facts.role = r;
    if (AtspiStateSet* states = atspi_accessible_get_state_set(acc)) {
        facts.expandable = atspi_state_set_contains(states, ATSPI_STATE_EXPANDABLE);
        facts.hasPopup = atspi_state_set_contains(states, ATSPI_STATE_HAS_POPUP);
        g_object_unref(states);
    }
    // The parent is fetched only for roles whose mapping depends on it, which spares the others
    // two more calls. If its role cannot be read, parentRole stays empty and the element maps to
    // other.
    if (atspiRoleNeedsParent(r)) {
        if (AtspiAccessible* parent = atspi_accessible_get_parent(acc, nullptr)) {
            Error parentErr;
            const AtspiRole pr = atspi_accessible_get_role(parent, parentErr.out());
            if (!parentErr) facts.parentRole = pr;
            g_object_unref(parent);
        }
    }
    return mapAtspiRole(facts);
}

std::optional<Rect> AtspiAccessibility::frame(const Element& e) {
    if (!ensureInit()) return std::nullopt;
    AtspiAccessible* acc = accessibleOf(e);
    const std::string name = appOf(acc);
    if (skipped(name)) return std::nullopt;
    AtspiComponent* comp = atspi_accessible_get_component_iface(acc);
    if (!comp) return std::nullopt;
    Watch watch;
    Error err;
    AtspiRect* r = atspi_component_get_extents(comp, ATSPI_COORD_TYPE_SCREEN, err.out());
    g_object_unref(comp);
    std::optional<Rect> out;
    // Zero sizes pass, negative ones do not. With origin (1920, 0) and scale 2, extents (2120,
    // 100, 80, 40) become the frame (100, 50, 40, 20).
    if (!checkTimeout(name, &watch) && r && !err && r->width >= 0 && r->height >= 0) {
        out = (screen_ ? screen_() : ScreenMapping{})
                  .toPoints(Rect{static_cast<double>(r->x), static_cast<double>(r->y),
                                 static_cast<double>(r->width), static_cast<double>(r->height)});
    }
    if (r) g_free(r);
    return out;
}

// Returns null at the top of a program's tree, so a caller climbing from a control stops at the
// window.
AccessibilityService::ElementRef AtspiAccessibility::parent(const Element& e) {
    if (!ensureInit()) return nullptr;
    AtspiAccessible* acc = accessibleOf(e);
    const std::string name = appOf(acc);
    if (skipped(name)) return nullptr;
    Watch watch;
    AtspiAccessible* p = atspi_accessible_get_parent(acc, nullptr);
    if (checkTimeout(name, &watch)) {
        if (p) g_object_unref(p);
        return nullptr;
    }
    if (!p) return nullptr;
    // The application object is the top of a program's tree, not a control.
    Error roleErr;
    if (atspi_accessible_get_role(p, roleErr.out()) == ATSPI_ROLE_APPLICATION) {
        g_object_unref(p);
        return nullptr;
    }
    return std::make_shared<AtspiElement>(p);
}

bool AtspiAccessibility::requestTrust() {
    // The result is not used: if the bus cannot be switched on, the answer still comes from the
    // trusted_ callback alone.
    enableAccessibilityBus();
    return isTrusted();
}

namespace {

// Null when there is no session bus. The connection is shared within the process, so callers drop
// their reference and do not close it.
GDBusConnection* sessionBus() {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (err) g_error_free(err);
    return bus;
}

}  // namespace

bool enableAccessibilityBus() {
    GDBusConnection* bus = sessionBus();
    if (!bus) return false;
    GError* err = nullptr;
    // Blocks the calling thread for up to 500 ms. The call consumes the floating parameter
    // variant, so it needs no unref here.
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &err);
    const bool ok = r != nullptr;
    if (r) g_variant_unref(r);
    if (err) g_error_free(err);
    g_object_unref(bus);
    return ok;
}

// Keeps "switched off" (false) apart from "could not be asked" (none), so test the optional before
// its value.
std::optional<bool> accessibilityBusEnabled() {
    GDBusConnection* bus = sessionBus();
    if (!bus) return std::nullopt;
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &err);
    std::optional<bool> out;
    if (r) {
        GVariant* inner = nullptr;
        g_variant_get(r, "(v)", &inner);
        // The property arrives boxed in a variant and could hold another type, which
        // g_variant_get_boolean does not accept. The unpacked value is a reference of its own.
        if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN))
            out = g_variant_get_boolean(inner);
        if (inner) g_variant_unref(inner);
        g_variant_unref(r);
    }
    if (err) g_error_free(err);
    g_object_unref(bus);
    return out;
}

}  // namespace varrelin
