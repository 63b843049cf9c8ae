#include "app/mixer/BeatLight.h"

#include "app/ui/PaintHelpers.h"

#include <QPainter>
#include <QQuickPaintedItem>

#include <algorithm>

namespace vellor::mixer {

namespace {

// How long the radius rests before the glow is painted at it again.
constexpr int kSettleMs = 80;

double clampGlow(double v) { return std::clamp(v, 0.0, BeatLight::kMaxGlow); }

// The glow: the light's box grown by the widest glow on every side, so it is
// never clipped, painted in the glow's colour at full alpha (the alpha is
// the surface's opacity) at the light's painted radius.
class GlowSurface : public QQuickPaintedItem {
public:
    explicit GlowSurface(BeatLight* light) : QQuickPaintedItem(light), light_(light) { setAntialiasing(true); }
    void paint(QPainter* p) override {
        light_->countGlowPaint();
        const double glow = light_->paintedGlowRadius();
        QColor c = light_->glowColor();
        if (glow <= 0.0 || c.alpha() == 0) return;
        c.setAlpha(255);
        p->setRenderHint(QPainter::Antialiasing);
        const double r = std::min(light_->width(), light_->height()) / 2.0;
        ui::paintCircleShadow(*p, {width() / 2.0, height() / 2.0}, r, glow, c);
    }

private:
    BeatLight* light_;
};

// The filled circle over the glow.
class CircleSurface : public QQuickPaintedItem {
public:
    explicit CircleSurface(BeatLight* light) : QQuickPaintedItem(light), light_(light) { setAntialiasing(true); }
    void paint(QPainter* p) override {
        p->setRenderHint(QPainter::Antialiasing);
        const double r = std::min(light_->width(), light_->height()) / 2.0;
        p->setPen(Qt::NoPen);
        p->setBrush(light_->color());
        p->drawEllipse(QPointF(width() / 2.0, height() / 2.0), r, r);
    }

private:
    BeatLight* light_;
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
    circle_->update();
    emit colorChanged();
}

void BeatLight::setGlowColor(const QColor& v) {
    if (v == glowColor_) return;
    const bool repaint = v.rgb() != glowColor_.rgb() || (v.alpha() == 0) != (glowColor_.alpha() == 0);
    glowColor_ = v;
    if (repaint) glow_->update();
    fit();
    emit glowColorChanged();
}

void BeatLight::setGlowRadius(double v) {
    if (v == glowRadius_) return;
    glowRadius_ = v;
    if (paintedRadius_ <= 0.0 && clampGlow(v) > 0.0) {
        // Nothing to scale yet: paint at the widest glow and scale down.
        paintedRadius_ = kMaxGlow;
        glow_->update();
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
    glow_->update();
    circle_->update();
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
    glow_->update();
    fit();
}

} // namespace vellor::mixer
