/*
 * Paints a line of text as a glow of stacked outlines with the filled glyphs on top. Changes to
 * text, font or glow radius go through relayout(), which measures the text and sets the implicit
 * size, while colour changes only request a repaint. paint() measures again, as it centres by the
 * unrounded width.
 */
#include "app/ui/GlowText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vellor::ui {

namespace {
// Outline passes of the glow: more passes, a smoother fall-off.
constexpr int kGlowSteps = 10;
} // namespace

GlowText::GlowText(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    relayout();
}

void GlowText::setText(const QString& v) {
    if (v == text_) return;
    text_ = v;
    relayout();
    emit textChanged();
}

void GlowText::setFont(const QFont& v) {
    if (v == font_) return;
    font_ = v;
    relayout();
    emit fontChanged();
}

void GlowText::setColor(const QColor& v) {
    if (v == color_) return;
    color_ = v;
    update();
    emit colorChanged();
}

void GlowText::setGlowColor(const QColor& v) {
    if (v == glowColor_) return;
    glowColor_ = v;
    update();
    emit glowColorChanged();
}

void GlowText::setGlowRadius(double v) {
    // Negative and non-finite radii become 0; a stored NaN would never compare equal and would
    // spoil the implicit size.
    v = std::isfinite(v) ? std::max(v, 0.0) : 0.0;
    if (v == glowRadius_) return;
    glowRadius_ = v;
    relayout();
    emit glowRadiusChanged();
}

void GlowText::relayout() {
    const QFontMetricsF m(font_);
    textWidth_ = std::ceil(m.horizontalAdvance(text_));
    textHeight_ = std::ceil(m.height());
    setImplicitSize(textWidth_ + 2 * glowRadius_, textHeight_ + 2 * glowRadius_);
    emit layoutChanged();
    update();
}

void GlowText::paint(QPainter* p) {
    if (text_.isEmpty()) return;
    p->setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF m(font_);
    // Centred in the item, whatever size the layout gave it.
    const double w = m.horizontalAdvance(text_);
    // addText() takes the baseline, hence the ascent added to the top of the centred line.
    const QPointF origin((width() - w) / 2.0, (height() - m.height()) / 2.0 + m.ascent());
    QPainterPath path;
    path.addText(origin, font_, text_);

    if (glowRadius_ > 0 && glowColor_.alpha() > 0) {
        // Widest and faintest first; each pass adds a little towards the letters.
        for (int i = kGlowSteps; i >= 1; --i) {
            // A stroke straddles the outline, so half its width lies outside: radius 20 reaches 20
            // at step 10 and 2 at step 1.
            const double width = 2.0 * glowRadius_ * double(i) / kGlowSteps;
            QColor c = glowColor_;
            // The factor per pass rises from 0.022 at step 10 to 0.22 at step 1, and overlapping
            // passes add up near the letters.
            c.setAlphaF(float(glowColor_.alphaF() * 0.22 * (1.0 - double(i - 1) / kGlowSteps)));
            QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p->strokePath(path, pen);
        }
    }
    // Filled last, to cover the strokes' inner halves.
    p->fillPath(path, color_);
}

} // namespace vellor::ui
