/*
 * Turns pointer requests into tasks on a serial queue, where they become desktop events. A move
 * waits in the pending_ slot until flushMove takes it; the button tasks call flushMove themselves,
 * so a press follows the newest position.
 */
#include "engine/Mouse.h"

#include "common/SerialQueue.h"

namespace varrelin {

Mouse::Mouse(DesktopEvents& desktop)
    : desktop_(desktop),
      ownQueue_(std::make_unique<SerialQueue>("varrelin.input")),
      queue_(ownQueue_.get()) {}

// ownQueue_ stays null here. The tasks capture this, so the given queue must not run them once
// this object is gone.
Mouse::Mouse(DesktopEvents& desktop, TaskQueue& queue) : desktop_(desktop), queue_(&queue) {}

Mouse::~Mouse() {
    // Our own queue finishes what was requested before the desktop goes away.
    ownQueue_.reset();
}

void Mouse::enqueueMove(Point p, bool trusted, bool drag) {
    if (pending_.put(Move{p, trusted, drag})) queue_->async([this] { flushMove(); });
}

void Mouse::flushMove() {
    const std::optional<Move> m = pending_.take();
    // A button task may already have taken the move this task was queued for.
    if (!m) return;
    if (m->drag) {
        desktop_.postMouse(MouseEventType::leftDragged, m->p, MouseButton::left, 1);
    } else if (!m->trusted) {
        desktop_.warp(m->p);
    } else {
        desktop_.postMouse(MouseEventType::moved, m->p, MouseButton::left, 1);
    }
}

void Mouse::button(MouseEventType type, Point p, MouseButton b, int clicks) {
    queue_->async([this, type, p, b, clicks] {
        flushMove();
        desktop_.postMouse(type, p, b, clicks);
    });
}

void Mouse::scroll(std::int32_t amount) {
    queue_->async([this, amount] { desktop_.postScroll(amount); });
}

void Mouse::rightClick(Point p) {
    queue_->async([this, p] {
        flushMove();
        desktop_.postMouse(MouseEventType::rightDown, p, MouseButton::right, 1);
        desktop_.postMouse(MouseEventType::rightUp, p, MouseButton::right, 1);
    });
}

}  // namespace varrelin
