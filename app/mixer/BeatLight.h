#pragma once
// A strip's beat light: a small filled circle with a soft glow around it,
// drawn with gradients (no shader effects). The item is the circle's box;
// the glow spills over its edges. Scale and opacity are the item's own.
//     BeatLight { width: 7; height: 7; color: stripColor; glowColor: stripColor; glowRadius: 10 }
#include <QColor>
#include <QQuickItem>

class QQuickPaintedItem;

namespace vellor::mixer {

class BeatLight : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY glowColorChanged)
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius NOTIFY glowRadiusChanged)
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

signals:
    void colorChanged();
    void glowColorChanged();
    void glowRadiusChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void place();

    QQuickPaintedItem* surface_;
    QColor color_;
    QColor glowColor_ = Qt::transparent;
    double glowRadius_ = 0.0;
};

} // namespace vellor::mixer
