#include "app/mixer/BeatLight.h"

#include "app/ui/PaintHelpers.h"

#include <QPainter>
#include <QQuickPaintedItem>

#include <algorithm>

namespace vellor::mixer {

namespace {

// The painted surface is a child that extends the circle's box by the
// widest glow on every side, so the glow is never clipped.
class LightSurface : public QQuickPaintedItem {
public:
    explicit LightSurface(BeatLight* light) : QQuickPaintedItem(light), light_(light) { setAntialiasing(true); }
    void paint(QPainter* p) override {
        p->setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        const double r = std::min(light_->width(), light_->height()) / 2.0;
        const double glow = std::clamp(light_->glowRadius(), 0.0, BeatLight::kMaxGlow);
        if (glow > 0.0 && light_->glowColor().alpha() > 0) ui::paintCircleShadow(*p, centre, r, glow, light_->glowColor());
        p->setPen(Qt::NoPen);
        p->setBrush(light_->color());
        p->drawEllipse(centre, r, r);
    }

private:
    BeatLight* light_;
};

} // namespace

BeatLight::BeatLight(QQuickItem* parent) : QQuickItem(parent), surface_(new LightSurface(this)) {
    setImplicitSize(7, 7);
    place();
}

void BeatLight::setColor(const QColor& v) {
    if (v == color_) return;
    color_ = v;
    place();
    emit colorChanged();
}

void BeatLight::setGlowColor(const QColor& v) {
    if (v == glowColor_) return;
    glowColor_ = v;
    place();
    emit glowColorChanged();
}

void BeatLight::setGlowRadius(double v) {
    if (v == glowRadius_) return;
    glowRadius_ = v;
    place();
    emit glowRadiusChanged();
}

void BeatLight::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    place();
}

void BeatLight::place() {
    surface_->setPosition({-kMaxGlow, -kMaxGlow});
    surface_->setSize({width() + 2 * kMaxGlow, height() + 2 * kMaxGlow});
    surface_->update();
}

} // namespace vellor::mixer
