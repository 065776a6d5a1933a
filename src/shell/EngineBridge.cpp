/*
 * Links the user interface to the engine in both directions. State comes in through syncFrom(),
 * which copies ControlState into the bridge's properties, and requests go out through the handlers
 * in actions, which may be unset. Changes to the camera properties lead to one combined report,
 * and setting changes are gathered until a timer logs them together. The free functions turn
 * calibration records, sessions and settings into variant maps that views can read by key.
 */
#include "shell/EngineBridge.h"

#include <QDir>
#include <QFileDialog>
#include <QPointF>
#include <QTimeZone>
#include <algorithm>

namespace varrelin {

namespace {

QVariantList pointList(const std::vector<Point>& points) {
    QVariantList out;
    for (const auto& p : points) out.push_back(QPointF(p.x, p.y));
    return out;
}

// The describe() overloads are picked by the setting's static type, so a new kind of setting needs
// an overload of its own before the constructor's macro compiles for it.
QVariantMap describe(const Setting<double>& s) {
    return {{"key", s.key},
            {"label", QString::fromUtf8(s.label)},
            {"min", s.range.min},
            {"max", s.range.max},
            {"unit", QString::fromUtf8(s.unit.text)},
            {"decimals", s.unit.decimals},
            {"logarithmic", s.scale == SliderScale::logarithmic}};
}

QVariantMap describe(const Setting<bool>& s) {
    return {{"key", s.key}, {"label", QString::fromUtf8(s.label)}};
}

QVariantMap describe(const ChoiceSetting& s) {
    QVariantList choices;
    for (const SettingChoice& c : s.choices)
        choices.push_back(QVariantMap{{"name", c.name}, {"label", QString::fromUtf8(c.label)}});
    return {{"key", s.key}, {"label", QString::fromUtf8(s.label)}, {"choices", choices}};
}

}  // namespace

// No record gives an invalid QVariant rather than an empty map. Optional fields that are unset are
// left out, so a reader must expect these keys to be missing.
QVariant calibrationVariant(const std::optional<CalibrationData>& record) {
    if (!record) return {};
    QVariantMap m;
    m["errorPx"] = record->errorPx;
    m["points"] = record->points;
    // The record counts seconds from its own reference date; adding the offset gives Unix seconds,
    // and the factor 1000 gives milliseconds. The product is cut to a whole number, so a fraction
    // of 0.5 s survives as 500 ms.
    m["date"] = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>((record->date + kReferenceDateUnixSeconds) * 1000.0), QTimeZone::utc());
    if (record->model)
        m["model"] = QString::fromStdString(std::string(pointerModelRaw(*record->model)));
    if (record->chirality) m["chirality"] = *record->chirality;
    if (record->palm) m["palm"] = *record->palm;
    if (record->kind) m["kind"] = QString::fromStdString(*record->kind);
    if (record->lidAngle) m["lidAngle"] = *record->lidAngle;
    return m;
}

QVariant sessionVariant(const std::optional<CalibSession>& s) {
    if (!s) return {};
    QVariantMap m;
    m["mode"] = QString::fromStdString(std::string(calibModeRaw(s->mode)));
    m["targets"] = pointList(s->targets);
    m["index"] = s->index;
    m["phase"] = QString::fromStdString(std::string(phaseName(s->phase.kind)));
    m["phaseValue"] = s->phase.error;
    m["phaseMessage"] = QString::fromStdString(s->phase.message);
    m["hint"] = QString::fromStdString(s->hint);
    m["progress"] = s->progress;
    m["handVisible"] = s->handVisible;
    m["advice"] = QString::fromStdString(s->advice);
    m["corner"] = QString::fromStdString(s->corner());
    return m;
}

void EngineBridge::attach(ControlState& control) {
    // Copies the present state first, because onChange reports only later changes. The callback
    // holds the bridge and the control by reference, so both must live as long as it can be
    // called.
    syncFrom(control);
    control.onChange = [this, &control](ControlState::Property) { syncFrom(control); };
}

// Copies every property whichever one changed, so a new ControlState property to be shown needs
// only a line here.
void EngineBridge::syncFrom(const ControlState& c) {
    setControlEnabledValue(c.controlEnabled.load());
    setCameraStatus(static_cast<int>(c.cameraStatus));
    setCameraError(c.cameraError ? QString::fromStdString(*c.cameraError) : QString());
    setAccessibility(c.accessibility.load());
    setTiltChange(c.tiltChange);
}

EngineBridge::EngineBridge(Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    // Four inputs share one slot, so a change to any of them rebuilds the whole report and its
    // parts cannot disagree.
    for (auto changed : {&EngineBridge::cameraStatusChanged, &EngineBridge::cameraErrorChanged,
                         &EngineBridge::cameraFoundChanged, &EngineBridge::cameraFromFileChanged}) {
        connect(this, changed, this, &EngineBridge::updateCameraReport);
    }
// The map is keyed by the member's name in Settings, the same name number() looks up; the
// setting's own key is stored inside the entry and need not be equal to it.
#define VARRELIN_SETTING_INFO(name, ...) \
    settingInfo_[QStringLiteral(#name)] = describe(settings_.name);
    VARRELIN_SETTINGS(VARRELIN_SETTING_INFO, VARRELIN_SETTING_INFO, VARRELIN_SETTING_INFO)
#undef VARRELIN_SETTING_INFO
    changeLog_.setSingleShot(true);
    changeLog_.setInterval(settingLogDelayMs);
    connect(&changeLog_, &QTimer::timeout, this, &EngineBridge::logChanges);
}

void EngineBridge::updateCameraReport() {
    CameraReport r = varrelin::cameraReport(static_cast<CameraAuthorization>(cameraStatus()),
                                            cameraError().toStdString(),
                                            cameraFound().toStdString(), cameraFromFile());
    // Several inputs can change without altering the report, and the views are then not notified.
    if (r == cameraReport_) return;
    cameraReport_ = std::move(r);
    emit cameraReportChanged();
}

// Expands to one comparison for each numeric setting; the other two kinds expand to nothing. A
// name that is not numeric or not known gives null, and the slider functions then return their
// input unchanged.
const Setting<double>* EngineBridge::number(const QString& setting) const {
#define VARRELIN_NUMBER_NAMED(name, ...) \
    if (setting == QLatin1String(#name)) return &settings_.name;
#define VARRELIN_NO_NUMBER(...)
    VARRELIN_SETTINGS(VARRELIN_NUMBER_NAMED, VARRELIN_NO_NUMBER, VARRELIN_NO_NUMBER)
#undef VARRELIN_NUMBER_NAMED
#undef VARRELIN_NO_NUMBER
    return nullptr;
}

double EngineBridge::sliderPosition(const QString& setting, double value) const {
    const Setting<double>* s = number(setting);
    return s ? s->sliderPosition(value) : value;
}

double EngineBridge::sliderValue(const QString& setting, double position) const {
    const Setting<double>* s = number(setting);
    return s ? s->valueAtSlider(position) : position;
}

std::string EngineBridge::settingText(double v) {
    // Four significant digits, so 0.123456 becomes 0.1235.
    return QString::number(v, 'g', 4).toStdString();
}

void EngineBridge::noteChange(const std::string& key, const std::string& before,
                              const std::string& after) {
    // Keeps the first old value and the latest new one for each key. Dragging from 1 through 2 to
    // 3 is held as 1 and 3, and a linear search keeps the keys in the order they were first
    // touched.
    auto it = std::find_if(changes_.begin(), changes_.end(),
                           [&key](const auto& c) { return c.first == key; });
    if (it == changes_.end()) {
        changes_.push_back({key, {before, after}});
    } else {
        it->second.second = after;
    }
    // Restarts the countdown on each change, so the log is written only after a pause of
    // settingLogDelayMs.
    changeLog_.start();
}

void EngineBridge::logChanges() {
    for (const auto& [key, values] : changes_) {
        const auto& [before, after] = values;
        // A setting moved away and back within one pause, such as 1 to 2 to 1, leaves no line.
        if (before != after && log) log("setting " + key + " " + before + " \u2192 " + after);
    }
    changes_.clear();
}

void EngineBridge::assignControlEnabled(bool on) {
    // With a handler set, the property is not touched here, so a request the handler turns down
    // does not show as on. Without one the value is simply stored.
    if (actions.setControlEnabled) {
        actions.setControlEnabled(on);
    } else {
        setControlEnabledValue(on);
    }
}

void EngineBridge::requestCamera() {
    if (actions.requestCamera) actions.requestCamera();
}

void EngineBridge::openPrivacy(const QString& anchor) {
    if (actions.openPrivacy) {
        actions.openPrivacy(anchor);
    } else {
        // With no handler to open a settings page, the anchor is published as a property instead.
        setPrivacyHelp(anchor);
    }
}

void EngineBridge::requestAccessibility() {
    if (actions.requestAccessibility) actions.requestAccessibility();
}

void EngineBridge::startCalibration(const QString& mode) {
    if (actions.startCalibration) actions.startCalibration(mode);
}

void EngineBridge::captureCalibrationPoint() {
    if (actions.captureCalibrationPoint) actions.captureCalibrationPoint();
}

void EngineBridge::cancelCalibration() {
    if (actions.cancelCalibration) actions.cancelCalibration();
}

void EngineBridge::resetCalibration() {
    if (actions.resetCalibration) actions.resetCalibration();
}

void EngineBridge::switchTrackedHand() {
    if (actions.switchTrackedHand) actions.switchTrackedHand();
}

void EngineBridge::startKnockCalibration() {
    if (actions.startKnockCalibration) actions.startKnockCalibration();
}

void EngineBridge::cancelKnockCalibration() {
    if (actions.cancelKnockCalibration) actions.cancelKnockCalibration();
}

void EngineBridge::allowCamera() {
    // The status is held as the enum's number, so reordering CameraAuthorization would change
    // which state asks for access and which one leads to the privacy help.
    if (cameraStatus() == 0) {
        requestCamera();
    } else {
        openPrivacy(QStringLiteral("Privacy_Camera"));
    }
}

void EngineBridge::saveHandRecording() {
    // Not modal: the window (and the engine's feed of it) keeps running while the user chooses.
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Save hand recording"), QDir::homePath(),
                                   QStringLiteral("Hand recordings (*.jsonl)"));
    dialog->setObjectName(QStringLiteral("saveRecordingDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("jsonl"));
    // The single quotes mark literal text; without them letters such as the h and s in "hands"
    // would be read as hours and seconds.
    dialog->selectFile(QDateTime::currentDateTime().toString(
        QStringLiteral("'varrelin-hands-'yyyyMMdd-HHmmss'.jsonl'")));
    // The dialog has no parent to delete it, so it must free itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Passing this as the context drops the connection if the bridge is destroyed while the dialog
    // is still open.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { saveHandRecordingTo(path); });
    dialog->open();
}

void EngineBridge::saveHandRecordingTo(const QString& path) {
    // The handler's answer becomes the note; without a handler the previous note stays.
    if (actions.saveHandRecording) setRecordingNote(actions.saveHandRecording(path));
}

QString EngineBridge::relativeDate(const QVariant& value) const {
    const QDateTime date = value.toDateTime();
    if (!date.isValid()) return {};
    const qint64 secs = date.secsTo(now());
    const auto plural = [](qint64 n, const char* unit) {
        return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
    };
    if (secs < 0) return QStringLiteral("in the future");
    if (secs < 60) return QStringLiteral("now");
    // Division rounds down, so 119 seconds is "1 minute ago" and 7199 seconds is "1 hour ago".
    if (secs < 3600) return plural(secs / 60, "minute");
    if (secs < 86400) return plural(secs / 3600, "hour");
    // From 24 hours on, local calendar days count instead of elapsed time: Monday 23:00 seen on
    // Wednesday at 22:00 is 47 hours back but "2 days ago".
    const qint64 days = date.toLocalTime().date().daysTo(now().toLocalTime().date());
    if (days <= 1) return QStringLiteral("yesterday");
    if (days < 7) return plural(days, "day");
    // Weeks and months are approximate: 30 days gives "4 weeks ago", 31 gives "1 month ago" and
    // 364 gives "12 months ago".
    if (days < 31) return plural(days / 7, "week");
    if (days < 365) return plural(days / 30, "month");
    return plural(days / 365, "year");
}

}  // namespace varrelin
