#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "platform/ScreenMapping.h"
#include "platform/atspi/AtspiPlacement.h"
#include "services/AccessibilityService.h"

namespace varrelin {

// What one lookup read of a window, kept for the next ones (defined with the backend).
struct AtspiWindowCache;

// The desktop's controls through AT-SPI (libatspi) and the accessibility bus switch.
//
// The element calls (elementAt, role, frame, parent) all go to libatspi, which is not thread-safe:
// make them from one thread only (the target-assist queue). Each call to an application gives up
// after 50 ms. An application that ran into that timeout is left out for `retrySeconds` (a busy
// program on a loaded machine may be late once), and, when its next call runs into it too, with no
// answer in time between, for `skipSeconds`: a frozen program costs two timeouts, then one a while,
// not one per probe.
//
// Each program's extents are read in its own space (see AtspiPlacement): with the desktop's frame
// of the front window, its scale and, for toolkits that report extents relative to their window
// (GTK 4), its position. Those toolkits answer no hit test either: the element under a point is
// found by walking the window's tree by extents, within `walkBudgetMs` per lookup and at most
// `walkDepth` levels and `walkNodes` elements, remembering what it read of each window for
// `walkCacheSeconds`. A walk cut short by its time limit goes on at the next lookup; a program that
// answers so slowly that its walk takes longer is read on for up to `walkKeepSeconds`, and a new
// reading of a window goes by the last complete one until it gets as far (the frames snapping
// acts on are never older than `walkCacheSeconds`). Chromium answers a hit test inside a web page
// only later, for the point it was last asked about (one lookup's probes never are); its pages are
// walked the same way from the document down.
class AtspiAccessibility final : public AccessibilityService {
  public:
    static constexpr int timeoutMs = 50;
    static constexpr double retrySeconds = 0.25;
    static constexpr double skipSeconds = 10.0;
    static constexpr int walkBudgetMs = timeoutMs;
    static constexpr int walkDepth = 32;
    static constexpr int walkNodes = 600;
    static constexpr int walkChildren = 256;  // of one element
    static constexpr double walkCacheSeconds = 1.0;
    static constexpr double walkKeepSeconds = 10.0;

    // `trusted` answers whether input can be posted (the injection backend's verdict). `screen`
    // tells, at each call, how points lie in AT-SPI screen coordinates, which are device pixels
    // (the main display's corner and the device-pixel ratio); none: they are the same.
    AtspiAccessibility(const Clock& clock, std::function<bool()> trusted,
                       std::function<ScreenMapping()> screen = {});
    ~AtspiAccessibility() override;

    bool isTrusted() override { return trusted_ && trusted_(); }
    // Turns the desktop's accessibility bus on (org.a11y.Status.IsEnabled), so that toolkits that
    // wait for it (Qt) expose their controls; then answers as isTrusted. Input permission itself
    // cannot be granted from here: the window explains it.
    bool requestTrust() override;

    // The top-level window a click at a point would reach (device pixels), from the display
    // server's stacking order or the compositor: its owner's process id (0: unknown), its frame
    // (the client's own area), its title when known, and whether it is a native Wayland client
    // (which cannot know its position: its extents are relative to its window), and the frame
    // without the shadows a client-side decorated window draws around itself, where it tells.
    struct FrontWindow {
        int pid = 0;
        Rect frame;
        std::string title;
        bool nativeWayland = false;
        std::optional<Rect> content;
    };
    using FrontWindowAt = std::function<std::optional<FrontWindow>(Point device)>;
    // From now on only the front window's controls are found: a window covered at the point is
    // passed over even though AT-SPI calls it showing. Without this, the first showing window,
    // its extents taken as device pixels, and programs whose extents are relative to their window
    // are left out (window positions are unknown: the log says so once per program).
    void useStackingOrder(FrontWindowAt front) { front_ = std::move(front); }

    ElementRef elementAt(Point p) override;
    std::optional<AccessibleRole> role(const Element& e) override;
    std::optional<Rect> frame(const Element& e) override;
    ElementRef parent(const Element& e) override;

    // Calls that ran into the timeout so far.
    int timeouts() const { return timeouts_; }
    // Elements read by tree walks so far (their children and extents), for the benchmarks.
    int walkedNodes() const { return walkedNodes_; }

  private:
    struct AppFacts {
        std::string name;
        bool windowRelative = false;
        bool chromium = false;
        bool unknownNoted = false;
        bool pagelessNoted = false;
    };
    // The window under a device point and how its extents lie (a reference the caller owns).
    struct Hit {
        void* window = nullptr;  // AtspiAccessible*
        AtspiPlacement placement;
        bool walk = false;
        Rect placed;  // where the window's own extents lie, in device pixels
    };
    Hit windowAt(Point device, const std::optional<FrontWindow>& front);
    // What a program's application object tells, read once; null when a call went unanswered.
    AppFacts* factsOf(void* app, const std::string& busName);
    // What was read of the front window: `fresh` while younger than walkCacheSeconds (or while
    // its walks still stop short, up to walkKeepSeconds), else null; `before`, the last earlier
    // reading whose walk went all the way, up to walkKeepSeconds old.
    struct Cached {
        std::shared_ptr<AtspiWindowCache> fresh, before;
    };
    Cached cachedWindow(const FrontWindow& front);
    // The deepest element under `a` (the program's coordinates) below `from` (the window, or a web
    // document), by extents: a new reference (`from` itself when nothing below it is there; null
    // when the program stopped answering), its depth below `from`, and whether the time limit or
    // `readNothing` left unread what the walk needed to go further.
    struct Walked {
        void* element = nullptr;
        int depth = 0;
        bool cutShort = false;
    };
    Walked walkTo(AtspiWindowCache& cache, void* from, Point a, bool readNothing);
    // The element walkTo finds in `cache`, or, while the walk there stops short, what `before`
    // already tells where it goes deeper.
    ElementRef walked(const std::shared_ptr<AtspiWindowCache>& cache,
                      const std::shared_ptr<AtspiWindowCache>& before, void* from, Point a);
    // The role as the element's application answers it.
    std::optional<AccessibleRole> readRole(const Element& e);
    bool ensureInit();
    bool skipped(const std::string& app);
    // Counts a call that ran into the timeout and leaves its application out for a while (see
    // above); a call answered in time clears its record.
    bool checkTimeout(const std::string& app, bool ranOut);
    // Makes one call to `app` on a watch of its own; sets `stuck` when it ran into the timeout.
    template <typename Call>
    auto ask(const std::string& app, bool& stuck, Call&& call);

    const Clock& clock_;
    std::function<bool()> trusted_;
    std::function<ScreenMapping()> screen_;
    FrontWindowAt front_;
    void* context_ = nullptr;  // GMainContext* owned by this object
    bool initialised_ = false;
    bool initFailed_ = false;
    std::map<std::string, double> skipUntil_;
    std::set<std::string> unanswered_;  // whose last call ran into the timeout
    std::map<std::string, AppFacts> apps_;
    std::vector<std::shared_ptr<AtspiWindowCache>> windows_;
    int timeouts_ = 0;
    int walkedNodes_ = 0;
};

// Sets org.a11y.Status.IsEnabled on the session bus; false when the bus or the service is missing.
bool enableAccessibilityBus();
// Reads it back; none when the bus or the service is missing.
std::optional<bool> accessibilityBusEnabled();

}  // namespace varrelin
