/*
 * Fills a window with ordinary controls at fixed places and prints a line for each user action
 * that reaches them, so a test can compare what it did with what arrived. The returned Layout
 * carries a size and two callbacks: settled brings the list to its starting position over repeated
 * calls, and report prints where the controls are and their starting state. Settling has to
 * succeed before reporting, or the printed list position is not the intended one.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include "ClientOutput.h"
#include "Layouts.h"

namespace varrelin::test::client {

namespace {

class DoubleClickArea : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        say("doubleclick dblarea");
        // Accepting the event keeps it from going on to the parent widget.
        e->accept();
    }
};

class TextArea : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    // Reports the request instead of opening a menu: a popup would grab the pointer.
    void contextMenuEvent(QContextMenuEvent* e) override {
        say(QString("contextmenu text %1 %2").arg(e->globalPos().x()).arg(e->globalPos().y()));
        e->accept();
    }
};

// A subclass is needed because initStyleOption is protected in QSlider.
class Slider : public QSlider {
  public:
    using QSlider::QSlider;
    // The result is in the slider's own coordinates and depends on its current value and size, so
    // it is out of date once the slider moves.
    QRect handle() const {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    }
};

}  // namespace

// The window owns the widgets as their parent. The callbacks in the returned Layout hold plain
// pointers to them, so they must not be called after the window is gone.
Layout formLayout(QWidget& window) {
    auto* ok = new QPushButton("OK", &window);
    ok->setGeometry(40, 40, 140, 44);
    auto* cancel = new QPushButton("Cancel", &window);
    cancel->setGeometry(220, 40, 140, 44);
    auto* dbl = new DoubleClickArea(&window);
    dbl->setFrameShape(QFrame::Box);
    dbl->setGeometry(40, 130, 320, 120);
    auto* small = new QCheckBox(&window);
    small->setGeometry(460, 60, 16, 16);
    auto* option = new QCheckBox("Option", &window);
    option->setGeometry(560, 50, 120, 30);
    auto* text = new TextArea(&window);
    text->setGeometry(40, 290, 320, 200);
    text->setPlainText("Some text to point at.");
    auto* list = new QListWidget(&window);
    list->setGeometry(460, 200, 260, 300);
    // Per-item scrolling makes the scroll bar count rows instead of pixels: value 100 puts Row 100
    // at the top.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list->setUniformItemSizes(true);
    // 200 rows of 20 pixels in a list 300 high leave about 15 visible, so the scroll maximum is
    // near 185, well above the 100 that settled waits for.
    for (int k = 0; k < 200; ++k) {
        auto* item = new QListWidgetItem(QString("Row %1").arg(k), list);
        item->setSizeHint(QSize(200, 20));
    }
    auto* slider = new Slider(Qt::Horizontal, &window);
    slider->setGeometry(460, 540, 400, 30);
    slider->setRange(0, 100);
    slider->setValue(20);

    // Connected after the starting values are set, so setValue(20) above prints nothing.
    QObject::connect(ok, &QPushButton::clicked, [] { say("clicked ok"); });
    QObject::connect(cancel, &QPushButton::clicked, [] { say("clicked cancel"); });
    QObject::connect(small, &QCheckBox::toggled,
                     [](bool on) { say(QString("toggled small %1").arg(on ? 1 : 0)); });
    QObject::connect(option, &QCheckBox::toggled,
                     [](bool on) { say(QString("toggled option %1").arg(on ? 1 : 0)); });
    QObject::connect(slider, &QSlider::valueChanged,
                     [](int v) { say(QString("slider slider %1").arg(v)); });

    Layout layout;
    layout.size = QSize(1000, 640);
    layout.settled = [list] {
        // The list lays its rows out lazily; start from the middle so both directions can move.
        if (list->verticalScrollBar()->maximum() < 100) return false;
        if (list->verticalScrollBar()->value() != 100) {
            // Returns false even after moving the bar; the next call confirms that the value held.
            list->verticalScrollBar()->setValue(100);
            return false;
        }
        return true;
    };
    layout.report = [=] {
        // Connected here rather than with the others, so the scroll to 100 made while settling is
        // not printed as if the test had caused it. Each call adds another connection, so a second
        // report would double these lines.
        QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged,
                         [](int v) { say(QString("scrolled list %1").arg(v)); });
        reportControl("ok", ok);
        reportControl("cancel", cancel);
        reportControl("dblarea", dbl);
        reportControl("small", small);
        reportControl("option", option);
        reportControl("text", text);
        reportControl("list", list);
        reportControl("slider", slider);
        // At value 20 of 0 to 100 the handle sits about a fifth of the way along, and a test needs
        // that spot to grab it.
        reportFrame("slider-handle", slider, slider->handle());
        // Qt exposes a check box as its indicator, smaller than the widget.
        const QRect a11y = QAccessible::queryAccessibleInterface(small)->rect();
        // The accessible rectangle is already in screen coordinates, so it is printed without
        // mapToGlobal.
        say(QString("control small-accessible %1 %2 %3 %4")
                .arg(a11y.x())
                .arg(a11y.y())
                .arg(a11y.width())
                .arg(a11y.height()));
        // Starting values, against which later "scrolled" and "slider" lines can be measured; a
        // settled list prints 100.
        say(QString("state list %1").arg(list->verticalScrollBar()->value()));
        say(QString("state slider %1").arg(slider->value()));
    };
    return layout;
}

}  // namespace varrelin::test::client
