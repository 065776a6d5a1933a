/*
 * Carries engine state to the window as Qt values and takes the window's requests back to the
 * engine. Attaching a bridge copies the whole source once and then installs a change callback that
 * copies it all again, whichever property changed. Requests go the other way through optional
 * callbacks in actions, and most do nothing while theirs is unset. Views may register before or
 * after their feed is attached; the bridges watch them through guarded pointers and do not own
 * them.
 */
#include "shell/Bridge.h"

#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <chrono>

#include "ui/PreviewItem.h"
#include "ui/SparkItem.h"

namespace varrelin {

namespace {
// Calibration dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDate = 978307200;

QVariantList pointList(const std::vector<Point>& points) {
    QVariantList out;
    for (const auto& p : points) out.push_back(QPointF(p.x, p.y));
    return out;
}
}  // namespace

// No record gives an invalid QVariant. Optional fields that are not set get no key at all, so a
// reader must allow for missing ones.
QVariant calibrationVariant(const std::optional<CalibrationData>& record) {
    if (!record) return {};
    QVariantMap m;
    m["errorPx"] = record->errorPx;
    m["points"] = record->points;
    // Moves the date from the 2001 epoch to the Unix one and then to milliseconds: 86400 becomes
    // 978393600000, which is 2001-01-02 00:00 UTC.
    m["date"] = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>((record->date + kReferenceDate) * 1000.0), QTimeZone::utc());
    if (record->model)
        m["model"] = QString::fromStdString(std::string(pointerModelRaw(*record->model)));
    if (record->chirality) m["chirality"] = *record->chirality;
    if (record->palm) m["palm"] = *record->palm;
    if (record->kind) m["kind"] = QString::fromStdString(*record->kind);
    if (record->lidAngle) m["lidAngle"] = *record->lidAngle;
    return m;
}

// No session gives an invalid QVariant, as with calibrationVariant. The phase's value and message
// are copied whatever its kind, so read them together with the phase name.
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

QString gestureStateText(GestureState state) {
    return QString::fromStdString(std::string(gestureStateName(state)));
}

void EngineBridge::attach(ControlState& control) {
    // The callback reports only later changes, so the present state has to be copied here first.
    syncFrom(control);
    // Assigning replaces any handler set before. The callback holds this bridge by plain pointer,
    // so the bridge must live as long as the source can still report changes.
    control.onChange = [this, &control](ControlState::Property) { syncFrom(control); };
}

void EngineBridge::syncFrom(const ControlState& c) {
    setControlEnabledValue(c.controlEnabled.load());
    setCameraStatus(static_cast<int>(c.cameraStatus));
    setCameraError(c.cameraError ? QString::fromStdString(*c.cameraError) : QString());
    setAccessibility(c.accessibility.load());
    setTiltChange(c.tiltChange);
}

void LiveFeedBridge::attach(LiveFeed& feed) {
    feed_ = &feed;
    syncFrom(feed);
    feed.onChange = [this, &feed](LiveFeed::Property) { syncFrom(feed); };
    // Views added before the feed was known were only remembered; their sinks are handed over now.
    // Later ones go straight through addPreview.
    for (auto* p : previews()) feed.addPreview(p->sink());
}

void LiveFeedBridge::syncFrom(const LiveFeed& f) {
    setHasImage(f.hasImage);
    setGesture(QString::fromStdString(f.gesture));
    setState(gestureStateText(f.state));
    setFps(f.fps);
    setPinchAmount(f.pinchAmount);
    if (f.metrics) {
        QVariantMap m;
        m["pose"] = QString::fromStdString(f.metrics->pose);
        m["ext"] = QVariantList{f.metrics->ext[0], f.metrics->ext[1], f.metrics->ext[2],
                                f.metrics->ext[3]};
        m["pinch"] = f.metrics->pinch;
        m["down"] = f.metrics->down;
        m["hold"] = f.metrics->hold;
        setMetrics(m);
    } else {
        setMetrics({});
    }
    setIgnoredHands(f.ignoredHands);
}

void MotionFeedBridge::attach(MotionFeed& feed) {
    feed_ = &feed;
    syncFrom(feed);
    feed.changed = [this, &feed](MotionFeed::Property) { syncFrom(feed); };
    for (auto* s : sparks()) feed.addSpark(s->sink());
}

void MotionFeedBridge::syncFrom(const MotionFeed& f) {
    // An unknown angle becomes an invalid QVariant, which keeps it apart from a real angle of 0.
    setLidAngle(f.lidAngle() ? QVariant(*f.lidAngle()) : QVariant());
    setGravity(QVector3D(static_cast<float>(f.gravity().x), static_cast<float>(f.gravity().y),
                         static_cast<float>(f.gravity().z)));
    setAvailable(f.available());
    setRateHz(f.rateHz());
    // With no knock in the feed the property is left alone, so an earlier time stays.
    if (f.lastKnock()) {
        setLastKnock(QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(f.lastKnock()->time_since_epoch())
                .count()));
    }
    // The single value changes meaning with the phase: progress while quiet, the number of taps
    // while tapping, the threshold when done. Three taps arrive as "tapping", 3 and an empty
    // message; only a failure carries a message.
    const KnockCalib& k = f.knockCalib();
    switch (k.kind) {
        case KnockCalib::Kind::idle:
            setKnockCalib("idle", 0, {});
            break;
        case KnockCalib::Kind::quiet:
            setKnockCalib("quiet", k.progress, {});
            break;
        case KnockCalib::Kind::tapping:
            setKnockCalib("tapping", k.taps, {});
            break;
        case KnockCalib::Kind::done:
            setKnockCalib("done", k.threshold, {});
            break;
        case KnockCalib::Kind::failed:
            setKnockCalib("failed", 0, QString::fromStdString(k.message));
            break;
    }
    setKnockNote(QString::fromStdString(f.knockNote()));
}

EngineBridge::EngineBridge(Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

// With a callback set, the property is not touched here; it follows once ControlState reports the
// change and syncFrom copies it. Without one, the bridge holds the value itself.
void EngineBridge::assignControlEnabled(bool on) {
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
        // With nothing to open the page, the anchor is published as a property instead.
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
    // The status is the integer value of the ControlState enum, so reordering that enum would
    // change which branch runs.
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
    // Added when the user types a name without a suffix: take1 is saved as take1.jsonl.
    dialog->setDefaultSuffix(QStringLiteral("jsonl"));
    // The fixed parts are in single quotes because the date format would otherwise read letters
    // such as d, h and s as fields.
    dialog->selectFile(QDateTime::currentDateTime().toString(
        QStringLiteral("'varrelin-hands-'yyyyMMdd-HHmmss'.jsonl'")));
    // The dialog has no parent to delete it, so it deletes itself on closing. Cancelling emits no
    // fileSelected and saves nothing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { saveHandRecordingTo(path); });
    dialog->open();
}

void EngineBridge::saveHandRecordingTo(const QString& path) {
    if (actions.saveHandRecording) setRecordingNote(actions.saveHandRecording(path));
}

// Each test relies on the earlier ones having returned, and the divisions round down: 150 seconds
// gives "2 minutes ago", 20 days gives "2 weeks ago". An invalid date gives an empty string.
QString EngineBridge::relativeDate(const QVariant& value) const {
    const QDateTime date = value.toDateTime();
    if (!date.isValid()) return {};
    const qint64 secs = date.secsTo(QDateTime::currentDateTimeUtc());
    const auto plural = [](qint64 n, const char* unit) {
        return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
    };
    if (secs < 0) return QStringLiteral("in the future");
    if (secs < 60) return QStringLiteral("now");
    if (secs < 3600) return plural(secs / 60, "minute");
    if (secs < 86400) return plural(secs / 3600, "hour");
    // From 24 hours on, local calendar days count instead of elapsed time: Monday 23:00 seen on
    // Wednesday at 00:30 is 25.5 hours old but reads "2 days ago".
    const qint64 days = date.toLocalTime().date().daysTo(QDate::currentDate());
    if (days <= 1) return QStringLiteral("yesterday");
    if (days < 7) return plural(days, "day");
    if (days < 31) return plural(days / 7, "week");
    if (days < 365) return plural(days / 30, "month");
    return plural(days / 365, "year");
}

void LiveFeedBridge::addPreview(PreviewItem* view) {
    previews_.emplace_back(view);
    if (feed_) feed_->addPreview(view->sink());
    // Qt clears guarded pointers before it emits destroyed, so previewCount already leaves this
    // view out when the signal is handled.
    connect(view, &QObject::destroyed, this, [this] { emit previewsChanged(); });
    emit previewsChanged();
}

// Drops the entries of destroyed views first, so every pointer returned is non-null at that
// moment.
std::vector<PreviewItem*> LiveFeedBridge::previews() {
    std::erase_if(previews_, [](const QPointer<PreviewItem>& p) { return p.isNull(); });
    std::vector<PreviewItem*> out;
    for (auto& p : previews_) out.push_back(p.data());
    return out;
}

// Being const, it skips dead entries without removing them; previews does the removal.
int LiveFeedBridge::previewCount() const {
    return static_cast<int>(
        std::count_if(previews_.begin(), previews_.end(),
                      [](const QPointer<PreviewItem>& p) { return !p.isNull(); }));
}

// The three fields change together under one signal, so a listener never sees a new phase with the
// value of the last one. Repeated equal updates, common because syncFrom copies everything, emit
// nothing.
void MotionFeedBridge::setKnockCalib(const QString& phase, double value, const QString& message) {
    if (phase == knockCalib_ && value == knockCalibValue_ && message == knockCalibMessage_) return;
    knockCalib_ = phase;
    knockCalibValue_ = value;
    knockCalibMessage_ = message;
    emit knockCalibChanged();
}

void MotionFeedBridge::addSpark(SparkItem* view) {
    sparks_.emplace_back(view);
    // Before attach there is no feed to pass the sink to; attach does it for the views remembered
    // here.
    if (feed_) feed_->addSpark(view->sink());
}

std::vector<SparkItem*> MotionFeedBridge::sparks() {
    std::erase_if(sparks_, [](const QPointer<SparkItem>& p) { return p.isNull(); });
    std::vector<SparkItem*> out;
    for (auto& p : sparks_) out.push_back(p.data());
    return out;
}

}  // namespace varrelin
