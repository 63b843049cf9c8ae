#pragma once
// A strip's beat light: a small filled circle with a soft glow around it,
// drawn with gradients (no shader effects). The item is the circle's box;
// the glow spills over its edges. Scale and opacity are the item's own.
//     BeatLight { width: 7; height: 7; color: stripColor; glowColor: stripColor; glowRadius: 10 }
//
// Pulses stay cheap: the glow is an image of its own, painted once for its
// colour and a radius, and a glow that fades or widens (glowColor's alpha,
// glowOpacity, glowRadius eased by an animation) only changes that image's
// opacity and scale, which the scene graph applies without painting. Once
// the radius rests for a moment the glow is painted again at that radius,
// so a light at rest looks exactly as drawn.
#include <QColor>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace vellor::mixer {

class BeatLightSurface;

class BeatLight : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY glowColorChanged)
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius NOTIFY glowRadiusChanged)
    // Strength of the glow, 0..1, on top of glowColor's alpha.
    Q_PROPERTY(double glowOpacity READ glowOpacity WRITE setGlowOpacity NOTIFY glowOpacityChanged)
public:
    // The widest glow the item draws around its circle.
    static constexpr double kMaxGlow = 12.0;

    explicit BeatLight(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& v);
    QColor glowColor() const { return glowColor_; }
    void setGlowColor(const QColor& v);
    double glowRadius() const { return glowRadius_; }
    void setGlowRadius(double v);
    double glowOpacity() const { return glowOpacity_; }
    void setGlowOpacity(double v);

    // The radius the glow's image is painted at now (the glow shown is that
    // image scaled to glowRadius).
    double paintedGlowRadius() const { return paintedRadius_; }
    // How many times the glow's image has been painted.
    int glowPaints() const { return glowPaints_; }
    void countGlowPaint() { ++glowPaints_; }

signals:
    void colorChanged();
    void glowColorChanged();
    void glowRadiusChanged();
    void glowOpacityChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void place();
    void fit();
    void repaintGlow();

    BeatLightSurface* glow_;
    BeatLightSurface* circle_;
    QTimer settle_;
    QColor color_;
    QColor glowColor_ = Qt::transparent;
    double glowRadius_ = 0.0;
    double glowOpacity_ = 1.0;
    double paintedRadius_ = 0.0;
    int glowPaints_ = 0;
};

} // namespace vellor::mixer
