/*
 * Builds three controls at fixed positions in an 800 × 600 window, which owns them as their Qt
 * parent and deletes them.
 */
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

#include "ClientOutput.h"
#include "Layouts.h"

namespace varrelin::test::client {

Layout rolesLayout(QWidget& window) {
    auto* check = new QCheckBox("Snap", &window);
    check->setGeometry(600, 40, 80, 24);
    auto* push = new QPushButton("OK", &window);
    push->setGeometry(600, 100, 60, 30);
    auto* spin = new QSpinBox(&window);
    spin->setGeometry(600, 160, 70, 28);

    Layout layout;
    layout.size = QSize(800, 600);
    layout.settled = [] { return true; };
    // Pointers are captured by value because report runs after this function has returned.
    layout.report = [=] {
        reportControl("checkbox", check);
        reportControl("pushbutton", push);
        reportControl("spinbox", spin);
    };
    return layout;
}

}  // namespace varrelin::test::client
