/*
 * Turns mouse and wheel events that pass through the filter into one line of text each.
 * Coordinates are global and rounded to whole pixels; other event types print nothing.
 */
#include "RawEvents.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include "ClientOutput.h"

namespace varrelin::test::client {

bool RawEvents::eventFilter(QObject* watched, QEvent* e) {
    // The timestamp goes last, so the leading fields keep their places with or without it.
    const auto line = [this](QString text, const QInputEvent* input) {
        if (withTimes_) text += QString(" %1").arg(input->timestamp());
        say(text);
    };
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto* m = static_cast<QMouseEvent*>(e);
            const char* what = e->type() == QEvent::MouseButtonPress     ? "press"
                               : e->type() == QEvent::MouseButtonRelease ? "release"
                                                                         : "dblclick";
            const QPoint g = m->globalPosition().toPoint();
            line(
                QString("%1 %2 %3 %4").arg(what).arg(buttonName(m->button())).arg(g.x()).arg(g.y()),
                m);
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPoint g = m->globalPosition().toPoint();
            // Tests only the left button, so a drag with just the right button held prints none.
            line(QString("move %1 %2 %3")
                     .arg(g.x())
                     .arg(g.y())
                     .arg(m->buttons() & Qt::LeftButton ? "left" : "none"),
                 m);
            break;
        }
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            line(QString("wheel %1").arg(w->angleDelta().y()), w);
            break;
        }
        default:
            break;
    }
    // The base filter returns false, so the event still travels on to the window and its widgets
    // after being printed.
    return QObject::eventFilter(watched, e);
}

}  // namespace varrelin::test::client
