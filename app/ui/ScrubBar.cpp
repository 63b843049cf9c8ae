#include "app/ui/ScrubBar.h"

#include "app/state/AppState.h"
#include "app/ui/Palette.h"

#include <QLinearGradient>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vellor::ui {

ScrubBar::ScrubBar(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
    connect(&drag_, &ScrubDrag::scrubbingChanged, this, [this] {
        emit scrubbingChanged();
        update(); // the knob's size
    });
    connect(&drag_, &ScrubDrag::shownProgressChanged, this, &ScrubBar::followProgress);
}

QObject* ScrubBar::appObject() const { return drag_.app(); }

void ScrubBar::setApp(QObject* app) {
    auto* state = qobject_cast<AppState*>(app);
    if (state == drag_.app()) return;
    drag_.setApp(state);
    emit appChanged();
}

int ScrubBar::progressPixel() const {
    const double p = shownProgress();
    return p > 0 ? static_cast<int>(std::lround(std::clamp(p, 0.0, 1.0) * width())) : kNoKnob;
}

void ScrubBar::followProgress() {
    emit shownProgressChanged();
    // Playback moves the bar a fraction of a pixel per tick: it repaints
    // when the end of the progress moves a whole pixel, and only around the
    // old and the new end (the knob with its shadow).
    const int px = progressPixel();
    if (px == paintedPixel_) return;
    if (paintedPixel_ == kNothingPainted) {
        update();
        return;
    }
    const int margin = static_cast<int>(std::ceil(kKnobScrubbing / 2)) + 3;
    const int from = std::min(std::max(px, 0), std::max(paintedPixel_, 0)) - margin;
    const int to = std::max(px, paintedPixel_) + margin;
    update(QRect(from, 0, to - from, static_cast<int>(std::ceil(height()))));
}

void ScrubBar::dragTo(double x) { drag_.dragTo(x, width()); }

void ScrubBar::endDrag() { drag_.endDrag(); }

void ScrubBar::mousePressEvent(QMouseEvent* event) {
    forceActiveFocus(Qt::MouseFocusReason);
    dragTo(event->position().x());
    event->accept();
}

void ScrubBar::mouseMoveEvent(QMouseEvent* event) {
    dragTo(event->position().x());
    event->accept();
}

void ScrubBar::mouseReleaseEvent(QMouseEvent* event) {
    endDrag();
    event->accept();
}

// The pointer taken away before its release (a released drag has ended
// already): a cancel.
void ScrubBar::mouseUngrabEvent() { drag_.cancelDrag(); }

void ScrubBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && drag_.scrubbing()) {
        drag_.cancelDrag();
        ungrabMouse();
        event->accept();
        return;
    }
    event->ignore();
}

void ScrubBar::paint(QPainter* painter) {
    using namespace ui;
    const double w = width(), h = height();
    const int px = progressPixel();
    paintedPixel_ = px;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);

    // Track.
    painter->setBrush(withAlpha(secondaryText(), 0.15));
    painter->drawRoundedRect(QRectF(0, 0, w, h), 2, 2);

    // Progress, in whole pixels; its gradient spans the whole track, so a
    // repaint of a part of the bar matches the rest.
    const double filled = std::max(0, px);
    if (filled > 0) {
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, toColor(palette::systemGreen, 0.7));
        g.setColorAt(1, toColor(palette::systemTeal, 0.5));
        painter->setBrush(g);
        painter->drawRoundedRect(QRectF(0, 0, filled, h), 2, 2);
    }

    // Knob with a soft shadow.
    if (px != kNoKnob) {
        const double r = (scrubbing() ? kKnobScrubbing : kKnob) / 2;
        const QPointF c(px, h * 0.5);
        for (int i = 2; i >= 1; --i) {
            painter->setBrush(black(0.15));
            painter->drawEllipse(c, r + i, r + i);
        }
        painter->setBrush(Qt::white);
        painter->drawEllipse(c, r, r);
    }
}

} // namespace vellor::ui
