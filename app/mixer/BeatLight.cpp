#include "app/mixer/BeatLight.h"

#include "app/ui/PaintHelpers.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace vellor::mixer {

// A surface the light draws once into an image, shown as an image node with
// linear filtering: scaled (the glow, the pulsing light) it stays smooth with
// every scene graph, where a painted item's texture would be scaled pixel by
// pixel by the software one.
class BeatLightSurface : public QQuickItem {
public:
    explicit BeatLightSurface(BeatLight* light) : QQuickItem(light), light_(light) { setFlag(ItemHasContents); }
    // Draws again on the next frame.
    void redraw() {
        dirty_ = true;
        update();
    }

protected:
    virtual void draw(QPainter& p) = 0;
    BeatLight* light() const { return light_; }

    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        auto* node = static_cast<QSGImageNode*>(old);
        const QSize size(static_cast<int>(std::ceil(width())), static_cast<int>(std::ceil(height())));
        if (size.isEmpty() || !window()) {
            delete node;
            return nullptr;
        }
        if (!node) {
            node = window()->createImageNode();
            node->setFiltering(QSGTexture::Linear);
            node->setOwnsTexture(true);
            dirty_ = true;
        }
        if (dirty_ || node->rect().size() != QSizeF(size)) {
            const qreal dpr = window()->effectiveDevicePixelRatio();
            QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            draw(p);
            p.end();
            node->setTexture(window()->createTextureFromImage(image));
            dirty_ = false;
        }
        node->setRect(QRectF(QPointF(0, 0), QSizeF(size)));
        return node;
    }

private:
    BeatLight* light_;
    bool dirty_ = true;
};

namespace {

// How long the radius rests before the glow is painted at it again.
constexpr int kSettleMs = 80;

double clampGlow(double v) { return std::clamp(v, 0.0, BeatLight::kMaxGlow); }

// The glow: the light's box grown by the widest glow on every side, so it is
// never clipped, drawn in the glow's colour at full alpha (the alpha is the
// surface's opacity) at the light's painted radius.
class GlowSurface : public BeatLightSurface {
public:
    using BeatLightSurface::BeatLightSurface;

protected:
    void draw(QPainter& p) override {
        light()->countGlowPaint();
        const double glow = light()->paintedGlowRadius();
        QColor c = light()->glowColor();
        if (glow <= 0.0 || c.alpha() == 0) return;
        c.setAlpha(255);
        const double r = std::min(light()->width(), light()->height()) / 2.0;
        ui::paintCircleShadow(p, {width() / 2.0, height() / 2.0}, r, glow, c);
    }
};

// The filled circle over the glow.
class CircleSurface : public BeatLightSurface {
public:
    using BeatLightSurface::BeatLightSurface;

protected:
    void draw(QPainter& p) override {
        const double r = std::min(light()->width(), light()->height()) / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(light()->color());
        p.drawEllipse(QPointF(width() / 2.0, height() / 2.0), r, r);
    }
};

} // namespace

BeatLight::BeatLight(QQuickItem* parent)
    : QQuickItem(parent), glow_(new GlowSurface(this)), circle_(new CircleSurface(this)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &BeatLight::repaintGlow);
    setImplicitSize(7, 7);
    place();
}

void BeatLight::setColor(const QColor& v) {
    if (v == color_) return;
    color_ = v;
    circle_->redraw();
    emit colorChanged();
}

void BeatLight::setGlowColor(const QColor& v) {
    if (v == glowColor_) return;
    const bool repaint = v.rgb() != glowColor_.rgb() || (v.alpha() == 0) != (glowColor_.alpha() == 0);
    glowColor_ = v;
    if (repaint) glow_->redraw();
    fit();
    emit glowColorChanged();
}

void BeatLight::setGlowRadius(double v) {
    if (v == glowRadius_) return;
    glowRadius_ = v;
    if (paintedRadius_ <= 0.0 && clampGlow(v) > 0.0) {
        // Nothing to scale yet: paint at the widest glow and scale down.
        paintedRadius_ = kMaxGlow;
        glow_->redraw();
    }
    fit();
    settle_.start();
    emit glowRadiusChanged();
}

void BeatLight::setGlowOpacity(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (v == glowOpacity_) return;
    glowOpacity_ = v;
    fit();
    emit glowOpacityChanged();
}

void BeatLight::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    place();
}

void BeatLight::place() {
    for (QQuickItem* s : {static_cast<QQuickItem*>(glow_), static_cast<QQuickItem*>(circle_)}) {
        s->setPosition({-kMaxGlow, -kMaxGlow});
        s->setSize({width() + 2 * kMaxGlow, height() + 2 * kMaxGlow});
    }
    glow_->setTransformOrigin(QQuickItem::Center);
    glow_->redraw();
    circle_->redraw();
    fit();
}

// The painted glow scaled so its outer edge lies glowRadius beyond the circle.
void BeatLight::fit() {
    const double r = std::min(width(), height()) / 2.0;
    const double shown = clampGlow(glowRadius_);
    glow_->setVisible(shown > 0.0 && paintedRadius_ > 0.0 && glowColor_.alpha() > 0 && glowOpacity_ > 0.0);
    glow_->setOpacity(glowColor_.alphaF() * glowOpacity_);
    if (paintedRadius_ > 0.0) glow_->setScale((r + shown) / (r + paintedRadius_));
}

void BeatLight::repaintGlow() {
    const double v = clampGlow(glowRadius_);
    if (v <= 0.0 || v == paintedRadius_) return;
    paintedRadius_ = v;
    glow_->redraw();
    fit();
}

} // namespace vellor::mixer
