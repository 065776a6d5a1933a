#include "ui/PreviewItem.h"

#include <QMatrix4x4>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTexture>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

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
constexpr double kPictureOpacity = 0.85;

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// The node tree: the picture (under an opacity node) and a node holding the skeleton's nodes,
// which are rebuilt on each change. Round marks are small textures made once per look.
class PreviewNode final : public QSGNode {
  public:
    explicit PreviewNode(QQuickWindow* window) : window_(window) {
        appendChildNode(&pictureOpacity_);
        pictureOpacity_.setOpacity(kPictureOpacity);
        appendChildNode(&marks_);
    }
    ~PreviewNode() override {
        // The two inner nodes are members, so they are taken out before the base class would delete
        // its children; the textures belong to this node.
        removeChildNode(&pictureOpacity_);
        removeChildNode(&marks_);
        if (picture_) pictureOpacity_.removeChildNode(picture_);
        delete picture_;
        clearMarks();
    }

    void setPicture(const QImage& image, QSizeF view) {
        std::unique_ptr<QSGTexture> next(window_->createTextureFromImage(image));
        const bool first = !picture_;
        if (first) {
            picture_ = window_->createImageNode();
            picture_->setFiltering(QSGTexture::Linear);
        }
        picture_->setTexture(next.get());
        pictureTexture_ = std::move(next);
        fit(view);
        // Only a node with its texture may join the tree (the software renderer reads it then).
        if (first) pictureOpacity_.appendChildNode(picture_);
    }
    bool hasPicture() const { return picture_ != nullptr; }

    // The picture fills the view, cropped to its aspect (the same fill mapPoint uses).
    void fit(QSizeF view) {
        if (!picture_ || !pictureTexture_) return;
        const QSizeF tex = pictureTexture_->textureSize();
        const double s = std::max(view.width() / tex.width(), view.height() / tex.height());
        const QSizeF seen(view.width() / s, view.height() / s);
        picture_->setSourceRect(QRectF((tex.width() - seen.width()) / 2,
                                       (tex.height() - seen.height()) / 2, seen.width(),
                                       seen.height()));
        picture_->setRect(QRectF(QPointF(0, 0), view));
    }

    void clearMarks() {
        while (QSGNode* n = marks_.firstChild()) {
            marks_.removeChildNode(n);
            delete n;
        }
    }

    void dot(QPointF centre, double diameter, QColor color, double ringWidth = 0) {
        QSGImageNode* n = window_->createImageNode();
        n->setTexture(roundMark(color, diameter, ringWidth));
        n->setFiltering(QSGTexture::Linear);
        n->setRect(QRectF(centre.x() - diameter / 2 - 1, centre.y() - diameter / 2 - 1,
                          diameter + 2, diameter + 2));
        marks_.appendChildNode(n);
    }

    // A straight stroke as a rectangle turned along the line.
    void line(QLineF l, double width, QColor color) {
        auto* turn = new QSGTransformNode;
        QMatrix4x4 m;
        m.translate(static_cast<float>(l.x1()), static_cast<float>(l.y1()));
        m.rotate(static_cast<float>(-l.angle()), 0, 0, 1);
        turn->setMatrix(m);
        turn->setFlag(QSGNode::OwnedByParent);
        QSGRectangleNode* r = window_->createRectangleNode();
        r->setRect(QRectF(0, -width / 2, l.length(), width));
        r->setColor(color);
        turn->appendChildNode(r);
        marks_.appendChildNode(turn);
    }

    void dashedLine(QLineF l, double width, QColor color, double dash) {
        const double length = l.length();
        for (double at = 0; at < length; at += 2 * dash) {
            const double end = std::min(at + dash, length);
            line(QLineF(l.pointAt(at / length), l.pointAt(end / length)), width, color);
        }
    }

  private:
    // A filled disc (ringWidth 0) or a ring, drawn once at twice the size for smooth edges.
    QSGTexture* roundMark(QColor color, double diameter, double ringWidth) {
        const QString key =
            QStringLiteral("%1/%2/%3").arg(color.rgba()).arg(diameter).arg(ringWidth);
        auto& slot = marksByLook_[key];
        if (!slot) {
            const int side = static_cast<int>(std::ceil(2 * (diameter + 2)));
            QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(2, 2);
            const QPointF c((diameter + 2) / 2, (diameter + 2) / 2);
            if (ringWidth > 0) {
                p.setPen(QPen(color, ringWidth));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(c, diameter / 2, diameter / 2);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawEllipse(c, diameter / 2, diameter / 2);
            }
            p.end();
            slot.reset(window_->createTextureFromImage(img));
        }
        return slot.get();
    }

    QQuickWindow* window_;
    QSGOpacityNode pictureOpacity_;
    QSGImageNode* picture_ = nullptr;
    std::unique_ptr<QSGTexture> pictureTexture_;
    // An opacity node, not a plain one: Qt 6.4's software renderer (used where OpenGL is
    // llvmpipe) drew marks added under a plain node without the item's position in the window.
    QSGOpacityNode marks_;
    std::map<QString, std::unique_ptr<QSGTexture>> marksByLook_;
};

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
    : QQuickItem(parent), sink_(std::make_shared<Sink>(this)) {
    setFlag(ItemHasContents);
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
    if (feed == feed_) return;
    feed_ = feed;
    // The source knows this item by name only: ui sits below the shell that owns the bridges.
    if (feed_) QMetaObject::invokeMethod(feed_, "addPreview", Q_ARG(QObject*, this));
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
    const bool newImage = image && !image->isNull();
    if (newImage) {
        // Only as many pixels as the view shows travel to the renderer: a camera frame is often
        // several times the preview's size, and uploading it whole cost more than scaling here.
        const QSizeF shown =
            QSizeF(image->size())
                .scaled(size() * window()->devicePixelRatio(), Qt::KeepAspectRatioByExpanding);
        image_ = shown.width() > 0 && shown.width() < image->width()
                     ? image->scaled(shown.toSize(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                           .convertToFormat(QImage::Format_RGBX8888)
                     : image->convertToFormat(QImage::Format_RGBX8888);
        imageChanged_ = true;
    }

    hand_ = hand;
    others_ = others;
    imageSize_ = imageSize;
    state_ = state;
    ++renders_;
    layOut(newImage);
    emit drawn();
}

void PreviewItem::layOut(bool newImage) {
    const QSizeF view(width(), height());
    const bool valid = mapPoint({0, 0}, view, imageSize_).has_value();
    const auto at = [&](Point p) { return *mapPoint({p.x, p.y}, view, imageSize_); };
    const std::optional<HandSample>& hand = hand_;

    Drawing d;
    d.active = state_ == GestureState::pressing || state_ == GestureState::dragging;
    if (valid) {
        for (const auto& other : others_) {
            for (size_t i = 0; i < other.points.size(); ++i) {
                if (!other.points[i] || !other.confidence[i] || !(*other.confidence[i] > 0.3f))
                    continue;
                d.ignored.push_back(at(*other.points[i]));
            }
        }
    }
    if (hand && valid) {
        for (const auto& chain : kChains) {
            std::optional<QPointF> last;
            for (const JointName j : chain) {
                const auto p = hand->p(j, 0.2f);
                if (!p) continue;
                const QPointF q = at(*p);
                if (last) d.bones.emplace_back(*last, q);
                last = q;
                d.joints.push_back(q);
            }
        }
        const auto tip = hand->p(J::indexTip, 0.2f);
        const auto thumb = hand->p(J::thumbTip, 0.2f);
        if (tip && thumb) d.link = QLineF(at(*tip), at(*thumb));
        if (tip) d.tip = at(*tip);
    }
    ignoredCount_ = static_cast<int>(d.ignored.size());
    jointCount_ = static_cast<int>(d.joints.size());
    linkShown_ = d.link.has_value();
    active_ = d.active;
    // The same marks over the same picture: nothing to redraw.
    if (newImage || !(d == drawing_)) {
        drawing_ = std::move(d);
        update();
    }
}

void PreviewItem::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    // The marks sit in item coordinates: place them again for the new size at once.
    if (now.size() != before.size()) layOut(true);
}

QSGNode* PreviewItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<PreviewNode*>(old);
    if (!node) node = new PreviewNode(window());
    const QSizeF view(width(), height());
    if (imageChanged_ && !image_.isNull()) {
        node->setPicture(image_, view);
        imageChanged_ = false;
    } else {
        node->fit(view);
    }
    node->clearMarks();
    const Drawing& d = drawing_;
    for (const QPointF& p : d.ignored) node->dot(p, 6, withAlpha(Qt::white, 0.25));
    for (const QLineF& b : d.bones) node->line(b, 3, withAlpha(Qt::white, 0.7));
    for (const QPointF& p : d.joints) node->dot(p, 7, Qt::white);
    if (d.link) {
        if (d.active) {
            node->line(*d.link, 2, kGood);
        } else {
            node->dashedLine(*d.link, 2, withAlpha(Qt::white, 0.25), 4);
        }
    }
    if (d.tip) {
        const QColor c = d.active ? kGood : kCyan;
        node->dot(*d.tip, 32, withAlpha(c, 0.25));
        node->dot(*d.tip, 22, c, 2.5);
    }
    return node;
}

}  // namespace varrelin
