/*
 * Draws soft shadows and dial arcs on a caller's painter, keeping no state of its own. The shadow
 * functions restore the painter afterwards; the arc uses the pen the caller has set.
 */
#include "app/ui/PaintHelpers.h"

#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace vellor::ui {

void paintCircleShadow(QPainter& p, QPointF centre, double radius, double blur, const QColor& color) {
    if (blur <= 0 || radius <= 0) return;
    const double outer = radius + blur;
    QRadialGradient g(centre, outer);
    QColor clear = color;
    clear.setAlphaF(0);
    // Radius 22 and blur 4 give stops at 18/26 (full), 22/26 (half) and 1 (clear). The maximum
    // covers a blur larger than the radius.
    const double inner = std::max(0.0, (radius - blur) / outer);
    g.setColorAt(0.0, color);
    g.setColorAt(inner, color);
    QColor mid = color;
    mid.setAlphaF(color.alphaF() * 0.5f);
    g.setColorAt(radius / outer, mid);
    g.setColorAt(1.0, clear);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, outer, outer);
    p.restore();
}

void paintRoundedShadow(QPainter& p, const QRectF& rect, double cornerRadius, double blur, const QColor& color) {
    if (blur <= 0) return;
    // Concentric outlines, each a little fainter, approximate a blur.
    const int steps = std::max(2, int(std::ceil(blur * 2)));
    p.save();
    p.setPen(Qt::NoPen);
    // Outermost first; the overlaps add up towards the rectangle. Blur 4 gives 8 outlines, growing
    // by 4 down to 0.5.
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * i / steps;
        QColor c = color;
        c.setAlphaF(float(color.alphaF() * (1.0 - double(i) / (steps + 1)) * (2.0 / steps)));
        p.setBrush(c);
        p.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow), cornerRadius + grow, cornerRadius + grow);
    }
    p.restore();
}

void drawDialArc(QPainter& p, QPointF centre, double radius, double fromAngle, double toAngle) {
    if (toAngle - fromAngle <= 1e-9) return;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // QPainter counts sixteenths of a degree counter-clockwise from 3 o'clock.
    const int start = int(std::lround((90.0 - fromAngle) * 16.0));
    // Angles run clockwise from 12 o'clock, hence the negative span: 0 to 90 gives start 1440 and
    // span -1440.
    const int span = -int(std::lround((toAngle - fromAngle) * 16.0));
    p.drawArc(box, start, span);
}

} // namespace vellor::ui
