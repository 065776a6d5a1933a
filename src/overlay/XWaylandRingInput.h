#pragma once

#include <QPointF>
#include <QRect>
#include <QTimer>

class QPaintDeviceWindow;

namespace varrelin {

// Keeps the ring's window under XWayland from taking the pointer. mutter (43) resets an XWayland
// window's input region to the whole window at each surface commit, and applies the window's X
// shapes again only at a commit that follows a change it has seen in them. Each paint is a commit;
// the ring, full screen, then took every click, and kept the pointer until something on screen
// was laid out anew.
//
// So each paint changes the input shape (to one pixel outside the window's bounding shape: the
// input that mutter and the server use is the two shapes' intersection, nothing). The change goes
// out on Qt's own connection ahead of the paint's pixels, and mutter reads X events before the
// commit that follows them. That is not always enough: when mutter is late, two paints' changes
// can both come in before the first one's commit. Once painting has been quiet for a moment, one
// more small paint carries a change of its own, and then a move of the window by one pixel and
// back makes mutter pick the window under the pointer again.
class XWaylandRingInput {
  public:
    explicit XWaylandRingInput(QPaintDeviceWindow& window);

    // At each paint of the shaped window, before its pixels go out: `ring` is where the ring is,
    // `drawn` the bounds of what it draws (empty with no ring shown).
    void painted(QPointF ring, const QRect& drawn);

  private:
    void renew();
    void settle();
    void nudge();

    QPaintDeviceWindow& window_;
    QTimer settle_;
    QPointF ring_;
    QRect drawn_;
    int step_ = 0;
    bool settlePaint_ = false;  // the next paint is the one asked for once quiet
    bool nudgeNext_ = false;    // that paint is done: the move comes next
};

}  // namespace varrelin
