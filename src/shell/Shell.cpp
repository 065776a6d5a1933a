/*
 * Builds the main window with the objects around it and governs how it is shown, closed and left.
 * The constructor sets up what needs no settings; start must then succeed before the engine, the
 * tray or the main window can be used, and it hands the bridges to QML before loading the views.
 * Afterwards window and screen events are passed on through the public hooks. Each way out of the
 * event loop leads to runShutdown, which does its work once.
 */
#include "shell/Shell.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlContext>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>

#include "shell/QmlTypes.h"

namespace varrelin {

Shell::Shell(QObject* parent) : QObject(parent) {
    // Comes before any QML is loaded, as the views import these types.
    registerQmlTypes();
    calibWindow_ = std::make_unique<CalibrationWindowController>(qml_);
    feed_.setObjectName("feed");
    motionFeed_.setObjectName("motionFeed");
    overlay_.setObjectName("overlay");
    autostart_.setObjectName("autostart");
    // Looks at log when a line is written, not now, so the hook may be set after construction.
    autostart_.log = [this](const std::string& line) {
        if (log) log(line);
    };
    // Any other way out of the event loop (the session ending, a plain quit()) lets go of a held
    // button too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { runShutdown(); });
}

Shell::~Shell() = default;

QIcon Shell::applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icon/varrelin-%1.png").arg(size), QSize(size, size));
    return icon;
}

bool Shell::start(Settings& settings) {
    QGuiApplication::setWindowIcon(applicationIcon());
    engine_ = std::make_unique<EngineBridge>(settings);
    engine_->setObjectName("engine");
    // Context properties are set before load, because bindings are evaluated while the views are
    // created and would find these names undefined.
    qml_.rootContext()->setContextProperty("engine", engine_.get());
    qml_.rootContext()->setContextProperty("feed", &feed_);
    qml_.rootContext()->setContextProperty("motionFeed", &motionFeed_);
    qml_.rootContext()->setContextProperty("shell", this);
    qml_.rootContext()->setContextProperty("autostart", &autostart_);
    // Initial properties only affect a later load. Hiding the window after loading could let it
    // flash up first.
    if (startHidden_) qml_.setInitialProperties({{QStringLiteral("visible"), false}});
    qml_.load(QUrl(QStringLiteral("qrc:/ui/Views.qml")));
    // A QML error leaves no root object; a root that is not a window fails the check below. In
    // both cases start gives false before the tray exists.
    if (qml_.rootObjects().isEmpty()) return false;
    window_ = qobject_cast<QQuickWindow*>(qml_.rootObjects().first());
    watchedWindow_ = window_.data();
    if (!window_) return false;
    window_->installEventFilter(this);

    // recordingOffered is worked out on each read from five values, so a change in any of them has
    // to be announced as a change of the property. A new condition there needs its signal here.
    for (auto signal : {&EngineBridge::cameraStatusChanged, &EngineBridge::cameraErrorChanged,
                        &EngineBridge::trackingErrorChanged})
        connect(engine_.get(), signal, this, &Shell::recordingOfferedChanged);
    for (auto signal : {&LiveFeedBridge::hasImageChanged, &LiveFeedBridge::fpsChanged})
        connect(&feed_, signal, this, &Shell::recordingOfferedChanged);
    // Made after the engine, which it holds by reference.
    tray_ = std::make_unique<TrayMenu>(
        *engine_, TrayMenu::Actions{[this] { showWindow(); }, [this] { quit(); },
                                    [this] { return recordingOffered(); }});
    tray_->setObjectName("tray");

    probe_.addObject("engine", engine_.get());
    probe_.addObject("feed", &feed_);
    probe_.addObject("motionFeed", &motionFeed_);
    probe_.addObject("tray", tray_.get());
    probe_.addObject("trayMenu", tray_->menu());
    probe_.addObject("overlay", overlay_.view());
    probe_.addObject("shell", this);
    probe_.addObject("autostart", &autostart_);
    // Put off to the next turn of the event loop, so that the shutdown does not run inside the
    // probe's own signal.
    connect(&probe_, &Probe::quitRequested, this,
            [this] { QTimer::singleShot(0, this, [this] { quit(); }); });
    watchScreens();
    return true;
}

bool Shell::windowVisible() const {
    if (!window_ || window_->title() != QLatin1String("Varrelin")) return false;
    return window_->isVisible() && window_->isExposed() &&
           !(window_->windowStates() & Qt::WindowMinimized);
}

bool Shell::recordingOffered() const {
    if (!engine_) return false;
    // Either sign of frames will do: with status 3 and no errors, a rate of 29.6 is enough even
    // before hasImage is set.
    return engine_->cameraStatus() == 3 && engine_->cameraError().isEmpty() &&
           engine_->trackingError().isEmpty() && (feed_.hasImage() || feed_.fps() > 0);
}

void Shell::showWindow() {
    if (!window_) return;
    // A minimised window is restored first; the calls below are meant for one that is hidden or
    // covered.
    if (window_->windowStates() & Qt::WindowMinimized) window_->showNormal();
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void Shell::toggleControl() {
    if (engine_) engine_->assignControlEnabled(!engine_->controlEnabled());
}

QString Shell::howToOpenAgain() {
    if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, "varrelin.desktop").isEmpty())
        return QStringLiteral("choose Varrelin in your applications menu");
    // No launcher entry (a build run from its folder): the command that starts this very program.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("varrelin"));
    // Canonical paths are compared, so a link in PATH to this program counts, while another
    // program of the same name does not. If /usr/bin/varrelin links to this file the advice is
    // "run varrelin again", otherwise it gives the full path.
    const bool byName = !onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == self;
    return QStringLiteral("run %1 again").arg(byName ? QStringLiteral("varrelin") : self);
}

void Shell::windowClosed() {
    // The note is kept once made, so later closes end here. If making it fails the pointer stays
    // empty and the next close tries again.
    if (keepsRunningNote_ || QSystemTrayIcon::isSystemTrayAvailable()) return;
    QQmlComponent component(&qml_, QUrl(QStringLiteral("qrc:/ui/KeepsRunningNote.qml")));
    const bool hotKey = engine_ && !engine_->hotKeyTaken();
    // Created hidden, so that it is registered with the probe before it appears. A failed creation
    // or a root that is not a window gives null.
    keepsRunningNote_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("openAgain"), howToOpenAgain()},
                                               {QStringLiteral("hotKey"), hotKey},
                                               {QStringLiteral("visible"), false}})));
    if (!keepsRunningNote_) return;
    if (log) {
        log("window closed without a tray: Varrelin keeps running in the background; the note "
            "says to " +
            keepsRunningNote_->property("openAgain").toString().toStdString());
    }
    probe_.addObject("keepsRunningNote", keepsRunningNote_.get());
    keepsRunningNote_->show();
    keepsRunningNote_->raise();
    keepsRunningNote_->requestActivate();
}

void Shell::quit() {
    // The hook runs while the event loop is still whole. The aboutToQuit signal that follows calls
    // runShutdown again, which then returns at once.
    runShutdown();
    QCoreApplication::quit();
}

void Shell::runShutdown() {
    if (shutDown_) return;
    // Set before the hooks run, so a hook that leads back here does not start a second shutdown.
    shutDown_ = true;
    if (engine_) engine_->logChanges();
    if (log) log("quit");
    if (shutdown) shutdown();
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
    // Events are only watched, never swallowed: the base class result at the end lets the window
    // handle them as usual.
    if (watched == watchedWindow_) {
        switch (event->type()) {
            case QEvent::Expose:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowStateChange:
                visibilityMaybeChanged();
                break;
            case QEvent::Close:
                visibilityMaybeChanged();
                windowClosed();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void Shell::visibilityMaybeChanged() {
    if (visibilityPending_) return;
    visibilityPending_ = true;
    // The filter sees an event before the window has acted on it, so the state is read one turn
    // later. A Show and an Expose in the same turn thus lead to one call.
    QTimer::singleShot(0, this, [this] {
        visibilityPending_ = false;
        if (onVisibilityChanged) onVisibilityChanged();
    });
}

void Shell::watchScreens() {
    const auto changed = [this] {
        if (onScreensChanged) onScreensChanged();
    };
    auto* app = qGuiApp;
    connect(app, &QGuiApplication::primaryScreenChanged, this, changed);
    // A screen plugged in later needs its own geometry connection; those already present are
    // connected at the end.
    connect(app, &QGuiApplication::screenAdded, this, [this, changed](QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, changed);
        changed();
    });
    connect(app, &QGuiApplication::screenRemoved, this, changed);
    for (QScreen* s : QGuiApplication::screens())
        connect(s, &QScreen::geometryChanged, this, changed);
}

}  // namespace varrelin
