/*
 * Publishes motion readings and the knock calibration to QML and connects spark items to the feed.
 * attach() copies the current state, repeats the full copy on each change and registers sparks
 * added before it; later ones register in addSpark(). The calibration's variants are flattened
 * into a phase name, one number and a message.
 */
#include "shell/MotionFeedBridge.h"

#include <QDateTime>
#include <chrono>

#include "ui/SparkItem.h"

namespace varrelin {

void MotionFeedBridge::attach(MotionFeed& feed) {
    feed_ = &feed;
    syncFrom(feed);
    feed.changed = [this, &feed](MotionFeed::Property) { syncFrom(feed); };
    for (auto* s : sparks()) feed.addSpark(s->sink());
}

void MotionFeedBridge::syncFrom(const MotionFeed& f) {
    // An invalid value marks a missing angle, keeping it distinct from a real 0.
    setLidAngle(f.lidAngle() ? QVariant(*f.lidAngle()) : QVariant());
    setGravity(QVector3D(static_cast<float>(f.gravity().x), static_cast<float>(f.gravity().y),
                         static_cast<float>(f.gravity().z)));
    setAvailable(f.available());
    setRateHz(f.rateHz());
    // With no knock in the feed, the last published time stays.
    if (f.lastKnock()) {
        setLastKnock(QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(f.lastKnock()->time_since_epoch())
                .count()));
    }
    // What the number means depends on the phase: progress while quiet, the tap count while
    // tapping, the threshold when done, and an unused 0 otherwise. Only a failure carries a
    // message.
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

// The three fields share one signal, so they are all stored before it is emitted and a handler
// never sees a new phase with an old number. An unchanged triple emits nothing, which matters
// because syncFrom() calls this on any feed change.
void MotionFeedBridge::setKnockCalib(const QString& phase, double value, const QString& message) {
    if (phase == knockCalib_ && value == knockCalibValue_ && message == knockCalibMessage_) return;
    knockCalib_ = phase;
    knockCalibValue_ = value;
    knockCalibMessage_ = message;
    emit knockCalibChanged();
}

void MotionFeedBridge::addSpark(QObject* item) {
    auto* view = qobject_cast<SparkItem*>(item);
    if (!view) return;
    sparks_.emplace_back(view);
    if (feed_) feed_->addSpark(view->sink());
}

std::vector<SparkItem*> MotionFeedBridge::sparks() {
    // Items are held weakly; the ones destroyed since the last call are removed here.
    std::erase_if(sparks_, [](const QPointer<SparkItem>& p) { return p.isNull(); });
    std::vector<SparkItem*> out;
    for (auto& p : sparks_) out.push_back(p.data());
    return out;
}

}  // namespace varrelin
