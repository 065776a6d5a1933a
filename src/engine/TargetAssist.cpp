/*
 * Pulls the pointer to the centre of a nearby control. adjust works on the rectangles found by the
 * latest finished query, while query looks up new ones on the queue, so a pointer frame does not
 * wait for accessibility calls. Both sides exchange results through State under its lock.
 */
#include "engine/TargetAssist.h"

#include <algorithm>
#include <cmath>

namespace varrelin {

TargetAssist::TargetAssist(AccessibilityService& service, TaskQueue& queue)
    : service_(service), queue_(queue), state_(std::make_shared<State>()) {}

TargetAssist::~TargetAssist() = default;

// Zero inside the rectangle. A point 3 to the right and 4 below its corner is 5 away.
double TargetAssist::distance(Point p, const Rect& r) {
    const double dx = std::max({r.minX() - p.x, p.x - r.maxX(), 0.0});
    const double dy = std::max({r.minY() - p.y, p.y - r.maxY(), 0.0});
    return std::sqrt(dx * dx + dy * dy);
}

std::pair<bool, Point> TargetAssist::adjust(Point p, double speed, double t) {
    // This comes before the guard below because query takes the same lock itself.
    if (speed < maxQuerySpeed && t - lastQueryT_ > queryInterval) {
        lastQueryT_ = t;
        query(p);
    }
    std::lock_guard guard(state_->lock);
    State& s = *state_;
    const double fromQuery = hypot(p - s.targetsAt);
    // The held target is checked before the others, so a neighbour that is slightly closer cannot
    // take over while the lock lasts.
    if (s.locked && distance(p, *s.locked) < keepDistance && fromQuery < releaseRange) {
        return {true, s.locked->center()};
    }
    s.locked.reset();
    if (fromQuery < lockRange && !s.targets.empty()) {
        const Rect* best = nullptr;
        double bestDistance = 0;
        for (const auto& r : s.targets) {
            const double d = distance(p, r);
            if (!best || d < bestDistance) {
                best = &r;
                bestDistance = d;
            }
        }
        if (bestDistance < lockDistance) {
            s.locked = *best;
            return {true, best->center()};
        }
    }
    return {false, p};
}

// The found targets stay, so the next adjust can lock again without a new query.
void TargetAssist::reset() {
    std::lock_guard guard(state_->lock);
    state_->locked.reset();
}

std::vector<Point> TargetAssist::probePoints(Point p) {
    std::vector<Point> points{p};
    for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4;
        points.push_back({p.x + probeRadius * std::cos(a), p.y + probeRadius * std::sin(a)});
    }
    return points;
}

std::vector<Rect> TargetAssist::findTargets(AccessibilityService& service, Point p) {
    std::vector<Rect> found;
    for (const Point q : probePoints(p)) {
        AccessibilityService::ElementRef element = service.elementAt(q);
        for (int level = 0; element && level < levels; ++level) {
            const auto role = service.role(*element);
            if (role && isTargetRole(*role)) {
                const auto frame = service.frame(*element);
                if (frame && isTargetSize(*frame)) {
                    // Shrinking by 1 on each side keeps controls that merely share an edge from
                    // counting as duplicates.
                    const Rect inner = frame->insetBy(1);
                    const bool seen = std::any_of(found.begin(), found.end(), [&](const Rect& r) {
                        return inner.intersects(r);
                    });
                    if (!seen) found.push_back(*frame);
                    // The innermost fitting element ends the climb, even if it was already found,
                    // so its containers are not added as well.
                    break;
                }
            }
            if (level + 1 < levels) element = service.parent(*element);
        }
    }
    return found;
}

void TargetAssist::query(Point around) {
    {
        std::lock_guard guard(state_->lock);
        // One query runs at a time. A request made meanwhile is dropped, and since adjust has
        // already renewed lastQueryT_, the next try waits for a full interval.
        if (state_->busy) return;
        state_->busy = true;
    }
    // The shared pointer keeps State alive if this object is destroyed before the task runs. The
    // service is captured by reference and must outlive the task.
    std::shared_ptr<State> state = state_;
    AccessibilityService& service = service_;
    queue_.async([state, &service, around] {
        // The slow search runs without the lock; the results, their position and busy are then
        // changed together, so a reader never sees new targets with an old position.
        std::vector<Rect> found = findTargets(service, around);
        std::lock_guard guard(state->lock);
        state->targets = std::move(found);
        state->targetsAt = around;
        state->busy = false;
    });
}

// Returns a copy, because the queue may replace the list as soon as the lock is released.
std::vector<Rect> TargetAssist::targets() const {
    std::lock_guard guard(state_->lock);
    return state_->targets;
}

Point TargetAssist::targetsAt() const {
    std::lock_guard guard(state_->lock);
    return state_->targetsAt;
}

std::optional<Rect> TargetAssist::locked() const {
    std::lock_guard guard(state_->lock);
    return state_->locked;
}

bool TargetAssist::busy() const {
    std::lock_guard guard(state_->lock);
    return state_->busy;
}

}  // namespace varrelin
