#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVector3D>
#include <vector>

#include "motion/MotionFeed.h"
#include "shell/PublishedValue.h"

namespace varrelin {

class SparkItem;

// The motion and knock state for the window, and the sparkline views.
class MotionFeedBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant lidAngle READ lidAngle NOTIFY lidAngleChanged)
    Q_PROPERTY(QVector3D gravity READ gravity NOTIFY gravityChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(double rateHz READ rateHz NOTIFY rateHzChanged)
    Q_PROPERTY(QVariant lastKnock READ lastKnock NOTIFY lastKnockChanged)
    Q_PROPERTY(QString knockNote READ knockNote NOTIFY knockNoteChanged)
    // The knock calibration phase: "idle", "quiet", "tapping", "done" or "failed", with its value
    // (progress, tap count or threshold) and message.
    Q_PROPERTY(QString knockCalib READ knockCalib NOTIFY knockCalibChanged)
    Q_PROPERTY(double knockCalibValue READ knockCalibValue NOTIFY knockCalibChanged)
    Q_PROPERTY(QString knockCalibMessage READ knockCalibMessage NOTIFY knockCalibChanged)

    VARRELIN_VALUE(QVariant, lidAngle, setLidAngle, QVariant())
    VARRELIN_VALUE(QVector3D, gravity, setGravity, QVector3D(0, 0, -1))
    VARRELIN_VALUE(bool, available, setAvailable, false)
    VARRELIN_VALUE(double, rateHz, setRateHz, 0.0)
    VARRELIN_VALUE(QVariant, lastKnock, setLastKnock, QVariant())
    VARRELIN_VALUE(QString, knockNote, setKnockNote,
                   QStringLiteral("Tap the palm rest or lid edge to test"))

  public:
    using QObject::QObject;

    QString knockCalib() const { return knockCalib_; }
    double knockCalibValue() const { return knockCalibValue_; }
    QString knockCalibMessage() const { return knockCalibMessage_; }
    void setKnockCalib(const QString& phase, double value, const QString& message);

    void attach(MotionFeed& feed);
    // Sparkline views hand themselves over by name when their source is set.
    Q_INVOKABLE void addSpark(QObject* view);
    std::vector<SparkItem*> sparks();

  signals:
    void knockCalibChanged();

  private:
    QString knockCalib_ = QStringLiteral("idle");
    double knockCalibValue_ = 0;
    QString knockCalibMessage_;
    void syncFrom(const MotionFeed& feed);
    std::vector<QPointer<SparkItem>> sparks_;
    MotionFeed* feed_ = nullptr;
};

}  // namespace varrelin
