#include "shell/Shell.h"

#include <QApplication>
#include <QQmlContext>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "shell/QmlTypes.h"

namespace varrelin {

Shell::Shell(QObject* parent) : QObject(parent) {
    registerQmlTypes();
    calibWindow_ = std::make_unique<CalibrationWindowController>(qml_);
    feed_.setObjectName("feed");
    motionFeed_.setObjectName("motionFeed");
    overlay_.setObjectName("overlay");
    autostart_.setObjectName("autostart");
    autostart_.log = [this](const std::string& line) {
        if (log) log(line);
    };
    // Any other way out of the event loop (the session ending, a plain quit()) lets go of a held
    // button too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { runShutdown(); });
}

Shell::~Shell() = default;

bool Shell::start(Settings& settings) {
    engine_ = std::make_unique<EngineBridge>(settings);
    engine_->setObjectName("engine");
    qml_.rootContext()->setContextProperty("engine", engine_.get());
    qml_.rootContext()->setContextProperty("feed", &feed_);
    qml_.rootContext()->setContextProperty("motionFeed", &motionFeed_);
    qml_.rootContext()->setContextProperty("shell", this);
    qml_.rootContext()->setContextProperty("autostart", &autostart_);
    if (startHidden_) qml_.setInitialProperties({{QStringLiteral("visible"), false}});
    qml_.load(QUrl(QStringLiteral("qrc:/ui/Views.qml")));
    if (qml_.rootObjects().isEmpty()) return false;
    window_ = qobject_cast<QQuickWindow*>(qml_.rootObjects().first());
    watchedWindow_ = window_.data();
    if (!window_) return false;
    window_->installEventFilter(this);

    tray_ = std::make_unique<TrayMenu>(
        *engine_, TrayMenu::Actions{[this] { showWindow(); }, [this] { quit(); }});
    tray_->setObjectName("tray");

    probe_.addObject("engine", engine_.get());
    probe_.addObject("feed", &feed_);
    probe_.addObject("motionFeed", &motionFeed_);
    probe_.addObject("tray", tray_.get());
    probe_.addObject("overlay", overlay_.view());
    probe_.addObject("shell", this);
    probe_.addObject("autostart", &autostart_);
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

void Shell::showWindow() {
    if (!window_) return;
    if (window_->windowStates() & Qt::WindowMinimized) window_->showNormal();
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void Shell::toggleControl() {
    if (engine_) engine_->assignControlEnabled(!engine_->controlEnabled());
}

void Shell::windowClosed() {
    if (keepsRunningNote_ || QSystemTrayIcon::isSystemTrayAvailable()) return;
    const QString headline = QStringLiteral("Varrelin keeps running in the background.");
    const QString how = QStringLiteral(
        "Open it again from your launcher; Ctrl+Alt+T switches touch control on and off.");
    if (log) log("window closed without a tray: " + (headline + " " + how).toStdString());
    keepsRunningNote_ = std::make_unique<QMessageBox>(
        QMessageBox::Information, QStringLiteral("Varrelin"), headline, QMessageBox::Ok);
    keepsRunningNote_->setInformativeText(how);
    keepsRunningNote_->setObjectName("keepsRunningNote");
    keepsRunningNote_->setModal(false);
    probe_.addObject("keepsRunningNote", keepsRunningNote_.get());
    keepsRunningNote_->show();
}

void Shell::quit() {
    runShutdown();
    QCoreApplication::quit();
}

void Shell::runShutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    if (engine_) engine_->logChanges();
    if (log) log("quit");
    if (shutdown) shutdown();
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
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
    connect(app, &QGuiApplication::screenAdded, this, [this, changed](QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, changed);
        changed();
    });
    connect(app, &QGuiApplication::screenRemoved, this, changed);
    for (QScreen* s : QGuiApplication::screens())
        connect(s, &QScreen::geometryChanged, this, changed);
}

}  // namespace varrelin
