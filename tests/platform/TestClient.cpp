// A small Qt window for the desktop tests: it reports every mouse event it receives on standard
// output (global coordinates) and holds a check box, a push button and a spin button for the
// accessibility tests. Lines:
//   ready X Y W H                      once the window is on screen
//   control NAME X Y W H               each control's global frame, after "ready"
//   press|release|dblclick BUTTON X Y
//   move X Y BUTTONS
//   wheel DY
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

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

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Surface : public QWidget {
  protected:
    void report(const char* what, QMouseEvent* e) {
        const QPoint g = e->globalPosition().toPoint();
        say(QString("%1 %2 %3 %4").arg(what).arg(buttonName(e->button())).arg(g.x()).arg(g.y()));
    }
    void mousePressEvent(QMouseEvent* e) override { report("press", e); }
    void mouseReleaseEvent(QMouseEvent* e) override { report("release", e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { report("dblclick", e); }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint g = e->globalPosition().toPoint();
        say(QString("move %1 %2 %3")
                .arg(g.x())
                .arg(g.y())
                .arg(e->buttons() & Qt::LeftButton ? "left" : "none"));
    }
    void wheelEvent(QWheelEvent* e) override { say(QString("wheel %1").arg(e->angleDelta().y())); }
};

void reportControl(const char* name, QWidget* w) {
    const QPoint g = w->mapToGlobal(QPoint(0, 0));
    say(QString("control %1 %2 %3 %4 %5")
            .arg(name)
            .arg(g.x())
            .arg(g.y())
            .arg(w->width())
            .arg(w->height()));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setDoubleClickInterval(400);
    Surface window;
    window.setWindowTitle("Varrelin test client");
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setMouseTracking(true);
    window.setGeometry(100, 100, 800, 600);

    auto* check = new QCheckBox("Snap", &window);
    check->setGeometry(600, 40, 80, 24);
    auto* push = new QPushButton("OK", &window);
    push->setGeometry(600, 100, 60, 30);
    auto* spin = new QSpinBox(&window);
    spin->setGeometry(600, 160, 70, 28);

    window.show();
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) return;
        poll->stop();
        const QPoint g = window.mapToGlobal(QPoint(0, 0));
        say(QString("ready %1 %2 %3 %4")
                .arg(g.x())
                .arg(g.y())
                .arg(window.width())
                .arg(window.height()));
        reportControl("checkbox", check);
        reportControl("pushbutton", push);
        reportControl("spinbox", spin);
    });
    poll->start(10);
    return app.exec();
}
