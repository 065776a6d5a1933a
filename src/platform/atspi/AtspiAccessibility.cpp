#include "platform/atspi/AtspiAccessibility.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "common/DebugLog.h"
#include "platform/atspi/AtspiRoles.h"

namespace varrelin {

// What the lookups read of one front window: which AT-SPI window it is and where its extents lie
// and, for the toolkits whose tree is walked, each element's extents, children, parent and role.
// Elements found there keep it alive, so their role, frame and parent come from it.
struct AtspiWindowCache {
    struct Node {
        bool extentsRead = false;
        std::optional<Rect> extents;  // window coordinates; none without the Component interface
        double extentsT = 0;          // when they were read
        bool childrenRead = false;
        int childCount = -1;    // none asked yet
        int childrenAsked = 0;  // of childCount
        std::vector<AtspiAccessible*> children;
        AtspiAccessible* parent = nullptr;  // none for the window itself
        bool roleRead = false;
        std::optional<AccessibleRole> role;
    };

    AtspiWindowCache(AtspiAccessible* w, const AtspiPlacement& p, bool walks, std::string bus,
                     Rect placedFrame, AtspiAccessibility::FrontWindow f, double t)
        : window(w),
          placement(p),
          walk(walks),
          app(std::move(bus)),
          placed(placedFrame),
          front(std::move(f)),
          readT(t) {}
    ~AtspiWindowCache() {
        for (AtspiAccessible* a : held) g_object_unref(a);
        g_object_unref(window);
    }
    AtspiWindowCache(const AtspiWindowCache&) = delete;
    AtspiWindowCache& operator=(const AtspiWindowCache&) = delete;

    AtspiAccessible* window;  // a reference of its own
    AtspiPlacement placement;
    bool walk;
    std::string app;  // its application's bus name
    Rect placed;      // the window's frame in device pixels
    AtspiAccessibility::FrontWindow front;
    double readT;
    double cutT = -1e9;     // when a walk last stopped short of where it was going
    bool complete = false;  // a walk went as deep as the window's controls go
    std::map<AtspiAccessible*, Node> nodes;
    std::vector<AtspiAccessible*> held;  // the children's references
};

namespace {

// An element with where its extents lie (its window's placement) and, when its window's tree was
// walked, what was read of it there.
struct AtspiElement final : AccessibilityService::Element {
    // Takes the reference.
    AtspiElement(AtspiAccessible* a, const AtspiPlacement& p,
                 std::shared_ptr<AtspiWindowCache> c = nullptr)
        : acc(a), placement(p), cache(std::move(c)) {}
    ~AtspiElement() override { g_object_unref(acc); }
    AtspiAccessible* acc;
    AtspiPlacement placement;
    std::shared_ptr<AtspiWindowCache> cache;
    AtspiWindowCache::Node* node() const {
        if (!cache) return nullptr;
        const auto it = cache->nodes.find(acc);
        return it == cache->nodes.end() ? nullptr : &it->second;
    }
};

const AtspiElement& elementOf(const AccessibilityService::Element& e) {
    return static_cast<const AtspiElement&>(e);
}

AtspiAccessible* accessibleOf(const AccessibilityService::Element& e) {
    return elementOf(e).acc;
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
// that took (nearly) the whole timeout is how an unresponsive application shows itself. One watch
// times one call: over several, a program that answers each slowly (busy drawing, on a loaded
// machine) would pass for one that does not answer. This is a measurement of real IPC latency,
// hence the real clock.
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

// Where an extents reading lies, in the coordinates it was asked in.
Rect rectOf(const AtspiRect& r) {
    return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
            static_cast<double>(r.height)};
}

AtspiCoordType coordsOf(bool windowRelative) {
    return windowRelative ? ATSPI_COORD_TYPE_WINDOW : ATSPI_COORD_TYPE_SCREEN;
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

template <typename Call>
auto AtspiAccessibility::ask(const std::string& app, bool& stuck, Call&& call) {
    Watch watch;
    auto r = call();
    if (checkTimeout(app, watch.ranOut())) stuck = true;
    return r;
}

bool AtspiAccessibility::checkTimeout(const std::string& app, bool ranOut) {
    if (!ranOut) {
        if (!unanswered_.empty()) unanswered_.erase(app);
        return false;
    }
    ++timeouts_;
    if (!app.empty()) {
        const bool again = !unanswered_.insert(app).second;
        skipUntil_[app] = clock_.now() + (again ? skipSeconds : retrySeconds);
    }
    return true;
}

AtspiAccessibility::AppFacts* AtspiAccessibility::factsOf(void* appObject, const std::string& bus) {
    auto it = apps_.find(bus);
    if (it != apps_.end()) return &it->second;
    auto* app = static_cast<AtspiAccessible*>(appObject);
    AppFacts facts;
    bool stuck = false;
    auto text = [&](gchar* (*read)(AtspiAccessible*, GError**)) {
        gchar* s = stuck ? nullptr : ask(bus, stuck, [&] { return read(app, nullptr); });
        std::string out = s ? s : "";
        g_free(s);
        return out;
    };
    facts.name = text(atspi_accessible_get_name);
    const std::string toolkit = text(atspi_accessible_get_toolkit_name);
    const std::string version = text(atspi_accessible_get_toolkit_version);
    // What an unanswered call left empty is asked again once the program is asked again.
    if (stuck) return nullptr;
    facts.windowRelative = atspiWindowRelativeToolkit(toolkit, version);
    facts.chromium = toolkit == "Chromium";
    if (!toolkit.empty()) facts.name += " (" + toolkit + " " + version + ")";
    return &apps_.emplace(bus, std::move(facts)).first->second;
}

AtspiAccessibility::Hit AtspiAccessibility::windowAt(Point d,
                                                     const std::optional<FrontWindow>& front) {
    Hit best;
    double bestMismatch = 0;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return best;
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int a = 0; (!best.window || front) && a < apps; ++a) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, a, nullptr);
        if (!app) continue;
        const std::string name = appOf(app);
        if (skipped(name) ||
            (front && front->pid != 0 &&
             static_cast<int>(atspi_accessible_get_process_id(app, nullptr)) != front->pid)) {
            g_object_unref(app);
            continue;
        }
        AppFacts* facts = factsOf(app, name);
        bool stuck = !facts;
        const bool windowRelative =
            facts && (facts->windowRelative || (front && front->nativeWayland));
        if (!stuck && windowRelative && !front) {
            // Placing its extents would be a guess.
            if (!facts->unknownNoted) {
                DebugLog::write("snapping leaves out " + facts->name +
                                ": its controls lie relative to its window, and window positions "
                                "are unknown on this desktop");
                facts->unknownNoted = true;
            }
            stuck = true;
        }
        const AtspiCoordType coords = coordsOf(windowRelative);
        const int windows = stuck ? 0 : ask(name, stuck, [&] {
            return atspi_accessible_get_child_count(app, nullptr);
        });
        for (int w = 0; !stuck && (!best.window || front) && w < windows; ++w) {
            AtspiAccessible* win = ask(
                name, stuck, [&] { return atspi_accessible_get_child_at_index(app, w, nullptr); });
            AtspiComponent* comp =
                win && !stuck
                    ? ask(name, stuck, [&] { return atspi_accessible_get_component_iface(win); })
                    : nullptr;
            AtspiRect* r =
                comp && !stuck
                    ? ask(name, stuck,
                          [&] { return atspi_component_get_extents(comp, coords, nullptr); })
                    : nullptr;
            std::optional<AtspiPlacement> placement;
            double mismatch = 0;
            Rect placed;
            if (!stuck && r && r->width > 0 && r->height > 0) {
                const Rect reported = rectOf(*r);
                if (front) {
                    // The program's frame may or may not take in the shadows it draws.
                    for (const Rect& frame :
                         {front->frame, front->content.value_or(front->frame)}) {
                        auto p = atspiPlaceWindow(reported, frame, windowRelative);
                        const double m = p ? atspiPlacementMismatch(*p, reported, frame) : 0;
                        if (p && (!placement || m < mismatch)) {
                            placement = p;
                            mismatch = m;
                        }
                    }
                    if (placement) {
                        // A process's windows of one size are told apart by their titles.
                        if (!front->title.empty()) {
                            gchar* title = atspi_accessible_get_name(win, nullptr);
                            if (!title || front->title != title) mismatch += 64;
                            g_free(title);
                        }
                        // Without the process, only a window that matches the frame closely.
                        if (front->pid == 0 && mismatch > 8 * placement->scale) placement.reset();
                    }
                } else {
                    placement = AtspiPlacement{};
                }
                if (placement) {
                    placed = placement->toDevice(reported);
                    if (!placed.contains(d)) placement.reset();
                }
            }
            if (placement && (!best.window || mismatch < bestMismatch)) {
                AtspiStateSet* states = atspi_accessible_get_state_set(win);
                const bool showing =
                    !states || atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
                if (states) g_object_unref(states);
                if (showing) {
                    if (best.window) g_object_unref(static_cast<AtspiAccessible*>(best.window));
                    best.window = g_object_ref(win);
                    best.placement = *placement;
                    best.walk = facts->windowRelative;
                    best.placed = placed;
                    bestMismatch = mismatch;
                }
            }
            if (r) g_free(r);
            if (comp) g_object_unref(comp);
            if (win) g_object_unref(win);
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return best;
}

AtspiAccessibility::Cached AtspiAccessibility::cachedWindow(const FrontWindow& front) {
    const double now = clock_.now();
    std::erase_if(windows_, [&](const auto& w) { return now - w->readT > walkKeepSeconds; });
    Cached out;
    std::vector<std::shared_ptr<AtspiWindowCache>> ofFront;
    for (const auto& w : windows_) {
        if (w->front.pid == front.pid && w->front.frame == front.frame &&
            w->front.title == front.title && w->front.nativeWayland == front.nativeWayland)
            ofFront.push_back(w);
    }
    // Newest last. A reading still under way goes on past its freshness (a busy program answers
    // each call slowly: started afresh each second, its walk would never get anywhere).
    if (!ofFront.empty()) {
        const auto& last = ofFront.back();
        if (now - last->readT <= walkCacheSeconds || now - last->cutT <= walkCacheSeconds)
            out.fresh = last;
    }
    for (auto it = ofFront.rbegin(); it != ofFront.rend() && !out.before; ++it) {
        if (*it != out.fresh && (*it)->complete) out.before = *it;
    }
    std::erase_if(windows_, [&](const auto& w) {
        return w != out.fresh && w != out.before &&
               std::find(ofFront.begin(), ofFront.end(), w) != ofFront.end();
    });
    return out;
}

AccessibilityService::ElementRef AtspiAccessibility::walked(
    const std::shared_ptr<AtspiWindowCache>& cache, const std::shared_ptr<AtspiWindowCache>& before,
    void* from, Point a) {
    Walked w = walkTo(*cache, from, a, false);
    if (!w.element) return nullptr;
    if (!w.cutShort) {
        cache->complete = true;
        return std::make_shared<AtspiElement>(static_cast<AtspiAccessible*>(w.element),
                                              cache->placement, cache);
    }
    cache->cutT = clock_.now();
    // Until this reading gets there, the window as read before says what lies under the point;
    // the frame snapping acts on is read afresh (see frame).
    if (before) {
        const Walked old = walkTo(*before, from == cache->window ? before->window : from, a, true);
        if (old.element && old.depth > w.depth) {
            g_object_unref(static_cast<AtspiAccessible*>(w.element));
            return std::make_shared<AtspiElement>(static_cast<AtspiAccessible*>(old.element),
                                                  before->placement, before);
        }
        if (old.element) g_object_unref(static_cast<AtspiAccessible*>(old.element));
    }
    return std::make_shared<AtspiElement>(static_cast<AtspiAccessible*>(w.element),
                                          cache->placement, cache);
}

AtspiAccessibility::Walked AtspiAccessibility::walkTo(AtspiWindowCache& cache, void* from, Point a,
                                                      bool readNothing) {
    const std::string& app = cache.app;
    const AtspiCoordType coords = coordsOf(cache.placement.windowRelative);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(walkBudgetMs);
    int budget = readNothing ? 0 : walkNodes;
    bool cutShort = false;  // something on the way was left unread
    const auto mayRead = [&] {
        if (budget > 0 && !skipped(app) && std::chrono::steady_clock::now() < deadline) return true;
        cutShort = true;
        return false;
    };
    const auto readExtents = [&](AtspiAccessible* acc) -> AtspiWindowCache::Node& {
        AtspiWindowCache::Node& n = cache.nodes[acc];
        if (n.extentsRead || !mayRead()) return n;
        --budget;
        ++walkedNodes_;
        n.extentsRead = true;
        n.extentsT = clock_.now();
        bool stuck = false;
        if (AtspiComponent* comp =
                ask(app, stuck, [&] { return atspi_accessible_get_component_iface(acc); })) {
            if (AtspiRect* r = stuck ? nullptr : ask(app, stuck, [&] {
                    return atspi_component_get_extents(comp, coords, nullptr);
                })) {
                n.extents = rectOf(*r);
                g_free(r);
            }
            g_object_unref(comp);
        }
        return n;
    };
    // The children of an element, reading through those without extents (GTK's stack pages):
    // they take no room of their own.
    const std::function<void(AtspiAccessible*, int, std::vector<AtspiAccessible*>&)> childrenOf =
        [&](AtspiAccessible* parent, int through, std::vector<AtspiAccessible*>& out) {
            if (AtspiWindowCache::Node& n = cache.nodes[parent]; !n.childrenRead && mayRead()) {
                bool stuck = false;
                if (n.childCount < 0) {
                    n.childCount = std::min(
                        ask(app, stuck,
                            [&] { return atspi_accessible_get_child_count(parent, nullptr); }),
                        walkChildren);
                }
                if (stuck) return;
                // A list cut short by the time limit goes on where it stopped at the next lookup.
                for (; n.childrenAsked < n.childCount && mayRead(); ++n.childrenAsked) {
                    AtspiAccessible* child = ask(app, stuck, [&] {
                        return atspi_accessible_get_child_at_index(parent, n.childrenAsked,
                                                                   nullptr);
                    });
                    if (stuck) {
                        if (child) g_object_unref(child);
                        return;
                    }
                    if (!child) continue;
                    cache.held.push_back(child);
                    n.children.push_back(child);
                    cache.nodes[child].parent = parent;
                }
                n.childrenRead = n.childrenAsked >= n.childCount;
            }
            const std::vector<AtspiAccessible*> children = cache.nodes[parent].children;
            for (AtspiAccessible* child : children) {
                const AtspiWindowCache::Node& c = readExtents(child);
                if (c.extents) {
                    out.push_back(child);
                } else if (c.extentsRead && through > 0) {
                    childrenOf(child, through - 1, out);
                }
            }
        };

    auto* start = static_cast<AtspiAccessible*>(from);
    AtspiAccessible* current = start;
    int depth = 0;
    for (; depth < walkDepth; ++depth) {
        std::vector<AtspiAccessible*> children;
        childrenOf(current, 2, children);
        // Of overlapping children the later one is drawn on top.
        AtspiAccessible* next = nullptr;
        for (AtspiAccessible* child : children) {
            const std::optional<Rect>& r = cache.nodes[child].extents;
            if (r && r->contains(a)) next = child;
        }
        if (!next) break;
        current = next;
    }
    if (skipped(app)) return {};
    return {g_object_ref(current), depth, cutShort};
}

AccessibilityService::ElementRef AtspiAccessibility::elementAt(Point p) {
    if (!ensureInit()) return nullptr;
    const Point d = (screen_ ? screen_() : ScreenMapping{}).toDevice(p);
    std::optional<FrontWindow> front;
    if (front_) {
        front = front_(d);
        if (!front) return nullptr;  // no window there: the desktop itself
    }
    const Cached cached = front ? cachedWindow(*front) : Cached{};
    std::shared_ptr<AtspiWindowCache> cache = cached.fresh;
    if (cache && skipped(cache->app)) return nullptr;
    Hit hit;
    if (cache) {
        if (!cache->placed.contains(d))
            return nullptr;  // the window's own border: no element of it
        hit = Hit{g_object_ref(cache->window), cache->placement, cache->walk, cache->placed};
    } else {
        hit = windowAt(d, front);
        if (!hit.window) return nullptr;
        if (front) {
            auto* win = static_cast<AtspiAccessible*>(hit.window);
            cache =
                std::make_shared<AtspiWindowCache>(g_object_ref(win), hit.placement, hit.walk,
                                                   appOf(win), hit.placed, *front, clock_.now());
            windows_.push_back(cache);
        }
    }
    auto* found = static_cast<AtspiAccessible*>(hit.window);
    const std::string name = appOf(found);
    const Point a = hit.placement.fromDevice(d);
    if (hit.walk) {
        g_object_unref(found);
        if (!cache) return nullptr;
        return walked(cache, cached.before, cache->window, a);
    }

    // Down the tree: each step asks the current element for its child at the point.
    const int x = static_cast<int>(std::lround(a.x));
    const int y = static_cast<int>(std::lround(a.y));
    const AtspiCoordType coords = coordsOf(hit.placement.windowRelative);
    AtspiAccessible* current = found;
    for (int depth = 0; depth < 64; ++depth) {
        AtspiComponent* comp = atspi_accessible_get_component_iface(current);
        if (!comp) break;
        bool stuck = false;
        AtspiAccessible* child = ask(name, stuck, [&] {
            return atspi_component_get_accessible_at_point(comp, x, y, coords, nullptr);
        });
        g_object_unref(comp);
        if (stuck) {
            if (child) g_object_unref(child);
            g_object_unref(current);
            return nullptr;
        }
        if (!child) break;
        if (child == current) {
            g_object_unref(child);
            break;
        }
        g_object_unref(current);
        current = child;
    }
    if (current == found) {
        // Chromium started without --force-renderer-accessibility shows its windows, empty.
        const auto facts = apps_.find(name);
        if (facts != apps_.end() && facts->second.chromium && !facts->second.pagelessNoted) {
            DebugLog::write("snapping finds nothing inside " + facts->second.name +
                            ": start it with --force-renderer-accessibility to snap in its pages");
            facts->second.pagelessNoted = true;
        }
    }
    if (cache && atspi_accessible_get_role(current, nullptr) == ATSPI_ROLE_DOCUMENT_WEB) {
        ElementRef inPage = walked(cache, cached.before, current, a);
        if (inPage && accessibleOf(*inPage) != current) {
            g_object_unref(current);
            return inPage;
        }
    }
    return std::make_shared<AtspiElement>(current, hit.placement);
}

std::optional<AccessibleRole> AtspiAccessibility::role(const Element& e) {
    AtspiWindowCache::Node* n = elementOf(e).node();
    if (n && n->roleRead) return n->role;
    auto r = readRole(e);
    if (n && !skipped(elementOf(e).cache->app)) {
        n->roleRead = true;
        n->role = r;
    }
    return r;
}

std::optional<AccessibleRole> AtspiAccessibility::readRole(const Element& e) {
    if (!ensureInit()) return std::nullopt;
    AtspiAccessible* acc = accessibleOf(e);
    const std::string name = appOf(acc);
    if (skipped(name)) return std::nullopt;
    bool stuck = false;
    Error err;
    const AtspiRole r = ask(name, stuck, [&] { return atspi_accessible_get_role(acc, err.out()); });
    if (stuck || err || r == ATSPI_ROLE_INVALID) return std::nullopt;
    AtspiRoleFacts facts;
    facts.role = r;
    if (AtspiStateSet* states = atspi_accessible_get_state_set(acc)) {
        facts.expandable = atspi_state_set_contains(states, ATSPI_STATE_EXPANDABLE);
        facts.hasPopup = atspi_state_set_contains(states, ATSPI_STATE_HAS_POPUP);
        g_object_unref(states);
    }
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
    const AtspiElement& element = elementOf(e);
    const AtspiPlacement& placement = element.placement;
    const auto toPoints = [&](const Rect& r) {
        return (screen_ ? screen_() : ScreenMapping{}).toPoints(placement.toDevice(r));
    };
    AtspiWindowCache::Node* n = element.node();
    if (n && n->extentsRead && clock_.now() - n->extentsT <= walkCacheSeconds) {
        if (!n->extents) return std::nullopt;
        return toPoints(*n->extents);
    }
    // Not read, or read longer ago than the walk's freshness: the control may have moved since.
    AtspiAccessible* acc = element.acc;
    const std::string name = appOf(acc);
    if (skipped(name)) return std::nullopt;
    AtspiComponent* comp = atspi_accessible_get_component_iface(acc);
    if (!comp) return std::nullopt;
    bool stuck = false;
    Error err;
    AtspiRect* r = ask(name, stuck, [&] {
        return atspi_component_get_extents(comp, coordsOf(placement.windowRelative), err.out());
    });
    g_object_unref(comp);
    std::optional<Rect> out;
    if (!stuck && r && !err && r->width >= 0 && r->height >= 0) {
        const Rect read = rectOf(*r);
        out = toPoints(read);
        if (n) {
            n->extents = read;
            n->extentsT = clock_.now();
        }
    }
    if (r) g_free(r);
    return out;
}

AccessibilityService::ElementRef AtspiAccessibility::parent(const Element& e) {
    if (!ensureInit()) return nullptr;
    const AtspiElement& element = elementOf(e);
    if (const AtspiWindowCache::Node* n = element.node()) {
        // The walk knows every parent up to the window; above it is the application.
        if (!n->parent) return nullptr;
        return std::make_shared<AtspiElement>(g_object_ref(n->parent), element.placement,
                                              element.cache);
    }
    AtspiAccessible* acc = element.acc;
    const std::string name = appOf(acc);
    if (skipped(name)) return nullptr;
    bool stuck = false;
    AtspiAccessible* p =
        ask(name, stuck, [&] { return atspi_accessible_get_parent(acc, nullptr); });
    if (stuck) {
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
    return std::make_shared<AtspiElement>(p, element.placement);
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
