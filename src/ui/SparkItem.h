#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QQuickPaintedItem>
#include <memory>
#include <vector>

#include "motion/MotionFeed.h"

namespace varrelin {

// The vibration sparkline: the recent motion peaks as a filled line, the knock threshold as a
// dashed line and a dot on every peak above it. The motion tick calls render() 20 times a second
// while the window is visible.
class SparkItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QObject* source READ feed WRITE setFeed NOTIFY feedChanged)
    Q_PROPERTY(int hitCount READ hitCount NOTIFY drawn)
    Q_PROPERTY(double thresholdY READ thresholdY NOTIFY drawn)
    Q_PROPERTY(double scaleTop READ scaleTop NOTIFY drawn)

  public:
    explicit SparkItem(QQuickItem* parent = nullptr);

    // values: oldest first; threshold in g.
    void render(const std::vector<double>& values, double threshold);
    void paint(QPainter* painter) override;

    std::shared_ptr<SparklineView> sink() const { return sink_; }
    QObject* feed() const;
    void setFeed(QObject* feed);
    int hitCount() const { return hitCount_; }
    // Height of the threshold line above the bottom edge, in points.
    double thresholdY() const { return thresholdY_; }
    double scaleTop() const { return top_; }

  signals:
    void feedChanged();
    void drawn();

  private:
    QPointer<QObject> feed_;
    std::shared_ptr<SparklineView> sink_;
    QPainterPath fill_, line_, thresh_, hits_;
    int hitCount_ = 0;
    double thresholdY_ = 0;
    double top_ = 0;
};

}  // namespace varrelin
