/*
 * Ties the tray icon and its menu to the engine in both directions. Clicks go to the engine or to
 * the callbacks in Actions, and changes in the engine come back through refresh, which sets the
 * check mark, the label and the icon. The icon is painted at run time in a filled and an outlined
 * form, for touch control on and off.
 */
#include "shell/TrayMenu.h"

#include <QFont>
#include <QKeySequence>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "shell/EngineBridge.h"

namespace varrelin {

TrayMenu::TrayMenu(EngineBridge& engine, Actions actions, QObject* parent)
    : QObject(parent), engine_(engine), actions_(std::move(actions)) {
    menu_.setObjectName("trayMenu");
    toggle_ = menu_.addAction(QStringLiteral("Touch control  (Ctrl+Alt+T)"));
    toggle_->setObjectName("trayToggle");
    toggle_->setCheckable(true);
    // Listens to triggered and not toggled: refresh calls setChecked, which emits toggled only, so
    // a change that came from the engine is not sent back to it as a new request.
    connect(toggle_, &QAction::triggered, this,
            [this](bool on) { engine_.assignControlEnabled(on); });
    QAction* calibrate = menu_.addAction(QStringLiteral("Calibrate pointer\u2026"));
    connect(calibrate, &QAction::triggered, this, [this] { engine_.startCalibration(QString()); });
    save_ = menu_.addAction(QStringLiteral("Save hand recording\u2026"));
    save_->setObjectName("traySaveRecording");
    connect(save_, &QAction::triggered, this, [this] { engine_.saveHandRecording(); });
    // Nothing to save before the camera delivers frames: the item is greyed, not a file dialog
    // that ends in an error.
    connect(&menu_, &QMenu::aboutToShow, this, [this] {
        // Asked each time the menu opens; without a callback the item stays enabled.
        save_->setEnabled(!actions_.recordingOffered || actions_.recordingOffered());
    });
    // The window may be hidden: say where the recording went here too.
    connect(&engine_, &EngineBridge::recordingNoteChanged, this, [this] {
        // Some desktops cannot show tray messages; the note is then not repeated here.
        if (QSystemTrayIcon::supportsMessages()) {
            tray_.showMessage(QStringLiteral("Varrelin"), engine_.recordingNote());
        }
    });
    menu_.addSeparator();
    QAction* show = menu_.addAction(QStringLiteral("Show Varrelin"));
    connect(show, &QAction::triggered, this, [this] {
        if (actions_.showWindow) actions_.showWindow();
    });
    QAction* quit = menu_.addAction(QStringLiteral("Quit Varrelin"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, [this] {
        if (actions_.quit) actions_.quit();
    });

    tray_.setContextMenu(&menu_);
    tray_.setToolTip(QStringLiteral("Varrelin"));
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Other reasons, such as the context click that opens the menu, do not bring up the
        // window.
        const bool click = r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick;
        if (click && actions_.showWindow) actions_.showWindow();
    });
    connect(&engine_, &EngineBridge::controlEnabledChanged, this, &TrayMenu::refresh);
    connect(&engine_, &EngineBridge::hotKeyTakenChanged, this, &TrayMenu::refresh);
    // Gives the icon its first picture, so that the tray is not shown with an empty one.
    refresh();
    tray_.show();
}

void TrayMenu::refresh() {
    const bool on = engine_.controlEnabled();
    toggle_->setChecked(on);
    // Only a key that is ours is promised.
    toggle_->setText(engine_.hotKeyTaken() ? QStringLiteral("Touch control")
                                           : QStringLiteral("Touch control  (Ctrl+Alt+T)"));
    // The null check makes the first call paint even if filled_ already equals the state. A mere
    // hot key change alters the label above and stops here, so iconStateChanged is sent only with
    // a new icon.
    if (on == filled_ && !tray_.icon().isNull()) return;
    filled_ = on;
    tray_.setIcon(icon(on));
    emit iconStateChanged();
}

// Paints each size on its own instead of scaling one picture, so the outline and the hand stay
// crisp in small panels.
QIcon TrayMenu::icon(bool filled) {
    QIcon result;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel: at size 16 the tile runs from 0.5 to 15.5, with a corner radius
        // of 4.
        const QRectF tile(0.5, 0.5, size - 1.0, size - 1.0);
        const double radius = size * 0.25;
        if (filled) {
            QLinearGradient g(tile.topLeft(), tile.bottomRight());
            g.setColorAt(0, QColor::fromRgbF(0.25f, 0.85f, 0.95f));
            g.setColorAt(1, QColor::fromRgbF(0.58f, 0.48f, 1.0f));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(tile, radius, radius);
        } else {
            // A dark tile under a light outline and hand: the tile stands out on a light panel,
            // the outline and the hand on a dark one.
            p.setPen(QPen(QColor(225, 227, 232), std::max(1.0, size / 16.0)));
            p.setBrush(QColor(38, 41, 48, 235));
            p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        }
        QFont font(QStringLiteral("Material Icons"));
        // Truncated to whole pixels: size 16 gives 12, size 64 gives 49.
        font.setPixelSize(static_cast<int>(size * 0.78));
        p.setFont(font);
        p.setPen(filled ? QColor(0, 0, 0, 215) : QColor(225, 227, 232));
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString(QChar(0xe913)));
        // Painting has to end before the pixmap is handed to the icon, as a pixmap should not be
        // copied while a painter is active on it.
        p.end();
        result.addPixmap(pm);
    }
    return result;
}

}  // namespace varrelin
