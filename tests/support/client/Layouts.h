#pragma once

#include <QSize>
#include <QWidget>
#include <functional>

namespace varrelin::test::client {

// The controls of one kind of test window, placed in it.
struct Layout {
    QSize size;  // the window's
    // False until the controls are in their starting state (polled once the window is exposed).
    std::function<bool()> settled;
    // Prints the controls' frames and starting state, right after "ready"; from then on the
    // controls print what they receive.
    std::function<void()> report;
};

// The end-to-end tests' form: push buttons, check boxes (one of them small, for snapping), a
// double-click area, a text area with a context menu, a list with fixed row height scrolled to
// row 100 and a horizontal slider.
Layout formLayout(QWidget& window);

// One control of each role the accessibility tests look up: a check box, a push button and a
// spin box, right of a plain surface.
Layout rolesLayout(QWidget& window);

}  // namespace varrelin::test::client
