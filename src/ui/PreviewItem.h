#pragma once

#include <QImage>
#include <QLineF>
#include <QPointer>
#include <QQuickItem>
#include <optional>
#include <vector>

#include "engine/GestureState.h"
#include "engine/LiveFeed.h"
#include "tracking/HandSample.h"
#include "tracking/Image.h"

namespace varrelin {

// The camera picture with the followed hand's skeleton, its fingertip marker and thumb link, and
// dots for the hands being ignored. The frame pipeline calls render() directly for every frame
// (not through property bindings); each call replaces the whole drawing at once. Drawn as scene
// graph nodes: the picture is a texture the renderer scales, the skeleton a few small nodes, and
// nothing is redrawn when a frame brings no change.
class PreviewItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject* source READ feed WRITE setFeed NOTIFY feedChanged)
    // What the last drawing holds, for tests and diagnosis.
    Q_PROPERTY(int jointCount READ jointCount NOTIFY drawn)
    Q_PROPERTY(int ignoredCount READ ignoredCount NOTIFY drawn)
    Q_PROPERTY(bool tipShown READ tipShown NOTIFY drawn)
    Q_PROPERTY(bool linkShown READ linkShown NOTIFY drawn)
    Q_PROPERTY(bool active READ active NOTIFY drawn)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY drawn)
    Q_PROPERTY(int renders READ renders NOTIFY drawn)

  public:
    explicit PreviewItem(QQuickItem* parent = nullptr);

    // image: the mirrored camera picture, or none to keep the previous one. hand: the followed
    // hand; others: the ignored ones; imageSize: camera frame size; state: the gesture state's
    // before this frame.
    void render(const std::optional<QImage>& image, const std::optional<HandSample>& hand,
                const std::vector<HandSample>& others, QSizeF imageSize, GestureState state);

    // What the frame pipeline holds: dropped (and so unregistered) with this item.
    std::shared_ptr<PreviewView> sink() const { return sink_; }
    static QImage toQImage(const varrelin::Image& image);

    QObject* feed() const;
    void setFeed(QObject* feed);
    int jointCount() const { return jointCount_; }
    int ignoredCount() const { return ignoredCount_; }
    bool tipShown() const { return drawing_.tip.has_value(); }
    bool linkShown() const { return linkShown_; }
    bool active() const { return active_; }
    bool hasImage() const { return !image_.isNull(); }
    int renders() const { return renders_; }
    // Where the fingertip mark is drawn, in item coordinates.
    std::optional<QPointF> tipPoint() const { return drawing_.tip; }

    // Where a sample point (0..1, origin top left) lands in a view of size view for a camera
    // image of size image, with the same aspect fill as the picture; none when nothing can be
    // drawn (no width yet, or no image size).
    static std::optional<QPointF> mapPoint(QPointF sample, QSizeF view, QSizeF image);

  signals:
    void feedChanged();
    void drawn();

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

  private:
    // What one drawing shows, in item coordinates.
    struct Drawing {
        std::vector<QPointF> ignored, joints;
        std::vector<QLineF> bones;
        std::optional<QLineF> link;
        std::optional<QPointF> tip;
        bool active = false;
        bool operator==(const Drawing&) const = default;
    };

    // Lays the marks out for the item's current size from what the last render() brought;
    // redraws when they moved or repaint is set.
    void layOut(bool repaint);

    // The last render()'s hands, kept so that a resize can place the marks again without
    // waiting for the next frame.
    std::optional<HandSample> hand_;
    std::vector<HandSample> others_;
    QSizeF imageSize_;
    GestureState state_ = GestureState::none;

    QPointer<QObject> feed_;
    std::shared_ptr<PreviewView> sink_;
    QImage image_;
    bool imageChanged_ = false;
    Drawing drawing_;
    bool active_ = false;
    bool linkShown_ = false;
    int jointCount_ = 0;
    int ignoredCount_ = 0;
    int renders_ = 0;
};

}  // namespace varrelin
