#pragma once

#include <QString>
#include <QWidget>
#include <Qt>
#include <cstdio>

namespace varrelin::test::client {

// One line on standard output, at once: the test reads it while the window runs.
inline void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

inline const char* buttonName(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return "left";
        case Qt::RightButton:
            return "right";
        case Qt::MiddleButton:
            return "middle";
        default:
            return "other";
    }
}

// "control NAME X Y W H": a part of `w` (its own coordinates) in global coordinates.
inline void reportFrame(const char* name, QWidget* w, QRect local) {
    const QPoint g = w->mapToGlobal(local.topLeft());
    say(QString("control %1 %2 %3 %4 %5")
            .arg(name)
            .arg(g.x())
            .arg(g.y())
            .arg(local.width())
            .arg(local.height()));
}

inline void reportControl(const char* name, QWidget* w) {
    reportFrame(name, w, w->rect());
}

}  // namespace varrelin::test::client
