#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/Point.h"
#include "common/TaskQueue.h"
#include "services/AccessibilityService.h"

namespace varrelin {

// Snapping to small controls: finds check boxes, radio buttons, small buttons and links near the
// pointer through the accessibility service (on its own "varrelin.snap" queue, never on the
// engine queue) and locks the pointer onto a control's centre when it comes within 9 points of
// its edge, until it is 16 points away or 120 points from where the controls were looked up.
class TargetAssist {
  public:
    static constexpr double maxQuerySpeed = 500;   // points per second
    static constexpr double queryInterval = 0.12;  // seconds between queries
    static constexpr double probeRadius = 24;
    static constexpr double lockDistance = 9;
    static constexpr double keepDistance = 16;
    static constexpr double lockRange = 80;      // from the query position, to take a new lock
    static constexpr double releaseRange = 120;  // from the query position, to keep a lock
    static constexpr double minSide = 4;
    static constexpr double maxWidth = 72;
    static constexpr double maxHeight = 48;
    static constexpr int levels = 3;  // the hit element, its parent and grandparent

    // `queue` runs the accessibility queries; the service must outlive every queued query.
    TargetAssist(AccessibilityService& service, TaskQueue& queue);
    ~TargetAssist();
    TargetAssist(const TargetAssist&) = delete;
    TargetAssist& operator=(const TargetAssist&) = delete;

    // On the engine queue, from the hover step: whether the pointer is locked onto a control, and
    // the point to use (the control's centre when locked, p otherwise). May start a query.
    std::pair<bool, Point> adjust(Point p, double speed, double t);
    // On the engine queue: forgets the lock; the last query's targets stay.
    void reset();
    // Starts a query around p unless one is running.
    void query(Point around);

    // Distance from a point to a rectangle; 0 inside.
    static double distance(Point p, const Rect& r);
    static bool isTargetRole(AccessibleRole role) { return role != AccessibleRole::other; }
    static bool isTargetSize(const Rect& r) {
        return r.width > minSide && r.height > minSide && r.width <= maxWidth &&
               r.height <= maxHeight;
    }
    // The probe points of a query: p, then eight points on a circle of 24 points from the right.
    static std::vector<Point> probePoints(Point p);
    // Runs one query synchronously: the frames of the target controls around p, in the order
    // found, each once.
    static std::vector<Rect> findTargets(AccessibilityService& service, Point p);

    // For the tests and the diagnostics.
    std::vector<Rect> targets() const;
    Point targetsAt() const;
    std::optional<Rect> locked() const;
    bool busy() const;
    double lastQueryT() const { return lastQueryT_; }

  private:
    // Shared with queued queries, so a query finishing after the owner is gone touches nothing
    // that was freed.
    struct State {
        mutable std::mutex lock;
        bool busy = false;
        std::vector<Rect> targets;
        Point targetsAt{-9999, -9999};
        std::optional<Rect> locked;
    };

    AccessibilityService& service_;
    TaskQueue& queue_;
    std::shared_ptr<State> state_;
    double lastQueryT_ = 0;  // engine queue only
};

}  // namespace varrelin
