/*
 * Shows a level as a row of lit segments. Both setters end in recompute(), which repaints only
 * when the lit count changes. paint() derives the scaled level again instead of reading litCount_,
 * so the two must keep the same mapping.
 */
#include "app/ui/SegmentMeter.h"

#include "app/ui/ControlMath.h"
#include "app/ui/Palette.h"

#include <QPainter>

namespace vellor::ui {

SegmentMeter::SegmentMeter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(120, 5);
}

void SegmentMeter::setLevel(double v) {
    if (v == level_) return;
    level_ = v;
    recompute();
    // Follows every new level, even one that changes no segment; a litCountChanged comes before
    // it.
    emit levelChanged();
}

void SegmentMeter::setFader(double v) {
    if (v == fader_) return;
    fader_ = v;
    recompute();
    emit faderChanged();
}

void SegmentMeter::recompute() {
    // What it draws is how many segments are lit: a level that moves within
    // one segment repaints nothing.
    const int lit = meterLitCount(meterLevel(fader_, static_cast<float>(level_)));
    if (lit == litCount_) return;
    litCount_ = lit;
    update();
    emit litCountChanged();
}

QRectF SegmentMeter::segmentRect(int i) const {
    constexpr double gap = 1.0;
    // At a width of 120, sixteen segments and fifteen gaps give (120 - 15) / 16 = 6.5625 each; the
    // last starts at 113.4375 and ends at 120.
    const double w = (width() - gap * (kMeterSegments - 1)) / kMeterSegments;
    return {i * (w + gap), 0.0, w, height()};
}

void SegmentMeter::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    const float level = meterLevel(fader_, static_cast<float>(level_));
    for (int i = 0; i < kMeterSegments; ++i) {
        const float t = meterThreshold(i);
        p->setBrush(meterSegmentLit(i, level) ? toColor(vuSegmentColor(t)) : white(0.04));
        p->drawRoundedRect(segmentRect(i), 1.0, 1.0);
    }
}

} // namespace vellor::ui
