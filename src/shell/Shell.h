#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <string>

#include "overlay/Overlay.h"
#include "shell/Autostart.h"
#include "shell/CalibrationWindowController.h"
#include "shell/EngineBridge.h"
#include "shell/LiveFeedBridge.h"
#include "shell/MotionFeedBridge.h"
#include "shell/Probe.h"
#include "shell/TrayMenu.h"

namespace varrelin {

// The windows of the application: the main window (QML views), the tray menu, the ring and the
// calibration window, with the bridge objects the views read. Closing the main window keeps the
// application running; "Show Varrelin" brings the one window back.
class Shell : public QObject {
    Q_OBJECT
    // Whether "Save hand recording…" is offered: once the camera delivers frames and while it
    // has no error, since before there is nothing to save.
    Q_PROPERTY(bool recordingOffered READ recordingOffered NOTIFY recordingOfferedChanged)

  public:
    explicit Shell(QObject* parent = nullptr);
    ~Shell() override;

    // Creates the bridges over the given settings (the engine's) and loads the main window.
    bool start(Settings& settings);
    // Load the main window without showing it (a start at login, or by a shortcut).
    void setStartHidden(bool hidden) { startHidden_ = hidden; }

    QQmlApplicationEngine& qml() { return qml_; }
    RingOverlay& overlay() { return overlay_; }
    CalibrationWindowController& calibrationWindow() { return *calibWindow_; }
    EngineBridge& engine() { return *engine_; }
    LiveFeedBridge& feed() { return feed_; }
    MotionFeedBridge& motionFeed() { return motionFeed_; }
    TrayMenu& tray() { return *tray_; }
    Probe& probe() { return probe_; }
    Autostart& autostart() { return autostart_; }
    QQuickWindow* mainWindow() const { return window_; }

    // How the user opens the window again once it is closed: through the launcher entry when
    // one is installed, else by running this program again.
    static QString howToOpenAgain();
    // The application's icon (the launcher's), which every window of it carries.
    static QIcon applicationIcon();

    // The main window titled "Varrelin" is shown, not minimised and at least partly exposed.
    bool windowVisible() const;
    bool recordingOffered() const;

    Q_INVOKABLE void showWindow();
    // Switches touch control, as the hot key does.
    Q_INVOKABLE void toggleControl();
    // Runs the shutdown hook first, then leaves the event loop.
    Q_INVOKABLE void quit();
    // Runs the shutdown hook unless it already ran; also called when the event loop is about
    // to end for any other reason.
    void runShutdown();

    // Called (once per burst) when the main window is shown, hidden, minimised or exposed.
    std::function<void()> onVisibilityChanged;
    // Called when the screens or their geometry change.
    std::function<void()> onScreensChanged;
    // Run before the application leaves (releases a held button).
    std::function<void()> shutdown;
    // Writes a line to the diagnostic log.
    std::function<void(const std::string&)> log;

  signals:
    void recordingOfferedChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void visibilityMaybeChanged();
    void watchScreens();
    // Without a tray, closing the window leaves nothing on screen: say once how to get back.
    void windowClosed();

    // Destroyed in reverse: the views go before the objects they read.
    std::unique_ptr<EngineBridge> engine_;
    LiveFeedBridge feed_;
    MotionFeedBridge motionFeed_;
    RingOverlay overlay_;
    Autostart autostart_;
    QQmlApplicationEngine qml_;
    std::unique_ptr<CalibrationWindowController> calibWindow_;
    std::unique_ptr<TrayMenu> tray_;
    Probe probe_;
    QPointer<QQuickWindow> window_;
    // The same window as a plain object, for the event filter: while it is being destroyed it is
    // no longer a QQuickWindow, and reading window_ then would downcast it.
    const QObject* watchedWindow_ = nullptr;
    bool visibilityPending_ = false;
    bool shutDown_ = false;
    bool startHidden_ = false;
    std::unique_ptr<QQuickWindow> keepsRunningNote_;
};

}  // namespace varrelin
