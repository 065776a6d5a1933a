#include "ui/PreviewItem.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cstring>

#include "shell/Bridge.h"

namespace varrelin {

namespace {

using J = JointName;

const std::array<std::vector<JointName>, 6> kChains = {{
    {J::wrist, J::thumbCMC, J::thumbMP, J::thumbIP, J::thumbTip},
    {J::wrist, J::indexMCP, J::indexPIP, J::indexDIP, J::indexTip},
    {J::wrist, J::middleMCP, J::middlePIP, J::middleDIP, J::middleTip},
    {J::wrist, J::ringMCP, J::ringPIP, J::ringDIP, J::ringTip},
    {J::wrist, J::littleMCP, J::littlePIP, J::littleDIP, J::littleTip},
    {J::indexMCP, J::middleMCP, J::ringMCP, J::littleMCP},
}};

const QColor kGood = QColor::fromRgbF(0.32f, 0.88f, 0.56f);
const QColor kCyan = QColor::fromRgbF(0.25f, 0.85f, 0.95f);

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}

void addCircle(QPainterPath& path, QPointF centre, double diameter) {
    path.addEllipse(centre, diameter / 2, diameter / 2);
}

// The frame pipeline's handle on one preview item.
class Sink final : public PreviewView {
  public:
    explicit Sink(PreviewItem* item) : item_(item) {}
    void render(const std::optional<Image>& image, const std::optional<HandSample>& hand,
                const std::vector<HandSample>& others, Size size, GestureState state) override {
        std::optional<QImage> picture;
        if (image && image->valid()) picture = PreviewItem::toQImage(*image);
        item_->render(picture, hand, others, QSizeF(size.width, size.height), state);
    }

  private:
    PreviewItem* item_;
};

}  // namespace

PreviewItem::PreviewItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), sink_(std::make_shared<Sink>(this)) {
    setAntialiasing(true);
    setClip(true);
}

QImage PreviewItem::toQImage(const varrelin::Image& image) {
    QImage out(image.width, image.height, QImage::Format_RGB888);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(out.scanLine(y), image.row(y),
                    static_cast<size_t>(image.width) * varrelin::Image::kChannels);
    }
    return out;
}

QObject* PreviewItem::feed() const {
    return feed_;
}

void PreviewItem::setFeed(QObject* feed) {
    auto* f = qobject_cast<LiveFeedBridge*>(feed);
    if (f == feed_) return;
    feed_ = f;
    if (feed_) feed_->addPreview(this);
    emit feedChanged();
}

std::optional<QPointF> PreviewItem::mapPoint(QPointF sample, QSizeF view, QSizeF image) {
    const double W = view.width(), H = view.height(), w = image.width(), h = image.height();
    if (!(W > 0) || !(w > 0)) return std::nullopt;
    const double s = std::max(W / w, H / h);
    const double ox = (W - w * s) / 2, oy = (H - h * s) / 2;
    return QPointF(ox + w * sample.x() * s, oy + h * sample.y() * s);
}

void PreviewItem::render(const std::optional<QImage>& image, const std::optional<HandSample>& hand,
                         const std::vector<HandSample>& others, QSizeF imageSize,
                         GestureState state) {
    if (!window()) return;
    if (image && !image->isNull()) image_ = *image;

    const QSizeF view(width(), height());
    const bool valid = mapPoint({0, 0}, view, imageSize).has_value();
    const auto at = [&](Point p) { return *mapPoint({p.x, p.y}, view, imageSize); };

    ignored_ = QPainterPath();
    ignoredCount_ = 0;
    if (valid) {
        for (const auto& other : others) {
            for (size_t i = 0; i < other.points.size(); ++i) {
                if (!other.points[i] || !other.confidence[i] || !(*other.confidence[i] > 0.3f))
                    continue;
                addCircle(ignored_, at(*other.points[i]), 6);
                ++ignoredCount_;
            }
        }
    }

    bones_ = joints_ = link_ = tipFill_ = tipRing_ = QPainterPath();
    jointCount_ = 0;
    linkShown_ = false;
    active_ = state == GestureState::pressing || state == GestureState::dragging;
    if (hand && valid) {
        for (const auto& chain : kChains) {
            bool started = false;
            for (const JointName j : chain) {
                const auto p = hand->p(j, 0.2f);
                if (!p) continue;
                const QPointF q = at(*p);
                if (started) {
                    bones_.lineTo(q);
                } else {
                    bones_.moveTo(q);
                    started = true;
                }
                addCircle(joints_, q, 7);
                ++jointCount_;
            }
        }
        const auto tip = hand->p(J::indexTip, 0.2f);
        const auto thumb = hand->p(J::thumbTip, 0.2f);
        if (tip && thumb) {
            link_.moveTo(at(*tip));
            link_.lineTo(at(*thumb));
            linkShown_ = true;
        }
        if (tip) {
            addCircle(tipFill_, at(*tip), 32);
            addCircle(tipRing_, at(*tip), 22);
        }
    }
    ++renders_;
    update();
    emit drawn();
}

void PreviewItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QSizeF view(width(), height());
    if (!image_.isNull() && view.width() > 0) {
        const double s = std::max(view.width() / image_.width(), view.height() / image_.height());
        const QSizeF drawn(image_.width() * s, image_.height() * s);
        const QRectF target((view.width() - drawn.width()) / 2,
                            (view.height() - drawn.height()) / 2, drawn.width(), drawn.height());
        painter->setOpacity(0.85);
        painter->drawImage(target, image_);
        painter->setOpacity(1.0);
    }
    painter->fillPath(ignored_, withAlpha(Qt::white, 0.25));
    QPen bonePen(withAlpha(Qt::white, 0.7), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->strokePath(bones_, bonePen);
    painter->fillPath(joints_, Qt::white);
    if (linkShown_) {
        QPen pen(active_ ? kGood : withAlpha(Qt::white, 0.25), 2);
        if (!active_) pen.setDashPattern({4.0 / 2, 4.0 / 2});  // in units of the pen width
        painter->strokePath(link_, pen);
    }
    const QColor c = active_ ? kGood : kCyan;
    painter->fillPath(tipFill_, withAlpha(c, 0.25));
    painter->strokePath(tipRing_, QPen(c, 2.5));
}

}  // namespace varrelin
