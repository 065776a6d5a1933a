/*
 * Draws a history of values as a filled line graph, with a dashed threshold line and a dot on each
 * value above it. The sink hands new values to render(), which builds the paths in item
 * coordinates and requests a repaint; paint() only draws those stored paths.
 */
#include "ui/SparkItem.h"

#include <QPainter>
#include <algorithm>

namespace varrelin {

namespace {
class Sink final : public SparklineView {
  public:
    explicit Sink(SparkItem* item) : item_(item) {}
    void render(const std::vector<double>& history, double threshold) override {
        item_->render(history, threshold);
    }

  private:
    SparkItem* item_;
};
}  // namespace

SparkItem::SparkItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), sink_(std::make_shared<Sink>(this)) {
    setAntialiasing(true);
}

QObject* SparkItem::feed() const {
    return feed_;
}

void SparkItem::setFeed(QObject* feed) {
    // Setting the same source again would otherwise call addSpark twice.
    if (feed == feed_) return;
    feed_ = feed;
    // The source knows this item by name only: ui sits below the shell that owns the bridges.
    if (feed_) QMetaObject::invokeMethod(feed_, "addSpark", Q_ARG(QObject*, this));
    emit feedChanged();
}

void SparkItem::render(const std::vector<double>& values, double threshold) {
    // The step width divides by size - 1, so fewer than two values leave the last drawing in
    // place.
    if (!window() || values.size() < 2) return;
    // The 0.01 floor keeps y() from dividing by zero on an all-zero history. Threshold 1 and peak
    // 2 give T = 2.2; with H = 52 they land at 24 and 44.
    const double T =
        std::max({2.2 * threshold, *std::max_element(values.begin(), values.end()), 0.01});
    const double W = width(), H = height();
    const double dx = W / static_cast<double>(values.size() - 1);
    // The vertical axis points up: the painter flips it below.
    const auto y = [&](double v) { return (H - 8) * std::min(v / T, 1.0) + 4; };

    line_ = fill_ = hits_ = thresh_ = QPainterPath();
    hitCount_ = 0;
    line_.moveTo(0, y(values[0]));
    fill_.moveTo(0, 0);
    fill_.lineTo(0, y(values[0]));
    for (size_t i = 1; i < values.size(); ++i) {
        const QPointF p(static_cast<double>(i) * dx, y(values[i]));
        line_.lineTo(p);
        fill_.lineTo(p);
    }
    fill_.lineTo(W, 0);
    fill_.closeSubpath();
    for (size_t i = 0; i < values.size(); ++i) {
        // A value equal to the threshold gets no dot.
        if (!(values[i] > threshold)) continue;
        hits_.addEllipse(QPointF(static_cast<double>(i) * dx, y(values[i])), 3, 3);
        ++hitCount_;
    }
    thresholdY_ = y(threshold);
    top_ = T;
    thresh_.moveTo(0, thresholdY_);
    thresh_.lineTo(W, thresholdY_);
    update();
    emit drawn();
}

void SparkItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    // Move first, then flip, so that path y 0 falls on the item's bottom edge.
    painter->translate(0, height());
    painter->scale(1, -1);
    painter->fillPath(fill_, QColor::fromRgbF(0.25f, 0.85f, 0.95f, 0.18f));
    painter->strokePath(line_, QPen(QColor::fromRgbF(0.25f, 0.85f, 0.95f), 1.5));
    QPen dashed(QColor::fromRgbF(1.0f, 0.72f, 0.30f, 0.8f), 1);
    dashed.setDashPattern({4, 3});
    painter->strokePath(thresh_, dashed);
    painter->fillPath(hits_, QColor::fromRgbF(0.32f, 0.88f, 0.56f));
}

}  // namespace varrelin
