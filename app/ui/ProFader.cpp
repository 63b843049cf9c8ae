/*
 * Draws a vertical fader and turns mouse positions into requested values. A press or move goes
 * through track(), which emits moved() but leaves value_ alone, so the thumb moves only once the
 * owner calls setValue(). A drag ends by release, by loss of the mouse grab or by locking. Pointer
 * and painting both offset by kMargin and so share one scale.
 */
#include "app/ui/ProFader.h"

#include "app/ui/ControlMath.h"
#include "app/ui/PaintHelpers.h"
#include "app/ui/Palette.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace vellor::ui {

ProFader::ProFader(QQuickItem* parent) : QQuickPaintedItem(parent), color_(white(0.9)) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setImplicitSize(kWidth, trackHeight_ + 2 * kMargin);
}

void ProFader::setValue(double v) {
    // Writing back an unchanged value causes neither a repaint nor a signal. The value is stored
    // as given, even outside 0 to 1; paint() clamps its own copy.
    if (v == value_) return;
    value_ = v;
    update();
    emit valueChanged();
}

void ProFader::setColor(const QColor& v) {
    if (v == color_) return;
    color_ = v;
    update();
    emit colorChanged();
}

void ProFader::setTrackHeight(double v) {
    // The emitted value divides by this height, so it must not reach zero. NaN becomes 1 as well,
    // since std::max returns its first argument when the comparison fails.
    v = std::max(1.0, v);
    if (v == trackHeight_) return;
    trackHeight_ = v;
    setImplicitSize(kWidth, trackHeight_ + 2 * kMargin);
    update();
    emit trackHeightChanged();
}

void ProFader::setIsLocked(bool v) {
    if (v == isLocked_) return;
    isLocked_ = v;
    if (isLocked_) {
        // Ends the drag before giving up the grab, so that mouseUngrabEvent() finds dragging_
        // already false and draggingChanged is emitted once.
        setDragging(false);
        ungrabMouse();
    }
    setAcceptedMouseButtons(isLocked_ ? Qt::NoButton : Qt::LeftButton);
    emit isLockedChanged();
}

void ProFader::setDragging(bool on) {
    if (on == dragging_) return;
    dragging_ = on;
    update();
    emit draggingChanged();
}

void ProFader::track(double itemY) {
    setDragging(true);
    // With a track of 180 points, a pointer at 51 lies 51 - 6 = 45 below the track's top and gives
    // 1 - 45/180 = 0.75.
    emit moved(faderValueAt(itemY - kMargin, trackHeight_));
}

void ProFader::mousePressEvent(QMouseEvent* event) {
    if (isLocked_) {
        event->ignore();
        return;
    }
    // Stops a parent such as a Flickable from taking the grab over in mid-drag.
    setKeepMouseGrab(true);
    track(event->position().y());
    event->accept();
}

void ProFader::mouseMoveEvent(QMouseEvent* event) {
    if (isLocked_ || !dragging_) return;
    track(event->position().y());
    event->accept();
}

void ProFader::mouseReleaseEvent(QMouseEvent* event) {
    setKeepMouseGrab(false);
    setDragging(false);
    event->accept();
}

void ProFader::mouseUngrabEvent() {
    // A grab taken away may bring no release event, so the same clean-up is done here.
    setKeepMouseGrab(false);
    setDragging(false);
}

void ProFader::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    const double h = trackHeight_;
    const double cx = width() / 2.0;
    const double top = kMargin;
    const double v = clampUnit(value_);
    p->setPen(Qt::NoPen);

    // 1. Track.
    p->setBrush(toColor(palette::meterBg));
    p->drawRoundedRect(QRectF(cx - 3.0, top, 6.0, h), 2.0, 2.0);

    // 2. Scale marks at 0, 20 ... 100 %; the bottom one brighter.
    for (int i = 0; i <= 5; ++i) {
        // Counts upward from the foot: on a 180 point track the marks lie 36 points apart, with i
        // = 0 at the bottom.
        const double y = top + h * (1.0 - i / 5.0);
        p->setBrush(white(i == 0 ? 0.15 : 0.06));
        p->drawRect(QRectF(cx - 8.0, y - 0.5, 16.0, 1.0));
    }

    // 3. Lit column from the bottom edge.
    const double litH = v * h;
    if (litH > 0.0) {
        QLinearGradient g(0, top + h, 0, top + h - litH);
        g.setColorAt(0.0, withAlpha(color_, 0.5));
        g.setColorAt(1.0, withAlpha(color_, 0.15));
        p->setBrush(g);
        p->drawRoundedRect(QRectF(cx - 3.0, top + h - litH, 6.0, litH), std::min(2.0, litH / 2), 2.0);
    }

    // 4. Thumb with its shadow and centre line.
    const double ty = top + faderThumbCentre(v, h);
    const QRectF thumb(cx - 12.0, ty - 4.0, 24.0, 8.0);
    paintRoundedShadow(*p, thumb.translated(0, 1), 2.0, 2.0, black(0.5));
    QLinearGradient tg(0, thumb.top(), 0, thumb.bottom());
    const double hi = dragging_ ? 0.95 : 0.85, lo = dragging_ ? 0.75 : 0.65;
    tg.setColorAt(0.0, QColor::fromRgbF(float(hi), float(hi), float(hi)));
    tg.setColorAt(1.0, QColor::fromRgbF(float(lo), float(lo), float(lo)));
    p->setBrush(tg);
    p->drawRoundedRect(thumb, 2.0, 2.0);
    p->setBrush(black(0.3));
    p->drawRect(QRectF(cx - 6.0, ty - 0.5, 12.0, 1.0));
}

} // namespace vellor::ui
