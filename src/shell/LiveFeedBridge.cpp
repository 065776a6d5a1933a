/*
 * Mirrors the live feed into properties for QML and connects preview items to the feed's frames.
 * Items and feed may arrive in either order: addPreview() remembers each item and registers it at
 * once if a feed is attached, while attach() registers those that came earlier.
 */
#include "shell/LiveFeedBridge.h"

#include "ui/PreviewItem.h"

namespace varrelin {

QString gestureStateText(GestureState state) {
    return QString::fromStdString(std::string(gestureStateName(state)));
}

void LiveFeedBridge::attach(LiveFeed& feed) {
    feed_ = &feed;
    syncFrom(feed);
    // The handler holds plain references, so feed and bridge must both exist whenever it runs.
    feed.onChange = [this, &feed](LiveFeed::Property) { syncFrom(feed); };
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
        // An invalid value replaces the last metrics, so stale readings don't linger.
        setMetrics({});
    }
    setIgnoredHands(f.ignoredHands);
}

void LiveFeedBridge::addPreview(QObject* item) {
    // Null or an object of another type ends up null here and is ignored.
    auto* view = qobject_cast<PreviewItem*>(item);
    if (!view) return;
    previews_.emplace_back(view);
    if (feed_) feed_->addPreview(view->sink());
}

std::vector<PreviewItem*> LiveFeedBridge::previews() {
    // Destroyed items turn their QPointer null; dropping those first means the returned pointers
    // are live, but only until an item is next destroyed, so don't store them.
    std::erase_if(previews_, [](const QPointer<PreviewItem>& p) { return p.isNull(); });
    std::vector<PreviewItem*> out;
    for (auto& p : previews_) out.push_back(p.data());
    return out;
}

}  // namespace varrelin
