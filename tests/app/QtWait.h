#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>

namespace varrelin::test {

// Runs the Qt event loop until `done` holds or `limitMs` passed; returns whether it holds. The
// limit only bounds a failing test: nothing is asserted about how long it took.
inline bool runUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace varrelin::test
