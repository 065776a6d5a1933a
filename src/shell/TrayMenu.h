#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QVariantList>
#include <functional>

namespace varrelin {

class EngineBridge;

// The tray menu: touch control, calibration, bringing the window back and quitting. Its icon
// shows at a glance whether touch control is on (filled hand) or off (outlined hand). A left
// click on the icon brings the window, the menu opens on the right click.
class TrayMenu : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString iconState READ iconState NOTIFY iconStateChanged)
    Q_PROPERTY(bool controlChecked READ controlChecked NOTIFY iconStateChanged)
    // Where the tray shows the icon, in screen coordinates: x, y, width, height (empty without a
    // tray).
    Q_PROPERTY(QVariantList iconRect READ iconRect)

  public:
    struct Actions {
        std::function<void()> showWindow;
        std::function<void()> quit;
        // Whether a hand recording can be saved now (absent: always).
        std::function<bool()> recordingOffered;
    };

    TrayMenu(EngineBridge& engine, Actions actions, QObject* parent = nullptr);

    // "filled" while touch control is on, "outlined" while it is off.
    QString iconState() const {
        return filled_ ? QStringLiteral("filled") : QStringLiteral("outlined");
    }
    bool controlChecked() const { return toggle_->isChecked(); }
    QVariantList iconRect() const {
        const QRect r = tray_.geometry();
        return {r.x(), r.y(), r.width(), r.height()};
    }
    QMenu* menu() { return &menu_; }
    QSystemTrayIcon* trayIcon() { return &tray_; }

    // The two icons, drawn from the icon font; each reads on light and dark panels.
    static QIcon icon(bool filled);
    // The menu item "Save hand recording…".
    QAction* saveRecordingAction() const { return save_; }

  signals:
    void iconStateChanged();

  private:
    void refresh();

    EngineBridge& engine_;
    Actions actions_;
    QMenu menu_;
    QSystemTrayIcon tray_;
    QAction* toggle_ = nullptr;
    QAction* save_ = nullptr;
    bool filled_ = false;
};

}  // namespace varrelin
