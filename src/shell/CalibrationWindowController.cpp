#include "shell/CalibrationWindowController.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

namespace varrelin {

CalibrationWindowController::CalibrationWindowController(QQmlEngine& engine) : engine_(engine) {}

CalibrationWindowController::~CalibrationWindowController() = default;

void CalibrationWindowController::open() {
    close();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    auto window = std::make_unique<QQuickView>(&engine_, nullptr);
    window->setObjectName("calibrationWindow");
    window->setTitle(QStringLiteral("Varrelin calibration"));
    // Bypassing the window manager keeps it above everything, the ring included (it is mapped
    // after the ring), on every workspace.
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::X11BypassWindowManagerHint);
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    window->setColor(Qt::transparent);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->setScreen(screen);
    window->setSource(QUrl(QStringLiteral("qrc:/ui/CalibrationView.qml")));
    window->setGeometry(screen->geometry());
    window->show();
    window->raise();
    window->requestActivate();
    if (QQuickItem* root = window->rootObject()) root->forceActiveFocus();
    window_ = std::move(window);
}

void CalibrationWindowController::close() {
    if (!window_) return;
    window_->hide();
    // Deleted later: close() may run from the window's own key handler.
    window_.release()->deleteLater();
}

}  // namespace varrelin
