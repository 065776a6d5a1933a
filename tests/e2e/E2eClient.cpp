// The window the end-to-end tests drive: push buttons, check boxes (one of them small, for
// snapping), a double-click area, a text area with a context menu, a list with fixed row height
// and a horizontal slider, at a fixed place on the screen and visible through AT-SPI. It prints one
// line per thing it receives, so a test can tell what the replayed hand did to it:
//
//   ready X Y W H                      once the window is on screen, the list scrolled to row 100
//   control NAME X Y W H               each control's global frame, after ready; also the slider's
//                                      handle and the small check box as accessibility reports it
//   state NAME VALUE                   initial list position and slider value, after the controls
//   press|release|dblclick BUTTON X Y T   raw button events at the window (T: X server time, ms)
//   move X Y BUTTONS T                 raw motion at the window (BUTTONS: left or none)
//   wheel DY T                         raw wheel event (angle delta, 120 per wheel click)
//   clicked NAME | toggled NAME 0|1 | doubleclick NAME | contextmenu NAME X Y
//   slider NAME VALUE | scrolled NAME TOPROW
//
// --at X Y puts the window's corner elsewhere than (100, 60); --full-screen shows it full screen
// (on compositors that place windows themselves, this puts its corner at the screen's).
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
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
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

const char* buttonName(Qt::MouseButton b) {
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

// Every pointer event as the window receives it from the X server, before any widget sees it.
class RawEvents : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                auto* m = static_cast<QMouseEvent*>(e);
                const char* what = e->type() == QEvent::MouseButtonPress     ? "press"
                                   : e->type() == QEvent::MouseButtonRelease ? "release"
                                                                             : "dblclick";
                const QPoint g = m->globalPosition().toPoint();
                say(QString("%1 %2 %3 %4 %5")
                        .arg(what)
                        .arg(buttonName(m->button()))
                        .arg(g.x())
                        .arg(g.y())
                        .arg(m->timestamp()));
                break;
            }
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(e);
                const QPoint g = m->globalPosition().toPoint();
                say(QString("move %1 %2 %3 %4")
                        .arg(g.x())
                        .arg(g.y())
                        .arg(m->buttons() & Qt::LeftButton ? "left" : "none")
                        .arg(m->timestamp()));
                break;
            }
            case QEvent::Wheel: {
                auto* w = static_cast<QWheelEvent*>(e);
                say(QString("wheel %1 %2").arg(w->angleDelta().y()).arg(w->timestamp()));
                break;
            }
            default:
                break;
        }
        return QObject::eventFilter(watched, e);
    }
};

class DoubleClickArea : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        say("doubleclick dblarea");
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

class Slider : public QSlider {
  public:
    using QSlider::QSlider;
    QRect handle() const {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    }
};

void reportFrame(const char* name, QWidget* w, QRect local) {
    const QPoint g = w->mapToGlobal(local.topLeft());
    say(QString("control %1 %2 %3 %4 %5")
            .arg(name)
            .arg(g.x())
            .arg(g.y())
            .arg(local.width())
            .arg(local.height()));
}

void reportControl(const char* name, QWidget* w) {
    reportFrame(name, w, w->rect());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Fixed so that the tests know the rules: Qt's defaults, not a desktop theme's.
    QApplication::setDoubleClickInterval(400);
    QApplication::setWheelScrollLines(3);

    QWidget window;
    window.setWindowTitle("Varrelin e2e client");
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    QPoint corner(100, 60);
    const QStringList args = QApplication::arguments();
    if (const qsizetype at = args.indexOf("--at"); at >= 0 && at + 2 < args.size())
        corner = QPoint(args[at + 1].toInt(), args[at + 2].toInt());
    window.setGeometry(corner.x(), corner.y(), 1000, 640);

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
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list->setUniformItemSizes(true);
    for (int k = 0; k < 200; ++k) {
        auto* item = new QListWidgetItem(QString("Row %1").arg(k), list);
        item->setSizeHint(QSize(200, 20));
    }
    auto* slider = new Slider(Qt::Horizontal, &window);
    slider->setGeometry(460, 540, 400, 30);
    slider->setRange(0, 100);
    slider->setValue(20);

    QObject::connect(ok, &QPushButton::clicked, [] { say("clicked ok"); });
    QObject::connect(cancel, &QPushButton::clicked, [] { say("clicked cancel"); });
    QObject::connect(small, &QCheckBox::toggled,
                     [](bool on) { say(QString("toggled small %1").arg(on ? 1 : 0)); });
    QObject::connect(option, &QCheckBox::toggled,
                     [](bool on) { say(QString("toggled option %1").arg(on ? 1 : 0)); });
    QObject::connect(slider, &QSlider::valueChanged,
                     [](int v) { say(QString("slider slider %1").arg(v)); });

    RawEvents raw;
    if (args.contains("--full-screen")) {
        window.showFullScreen();
    } else {
        window.show();
    }
    window.windowHandle()->installEventFilter(&raw);

    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (!window.windowHandle()->isExposed()) return;
        // The list lays its rows out lazily; start from the middle so both directions can move.
        if (list->verticalScrollBar()->maximum() < 100) return;
        if (list->verticalScrollBar()->value() != 100) {
            list->verticalScrollBar()->setValue(100);
            return;
        }
        poll->stop();
        QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged,
                         [](int v) { say(QString("scrolled list %1").arg(v)); });
        const QPoint g = window.mapToGlobal(QPoint(0, 0));
        say(QString("ready %1 %2 %3 %4")
                .arg(g.x())
                .arg(g.y())
                .arg(window.width())
                .arg(window.height()));
        reportControl("ok", ok);
        reportControl("cancel", cancel);
        reportControl("dblarea", dbl);
        reportControl("small", small);
        reportControl("option", option);
        reportControl("text", text);
        reportControl("list", list);
        reportControl("slider", slider);
        reportFrame("slider-handle", slider, slider->handle());
        // Qt exposes a check box as its indicator, smaller than the widget.
        const QRect a11y = QAccessible::queryAccessibleInterface(small)->rect();
        say(QString("control small-accessible %1 %2 %3 %4")
                .arg(a11y.x())
                .arg(a11y.y())
                .arg(a11y.width())
                .arg(a11y.height()));
        say(QString("state list %1").arg(list->verticalScrollBar()->value()));
        say(QString("state slider %1").arg(slider->value()));
    });
    poll->start(10);
    return app.exec();
}
