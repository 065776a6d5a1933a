// The window the desktop and end-to-end tests post events to and read controls from, on a
// private X server or compositor. It prints one line per thing it receives, so a test can tell
// what reached it:
//
//   ready X Y W H                      once the window is on screen and its controls are set
//   control NAME X Y W H               each control's global frame, after ready (the form also
//                                      gives the slider's handle, and the small check box as
//                                      accessibility reports it)
//   state NAME VALUE                   the form's list position and slider value, after those
//   press|release|dblclick BUTTON X Y T   raw button events at the window (T: server time, ms)
//   move X Y BUTTONS T                 raw motion at the window (BUTTONS: left or none)
//   wheel DY T                         raw wheel event (angle delta, 120 per wheel click)
//   clicked NAME | toggled NAME 0|1 | doubleclick NAME | contextmenu NAME X Y
//   slider NAME VALUE | scrolled NAME TOPROW
//
// --controls form (the end-to-end tests' form, 1000 × 640; the default) or roles (a check box,
// a push button and a spin box for the accessibility tests, 800 × 600); --at X Y puts the
// window's corner elsewhere than (100, 60); --full-screen shows it full screen (on compositors
// that place windows themselves, this puts its corner at the screen's); --no-times leaves the
// server time off the raw event lines; --answer-late MS answers each call on the accessibility bus
// MS milliseconds late (a program busy elsewhere that still answers).
#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <optional>

#include "ClientOutput.h"
#include "Layouts.h"
#include "RawEvents.h"

using namespace varrelin::test::client;

namespace {

struct Options {
    QString controls = "form";
    QPoint corner{100, 60};
    bool fullScreen = false;
    bool times = true;
    int answerLateMs = 0;
};

// Qt hands the calls that arrive on D-Bus to the main thread as meta-call events.
class LateAnswers : public QObject {
  public:
    explicit LateAnswers(int ms) : ms_(ms) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall) QThread::msleep(ms_);
        return false;
    }

  private:
    int ms_;
};

// None (after saying why on standard error) for an argument it does not know: a test that asks
// for something this window cannot do must not run against the wrong window.
std::optional<Options> parseOptions(const QStringList& args) {
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--controls" && i + 1 < args.size() &&
            (args[i + 1] == "form" || args[i + 1] == "roles")) {
            o.controls = args[++i];
        } else if (a == "--at" && i + 2 < args.size()) {
            o.corner = QPoint(args[i + 1].toInt(), args[i + 2].toInt());
            i += 2;
        } else if (a == "--full-screen") {
            o.fullScreen = true;
        } else if (a == "--no-times") {
            o.times = false;
        } else if (a == "--answer-late" && i + 1 < args.size()) {
            o.answerLateMs = args[++i].toInt();
        } else {
            std::fprintf(stderr,
                         "varrelin-test-client: unknown or incomplete option \"%s\"; options: "
                         "--controls form|roles, --at X Y, --full-screen, --no-times, "
                         "--answer-late MS\n",
                         a.toUtf8().constData());
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Fixed so that the tests know the rules: Qt's defaults, not a desktop theme's.
    QApplication::setDoubleClickInterval(400);
    QApplication::setWheelScrollLines(3);
    const auto options = parseOptions(QApplication::arguments());
    if (!options) return 2;

    LateAnswers late(options->answerLateMs);
    if (options->answerLateMs > 0) app.installEventFilter(&late);

    QWidget window;
    window.setWindowTitle("Varrelin test client");
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    const Layout layout = options->controls == "roles" ? rolesLayout(window) : formLayout(window);
    window.setGeometry(QRect(options->corner, layout.size));

    RawEvents raw(options->times);
    if (options->fullScreen) {
        window.showFullScreen();
    } else {
        window.show();
    }
    window.windowHandle()->installEventFilter(&raw);

    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (!window.windowHandle()->isExposed() || !layout.settled()) return;
        poll->stop();
        const QPoint g = window.mapToGlobal(QPoint(0, 0));
        say(QString("ready %1 %2 %3 %4")
                .arg(g.x())
                .arg(g.y())
                .arg(window.width())
                .arg(window.height()));
        layout.report();
    });
    poll->start(10);
    return app.exec();
}
