#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <vector>

#include "engine/LiveFeed.h"
#include "shell/PublishedValue.h"

namespace varrelin {

class PreviewItem;

QString gestureStateText(GestureState state);

// The hand and gesture state for the window, and the preview views that receive camera frames.
class LiveFeedBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY hasImageChanged)
    Q_PROPERTY(QString gesture READ gesture NOTIFY gestureChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(double fps READ fps NOTIFY fpsChanged)
    Q_PROPERTY(double pinchAmount READ pinchAmount NOTIFY pinchAmountChanged)
    Q_PROPERTY(QVariant metrics READ metrics NOTIFY metricsChanged)
    Q_PROPERTY(int ignoredHands READ ignoredHands NOTIFY ignoredHandsChanged)

    VARRELIN_VALUE(bool, hasImage, setHasImage, false)
    VARRELIN_VALUE(QString, gesture, setGesture, QStringLiteral("Starting camera\u2026"))
    VARRELIN_VALUE(QString, state, setState, QStringLiteral("none"))
    VARRELIN_VALUE(double, fps, setFps, 0.0)
    VARRELIN_VALUE(double, pinchAmount, setPinchAmount, 1.0)
    VARRELIN_VALUE(QVariant, metrics, setMetrics, QVariant())
    VARRELIN_VALUE(int, ignoredHands, setIgnoredHands, 0)

  public:
    using QObject::QObject;

    // Mirrors the engine's live feed from now on, and hands it the preview items.
    void attach(LiveFeed& feed);

    // Preview views hand themselves over by name when their source is set (the views know the
    // bridge only as a QObject) and drop out when destroyed.
    Q_INVOKABLE void addPreview(QObject* view);
    std::vector<PreviewItem*> previews();

  private:
    void syncFrom(const LiveFeed& feed);
    std::vector<QPointer<PreviewItem>> previews_;
    LiveFeed* feed_ = nullptr;
};

}  // namespace varrelin
