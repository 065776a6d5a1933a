#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ControlState.h"
#include "mapping/CalibSession.h"
#include "mapping/CalibrationData.h"
#include "settings/Settings.h"
#include "shell/CameraReport.h"
#include "shell/PublishedValue.h"

// A setting of the table as a property of the bridge, and its accessors: read from Settings,
// written through it (so each assignment is stored, logged and runs its effect).
#define VARRELIN_NUMBER_PROPERTY(setting, Name, ...) \
    Q_PROPERTY(double setting READ setting WRITE set##Name NOTIFY settingsChanged)
#define VARRELIN_SWITCH_PROPERTY(setting, Name, ...) \
    Q_PROPERTY(bool setting READ setting WRITE set##Name NOTIFY settingsChanged)
#define VARRELIN_CHOICE_PROPERTY(setting, Name, ...) \
    Q_PROPERTY(QString setting READ setting WRITE set##Name NOTIFY settingsChanged)
// clang-format off
#define VARRELIN_NUMBER_ACCESSORS(setting, Name, ...)               \
    double setting() const { return settings_.setting; }          \
    void set##Name(double v) { assign(settings_.setting, v); }
#define VARRELIN_SWITCH_ACCESSORS(setting, Name, ...)               \
    bool setting() const { return settings_.setting; }            \
    void set##Name(bool v) { assign(settings_.setting, v); }
#define VARRELIN_CHOICE_ACCESSORS(setting, Name, ...)                                   \
    QString setting() const { return QString::fromLatin1(settings_.setting.name()); } \
    void set##Name(const QString& v) { assign(settings_.setting, v); }
// clang-format on

namespace varrelin {

// The values QML reads for a calibration record and for a session (absent: an invalid QVariant).
QVariant calibrationVariant(const std::optional<CalibrationData>& record);
QVariant sessionVariant(const std::optional<CalibSession>& session);

// The engine's published state for the window: permissions, touch control, the calibration and
// the session in progress, the tilt warning, and every user setting (read and written through
// Settings, so each assignment is stored and runs its effect). Operations the window calls go
// through `actions`, which the application fills in.
class EngineBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool controlEnabled READ controlEnabled WRITE assignControlEnabled NOTIFY
                   controlEnabledChanged)
    Q_PROPERTY(int cameraStatus READ cameraStatus NOTIFY cameraStatusChanged)
    Q_PROPERTY(QString cameraError READ cameraError NOTIFY cameraErrorChanged)
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY accessibilityChanged)
    Q_PROPERTY(QVariant calibration READ calibration NOTIFY calibrationChanged)
    Q_PROPERTY(QVariant calib READ calib NOTIFY calibChanged)
    Q_PROPERTY(int tiltChange READ tiltChange NOTIFY tiltChangeChanged)
    Q_PROPERTY(QString privacyHelp READ privacyHelp NOTIFY privacyHelpChanged)
    Q_PROPERTY(QString inputHelp READ inputHelp NOTIFY inputHelpChanged)
    Q_PROPERTY(QString inputBackend READ inputBackend NOTIFY inputBackendChanged)
    Q_PROPERTY(bool inputOffer READ inputOffer NOTIFY inputOfferChanged)
    Q_PROPERTY(QString inputNote READ inputNote NOTIFY inputNoteChanged)
    Q_PROPERTY(QString recordingNote READ recordingNote NOTIFY recordingNoteChanged)
    Q_PROPERTY(QString monitorHelp READ monitorHelp NOTIFY monitorHelpChanged)
    Q_PROPERTY(bool hotKeyTaken READ hotKeyTaken NOTIFY hotKeyTakenChanged)
    Q_PROPERTY(QString hotKeyNote READ hotKeyNote NOTIFY hotKeyNoteChanged)
    Q_PROPERTY(bool hotKeyOffer READ hotKeyOffer NOTIFY hotKeyOfferChanged)
    Q_PROPERTY(QString trackingError READ trackingError NOTIFY trackingErrorChanged)
    Q_PROPERTY(QString cameraFound READ cameraFound NOTIFY cameraFoundChanged)
    Q_PROPERTY(bool cameraFromFile READ cameraFromFile NOTIFY cameraFromFileChanged)
    Q_PROPERTY(QString cameraProblem READ cameraProblem NOTIFY cameraReportChanged)
    Q_PROPERTY(QString cameraPill READ cameraPill NOTIFY cameraReportChanged)
    Q_PROPERTY(QString cameraDetail READ cameraDetail NOTIFY cameraReportChanged)
    Q_PROPERTY(QString cameraTitle READ cameraTitle NOTIFY cameraReportChanged)
    Q_PROPERTY(QString cameraNote READ cameraNote NOTIFY cameraReportChanged)
    Q_PROPERTY(QString settingsError READ settingsError NOTIFY settingsErrorChanged)

    // Every setting of the table, as a property of its name.
    VARRELIN_SETTINGS(VARRELIN_NUMBER_PROPERTY, VARRELIN_SWITCH_PROPERTY, VARRELIN_CHOICE_PROPERTY)
    // What the window shows of each setting, by name: label; for a number its range (min, max),
    // unit, decimals and whether its slider is logarithmic; for a choice its choices (name, label).
    Q_PROPERTY(QVariantMap settingInfo READ settingInfo CONSTANT)

    VARRELIN_VALUE(bool, controlEnabled, setControlEnabledValue, false)
    VARRELIN_VALUE(int, cameraStatus, setCameraStatus, 0)
    VARRELIN_VALUE(QString, cameraError, setCameraError, QString())
    VARRELIN_VALUE(bool, accessibility, setAccessibility, false)
    VARRELIN_VALUE(QVariant, calibration, setCalibration, QVariant())
    VARRELIN_VALUE(QVariant, calib, setCalib, QVariant())
    VARRELIN_VALUE(int, tiltChange, setTiltChange, 0)
    VARRELIN_VALUE(QString, privacyHelp, setPrivacyHelp, QString())
    // How to allow posting input with the active backend (two lines), empty when it works.
    VARRELIN_VALUE(QString, inputHelp, setInputHelp, QString())
    // How clicks reach the desktop ("X11 (XTEST)", "Wayland (wlroots virtual pointer)", ...).
    VARRELIN_VALUE(QString, inputBackend, setInputBackend, QString())
    // inputOffer: the window offers to write what lets the desktop take our input (the desktop
    // file KWin asks for); inputNote: what writing it did, or empty.
    VARRELIN_VALUE(bool, inputOffer, setInputOffer, false)
    VARRELIN_VALUE(QString, inputNote, setInputNote, QString())
    // What the last "Save hand recording…" did: where it went, or why it failed.
    VARRELIN_VALUE(QString, recordingNote, setRecordingNote, QString())
    // Why the user's own keyboard and mouse are not watched and how to fix it; empty when they are.
    VARRELIN_VALUE(QString, monitorHelp, setMonitorHelp, QString())
    // The hot key could not be registered: another program holds it.
    VARRELIN_VALUE(bool, hotKeyTaken, setHotKeyTaken, false)
    // What the desktop's own hot key situation is where it differs from the above (GNOME on
    // Wayland); empty otherwise. hotKeyOffer: the window offers to add the desktop's shortcut.
    VARRELIN_VALUE(QString, hotKeyNote, setHotKeyNote, QString())
    VARRELIN_VALUE(bool, hotKeyOffer, setHotKeyOffer, false)
    // Why hands cannot be seen although the camera runs (the hand models), empty when they can.
    VARRELIN_VALUE(QString, trackingError, setTrackingError, QString())
    // What the look at the camera devices found ("nothing matches /dev/video*", ...).
    VARRELIN_VALUE(QString, cameraFound, setCameraFound, QString())
    // A file stands in for the camera (--camera, --hands).
    VARRELIN_VALUE(bool, cameraFromFile, setCameraFromFile, false)
    // Why changed settings do not reach the settings file (path and reason), empty when they do.
    VARRELIN_VALUE(QString, settingsError, setSettingsError, QString())

  public:
    struct Actions {
        std::function<void(bool)> setControlEnabled;  // assign and run controlChanged()
        std::function<void()> requestCamera;
        std::function<void(QString)> openPrivacy;
        std::function<void()> requestAccessibility;
        std::function<void(QString)> startCalibration;  // "trackpad", "aim" or "" for the last mode
        std::function<void()> captureCalibrationPoint;
        std::function<void()> cancelCalibration;
        std::function<void()> resetCalibration;
        std::function<void()> switchTrackedHand;
        std::function<void()> startKnockCalibration;
        std::function<void()> cancelKnockCalibration;
        // Saves the last minute of hand data to a file; the note for the window.
        std::function<QString(QString path)> saveHandRecording;
        // Adds the desktop's own keyboard shortcut for the toggle (GNOME).
        std::function<void()> addHotKeyShortcut;
        // Writes what the desktop asks for before it takes our input (see inputOffer).
        std::function<void()> writeInputPermission;
    };

    explicit EngineBridge(Settings& settings, QObject* parent = nullptr);

    Actions actions;
    // Writes a line to the diagnostic log (the settings the user changed).
    std::function<void(const std::string&)> log;

    // The camera's state as the window shows it (from cameraStatus, cameraError, cameraFound and
    // cameraFromFile).
    QString cameraProblem() const {
        return QString::fromUtf8(cameraKindName(cameraReport_.kind).data());
    }
    QString cameraPill() const { return QString::fromStdString(cameraReport_.pill); }
    QString cameraDetail() const { return QString::fromStdString(cameraReport_.detail); }
    QString cameraTitle() const { return QString::fromStdString(cameraReport_.title); }
    QString cameraNote() const { return QString::fromStdString(cameraReport_.note); }
    // How long a setting must stay put before its change is logged (a slider drag logs once).
    static constexpr int settingLogDelayMs = 1000;
    // Logs the changes still waiting for that now (the application is about to quit).
    void logChanges();
    Settings& settings() { return settings_; }
    // Tells QML that settings changed behind its back (e.g. knock calibration set the threshold).
    void settingsReloaded() { emit settingsChanged(); }

    void assignControlEnabled(bool on);

    // Mirrors the engine's control state from now on (main thread).
    void attach(ControlState& control);
    void syncFrom(const ControlState& control);

    VARRELIN_SETTINGS(VARRELIN_NUMBER_ACCESSORS, VARRELIN_SWITCH_ACCESSORS,
                      VARRELIN_CHOICE_ACCESSORS)
    const QVariantMap& settingInfo() const { return settingInfo_; }
    // A number setting's slider position for a value, and the value at a position: the value
    // itself on a linear slider, 0 to 1 across the range on a logarithmic one.
    Q_INVOKABLE double sliderPosition(const QString& setting, double value) const;
    Q_INVOKABLE double sliderValue(const QString& setting, double position) const;

    Q_INVOKABLE void requestCamera();
    Q_INVOKABLE void openPrivacy(const QString& anchor);
    Q_INVOKABLE void closePrivacyHelp() { setPrivacyHelp(QString()); }
    Q_INVOKABLE void requestAccessibility();
    Q_INVOKABLE void addHotKeyShortcut() {
        if (actions.addHotKeyShortcut) actions.addHotKeyShortcut();
    }
    Q_INVOKABLE void writeInputPermission() {
        if (actions.writeInputPermission) actions.writeInputPermission();
    }
    Q_INVOKABLE void startCalibration(const QString& mode);
    Q_INVOKABLE void captureCalibrationPoint();
    Q_INVOKABLE void cancelCalibration();
    Q_INVOKABLE void resetCalibration();
    Q_INVOKABLE void switchTrackedHand();
    Q_INVOKABLE void startKnockCalibration();
    Q_INVOKABLE void cancelKnockCalibration();
    // The camera button of the window: ask when never asked, else explain how to allow it.
    Q_INVOKABLE void allowCamera();
    // Asks where to save the hand recording, then saves it there.
    Q_INVOKABLE void saveHandRecording();
    Q_INVOKABLE void saveHandRecordingTo(const QString& path);

    // Texts for the window that depend on the calibration record.
    Q_INVOKABLE QString relativeDate(const QVariant& date) const;
    // The wall clock relative dates count from; the system's unless a test sets another.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

  signals:
    void settingsChanged();
    void cameraReportChanged();

  private:
    template <class T>
    void assign(Setting<T>& s, T v) {
        const T before = s.get();
        settings_.set(s, v);
        noteChange(s.key, settingText(before), settingText(s.get()));
        emit settingsChanged();
    }
    // Another name than the choices' changes nothing.
    void assign(ChoiceSetting& s, const QString& name) {
        const int index = s.indexOf(name.toStdString());
        if (index < 0) return;
        settings_.set(s, index);
        emit settingsChanged();
    }
    const Setting<double>* number(const QString& setting) const;
    static std::string settingText(bool v) { return v ? "true" : "false"; }
    static std::string settingText(double v);
    // Remembers a change for the log line written once the setting has stayed put.
    void noteChange(const std::string& key, const std::string& before, const std::string& after);
    void updateCameraReport();

    Settings& settings_;
    CameraReport cameraReport_ =
        varrelin::cameraReport(CameraAuthorization::notDetermined, {}, {}, false);
    QVariantMap settingInfo_;
    // Setting key → (value before the burst, value now), in the order they were changed.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> changes_;
    QTimer changeLog_;
};

}  // namespace varrelin

#undef VARRELIN_NUMBER_PROPERTY
#undef VARRELIN_SWITCH_PROPERTY
#undef VARRELIN_CHOICE_PROPERTY
#undef VARRELIN_NUMBER_ACCESSORS
#undef VARRELIN_SWITCH_ACCESSORS
#undef VARRELIN_CHOICE_ACCESSORS
