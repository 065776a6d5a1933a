#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

namespace varrelin {

class EngineBridge;

// The tray menu: touch control, calibration, bringing the window back and quitting. Its icon
// shows at a glance whether touch control is on (filled hand) or off (outlined hand).
class TrayMenu : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString iconState READ iconState NOTIFY iconStateChanged)
    Q_PROPERTY(bool controlChecked READ controlChecked NOTIFY iconStateChanged)

  public:
    struct Actions {
        std::function<void()> showWindow;
        std::function<void()> quit;
    };

    TrayMenu(EngineBridge& engine, Actions actions, QObject* parent = nullptr);

    // "filled" while touch control is on, "outlined" while it is off.
    QString iconState() const {
        return filled_ ? QStringLiteral("filled") : QStringLiteral("outlined");
    }
    bool controlChecked() const { return toggle_->isChecked(); }
    QMenu* menu() { return &menu_; }
    QSystemTrayIcon* trayIcon() { return &tray_; }

    // The two icons, drawn from the icon font.
    static QIcon icon(bool filled);

  signals:
    void iconStateChanged();

  private:
    void refresh();

    EngineBridge& engine_;
    Actions actions_;
    QMenu menu_;
    QSystemTrayIcon tray_;
    QAction* toggle_ = nullptr;
    bool filled_ = false;
};

}  // namespace varrelin
