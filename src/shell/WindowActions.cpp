/*
 * Fills the bridge's actions with calls on the engine and copies the engine's calibration and
 * session back to the bridge. The refresh from followCalibration() suits connectWindowActions(),
 * whose actions run it right after a change instead of waiting for the timer. Both functions keep
 * references to the engine, so it must outlive the actions and the timer connection.
 */
#include "shell/WindowActions.h"

#include "common/Format.h"
#include "engine/HandSelector.h"

namespace varrelin {

std::function<void()> followCalibration(EngineBridge& b, Engine& engine, QTimer& watch) {
    const auto refresh = [&engine, &b] {
        b.setCalibration(calibrationVariant(engine.calibration().calibration()));
        b.setCalib(sessionVariant(engine.calibSession()));
    };
    refresh();
    engine.onCalibrationChanged(refresh);
    // The bridge is the context object, so the connection ends with it. The caller sets the
    // interval and starts the timer.
    QObject::connect(&watch, &QTimer::timeout, &b, refresh);
    return refresh;
}

namespace {

// What the window says after saving the hand recording to `path`, or why it was not saved; the
// log says it too.
QString saveHandRecording(Engine& engine, const QString& path) {
    const auto saved = engine.saveHandRecording(path.toStdString());
    if (!saved) {
        engine.log("hand recording not saved: " + saved.message());
        return QStringLiteral(
                   "Not saved: %1. Show your hand to the camera, or choose a "
                   "folder you can write to.")
            .arg(QString::fromStdString(saved.message()));
    }
    engine.log(format("hand recording saved: %zu frames, %.1f s to %s", saved->frames,
                      saved->seconds, path.toStdString().c_str()));
    // The path goes in last, so a %1 inside it is not taken for a placeholder. Seconds are rounded
    // here: 12.4 in the log reads 12.
    return QStringLiteral("Saved %1 s to %2 \u2014 hand positions only, no camera images")
        .arg(saved->seconds, 0, 'f', 0)
        .arg(path);
}

}  // namespace

void connectWindowActions(EngineBridge& b, Engine& engine,
                          const std::function<void()>& refreshCalibration) {
    b.actions.setControlEnabled = [&engine](bool on) { engine.setControlEnabled(on); };
    b.actions.requestCamera = [&engine] { engine.requestCamera(); };
    b.actions.requestAccessibility = [&engine] { engine.requestAccessibility(); };
    b.actions.startCalibration = [&engine, refreshCalibration](QString mode) {
        // A start that is not possible now leaves the session and the card as they were.
        if (!engine.canCalibrate()) return;
        engine.startCalibration(calibModeFromRaw(mode.toStdString()));
        refreshCalibration();
    };
    // No refresh follows a captured point: the card catches up on the engine's change callback or
    // the next tick set up by followCalibration().
    b.actions.captureCalibrationPoint = [&engine] { engine.captureCalibrationPoint(); };
    b.actions.cancelCalibration = [&engine, refreshCalibration] {
        engine.cancelCalibration();
        refreshCalibration();
    };
    b.actions.resetCalibration = [&engine, refreshCalibration] {
        engine.resetCalibration();
        refreshCalibration();
    };
    b.actions.switchTrackedHand = [&engine, refreshCalibration] {
        switchTrackedHand(engine.calibration());
        refreshCalibration();
    };
    b.actions.startKnockCalibration = [&engine] { engine.startKnockCalibration(); };
    b.actions.cancelKnockCalibration = [&engine] { engine.cancelKnockCalibration(); };
    b.actions.saveHandRecording = [&engine](QString path) {
        return saveHandRecording(engine, path);
    };
}

}  // namespace varrelin
