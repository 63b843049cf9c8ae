/*
 * Paints a rotary dial with optional texts and turns vertical mouse drags into requests for a new
 * value. Setters store a property, then either recompute the implicit size or just repaint, and
 * signal only real changes. The mouse handlers work out the next position from the current value
 * and emit it, so the dial turns once the owner has called setValue. Painting and hit testing take
 * the dial's place from the same two geometry helpers, which keeps the clickable circle on top of
 * the drawn one.
 */
#include "app/ui/NeveKnob.h"

#include "app/ui/ControlMath.h"
#include "app/ui/PaintHelpers.h"
#include "app/ui/Palette.h"
#include "app/ui/TypeScale.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace vellor::ui {

namespace {
// Spacing and fonts are used by both relayout and paint; measuring with other values than those
// drawn would cut the texts off or leave gaps.
constexpr double kSpacing = 4.0;
constexpr double kTextSize = 8.0;
QFont captionFont() { return monoFont(kTextSize, kHeavy, 1.5); }
QFont valueFont() { return monoFont(kTextSize, QFont::Medium); }
} // namespace

NeveKnob::NeveKnob(QQuickItem* parent) : QQuickPaintedItem(parent), color_(toColor(palette::neveGold)) {
    setAntialiasing(true);
    // A QQuickItem accepts no mouse buttons by default; without this line the press handler would
    // not be called.
    setAcceptedMouseButtons(Qt::LeftButton);
    relayout();
}

void NeveKnob::setLabel(const QString& v) {
    if (v == label_) return;
    label_ = v;
    relayout();
    emit labelChanged();
}

// A value change needs only a repaint, since the implicit size does not depend on it. The early
// return also ends the round trip when the owner writes back an unchanged value.
void NeveKnob::setValue(double v) {
    if (v == value_) return;
    value_ = v;
    update();
    emit valueChanged();
}

void NeveKnob::setColor(const QColor& v) {
    if (v == color_) return;
    color_ = v;
    update();
    emit colorChanged();
}

void NeveKnob::setSize(double v) {
    // Clamping comes before the comparison, so asking for 3 and then 5 gives 8 both times and
    // signals at most once.
    v = std::max(8.0, v);
    if (v == size_) return;
    size_ = v;
    relayout();
    emit sizeChanged();
}

void NeveKnob::setBipolar(bool v) {
    if (v == bipolar_) return;
    bipolar_ = v;
    update();
    emit bipolarChanged();
}

void NeveKnob::setValueLabel(const QString& v) {
    if (v == valueLabel_) return;
    valueLabel_ = v;
    relayout();
    emit valueLabelChanged();
}

// The dial's square: room for the bezel, the hit circle (size + 10) and the
// body's shadow.
double NeveKnob::dialBox() const { return size_ + 14.0; }

// Centred across the actual width but pinned to the top: at size 44 the box is 58, so the centre
// lies at y = 29. Extra item height stays below the texts.
QPointF NeveKnob::dialCentre() const { return {width() / 2.0, dialBox() / 2.0}; }

// Must add up the same parts that paint stacks. At size 44 with both texts empty the result is 58
// x 58; each text adds a spacing and a line, and may widen the item. Rounding up avoids clipping a
// fraction of a point.
void NeveKnob::relayout() {
    const QFontMetricsF cm(captionFont());
    const QFontMetricsF vm(valueFont());
    double w = std::max(dialBox(), cm.horizontalAdvance(label_) + 2.0);
    // A knob without a caption keeps no line for it.
    double h = dialBox() + (label_.isEmpty() ? 0.0 : kSpacing + cm.height());
    if (!valueLabel_.isEmpty()) {
        w = std::max(w, vm.horizontalAdvance(valueLabel_) + 2.0);
        h += kSpacing + vm.height();
    }
    setImplicitSize(std::ceil(w), std::ceil(h));
    update();
}

// The guard lets release and ungrab both call this for one drag while draggingChanged is emitted
// once.
void NeveKnob::setDragging(bool on) {
    if (on == dragging_) return;
    dragging_ = on;
    update();
    emit draggingChanged();
}

void NeveKnob::mousePressEvent(QMouseEvent* event) {
    // Only the dial takes the press: a circle of diameter size + 10.
    const QPointF d = event->position() - dialCentre();
    // Size 44 gives a radius of 27, inside the 29 of the half box. Ignoring a press outside it
    // passes the event on to items underneath.
    const double r = (size_ + 10.0) / 2.0;
    if (d.x() * d.x() + d.y() * d.y() > r * r) {
        event->ignore();
        return;
    }
    setKeepMouseGrab(true); // a surrounding scroll view must not steal the drag
    setDragging(true);
    // Stored before the first move, which would otherwise be measured from the end of an earlier
    // drag. Passing the same position twice makes the press a step without travel.
    lastDragY_ = event->position().y();
    emit moved(knobDragStep(value_, lastDragY_, lastDragY_));
    event->accept();
}

void NeveKnob::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const double y = event->position().y();
    // Starts from value_ as the owner last set it. If the owner does not write requests back, they
    // do not add up: each move is again a small step from the same value.
    const double next = knobDragStep(value_, lastDragY_, y);
    lastDragY_ = y;
    emit moved(next);
    event->accept();
}

void NeveKnob::mouseReleaseEvent(QMouseEvent* event) {
    setKeepMouseGrab(false);
    setDragging(false);
    event->accept();
}

// The grab can be taken away without a release arriving here; this override ends the drag then, so
// the knob does not stay in its dragging look.
void NeveKnob::mouseUngrabEvent() {
    setKeepMouseGrab(false);
    setDragging(false);
}

void NeveKnob::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    const QPointF c = dialCentre();
    const double s = size_;
    const double half = kKnobTravelDegrees / 2.0;

    // 1. Bezel ring: a 2-point line inside a circle of diameter size + 6.
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(black(0.6), 2.0));
    // The pen straddles its path, so the radius is reduced by half the line width: at size 44 the
    // path runs at 24 and the ink covers 23 to 25.
    p->drawEllipse(c, (s + 6.0) / 2.0 - 1.0, (s + 6.0) / 2.0 - 1.0);

    // 2. Track over the whole travel, 3. value arc, on a circle of size + 2.
    const double arcRadius = (s + 2.0) / 2.0;
    p->setPen(QPen(black(0.5), 3.0, Qt::SolidLine, Qt::RoundCap));
    drawDialArc(*p, c, arcRadius, -half, half);
    const KnobArc arc = knobValueArc(value_, bipolar_);
    if (!arc.empty()) {
        p->setPen(QPen(withAlpha(color_, dragging_ ? 1.0 : 0.8), 3.0, Qt::SolidLine, Qt::RoundCap));
        drawDialArc(*p, c, arcRadius, arc.startAngle, arc.endAngle);
    }

    // 4. Body with its shadow, lit from the upper left.
    const double r = s / 2.0;
    paintCircleShadow(*p, c + QPointF(0, 3), r, 4.0, black(0.6));
    const QRectF body(c.x() - r, c.y() - r, s, s);
    const QPointF light(body.left() + 0.38 * s, body.top() + 0.35 * s);
    const double gradientRadius = 0.55 * s;
    QRadialGradient g(light, gradientRadius);
    // Keeps a flat spot of 2 points around the light before the fade starts. At size 44 the
    // gradient radius is 24.2 and the stop sits at about 0.083; the minimum keeps the stop within
    // the 0 to 1 that QGradient accepts.
    g.setColorAt(std::min(1.0, 2.0 / gradientRadius), toColor(palette::neveKnob, dragging_ ? 1.0 : 0.95));
    g.setColorAt(1.0, toColor(palette::neveKnobDark));
    p->setPen(Qt::NoPen);
    p->setBrush(g);
    p->drawEllipse(body);

    // 5. Pointer, rotated to the end of the value arc.
    p->save();
    p->translate(c);
    p->rotate(knobAngle(value_));
    const double len = 0.32 * s;
    p->setBrush(black(0.85));
    // Drawn pointing straight up from the origin; the rotation does the rest. At size 44 it spans
    // y from about -15.8 to -1.8. The restore afterwards is needed because the cap and texts use
    // item coordinates.
    p->drawRect(QRectF(-1.0, -0.2 * s - len / 2.0, 2.0, len));
    p->restore();

    // 6. Centre cap.
    p->setBrush(black(0.4));
    p->drawEllipse(c, 2.5, 2.5);

    // Caption and value text.
    double y = dialBox();
    // y moves down only past a caption that is drawn, so without one the value text takes its
    // place, as relayout assumes.
    if (!label_.isEmpty()) {
        const QFont cf = captionFont();
        const QFontMetricsF cm(cf);
        p->setFont(cf);
        p->setPen(toColor(palette::neveCream, 0.7));
        p->drawText(QRectF(0, y + kSpacing, width(), cm.height()), Qt::AlignHCenter | Qt::AlignVCenter, label_);
        y += kSpacing + cm.height();
    }
    if (!valueLabel_.isEmpty()) {
        y += kSpacing;
        const QFont vf = valueFont();
        p->setFont(vf);
        p->setPen(withAlpha(color_, 0.9));
        p->drawText(QRectF(0, y, width(), QFontMetricsF(vf).height()), Qt::AlignHCenter | Qt::AlignVCenter,
                    valueLabel_);
    }
}

} // namespace vellor::ui
