#pragma once

#include <cstdint>
#include <memory>

#include "common/NewestValue.h"
#include "common/Point.h"
#include "common/TaskQueue.h"
#include "services/DesktopEvents.h"

namespace varrelin {

// The only producer of pointer input for the desktop. Every operation returns at once; posting
// happens in request order on one serial queue ("varrelin.input"), so neither the engine queue
// nor the glide ever waits for the desktop. Moves are coalesced: however many are requested
// while one waits, only the newest is posted.
//
// The desktop backend marks every event as ours (the XTEST device on X11, our own uinput device
// elsewhere), which is what `tag` stands for; the input monitors ignore such events.
class Mouse {
  public:
    static constexpr std::uint64_t tag = 0x56524C4E;  // "VRLN"

    // Posts on a queue of its own, labelled "varrelin.input".
    explicit Mouse(DesktopEvents& desktop);
    // Posts on the given queue (tests and the replay drive a manual one).
    Mouse(DesktopEvents& desktop, TaskQueue& queue);
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    // A pointer move; trusted: we hold the input permission (else the cursor is warped).
    void move(Point p, bool trusted) { enqueueMove(p, trusted, false); }
    // A left-button drag move.
    void drag(Point p) { enqueueMove(p, true, true); }
    void enqueueMove(Point p, bool trusted, bool drag);
    // One button event at p with the click count; any move requested before goes out first.
    void button(MouseEventType type, Point p, MouseButton button, int clicks);
    // One vertical scroll of `amount` pixels, sign passed through.
    void scroll(std::int32_t amount);
    // Right button down and up at p, back to back.
    void rightClick(Point p);

    TaskQueue& queue() { return *queue_; }

  private:
    struct Move {
        Point p;
        bool trusted;
        bool drag;
    };
    // On the queue only: posts the waiting move, if any.
    void flushMove();

    DesktopEvents& desktop_;
    NewestValue<Move> pending_;
    std::unique_ptr<TaskQueue> ownQueue_;
    TaskQueue* queue_;
};

}  // namespace varrelin
