/*
 * Paints playback progress as a bar with a knob and passes mouse input on to drag_. Press and move
 * both go through dragTo, while release and a lost grab go through endDrag. Changes come back as
 * signals from drag_, which the constructor ties to this item's own signals and to repaints.
 */
#include "app/song/ScrubBar.h"

#include "app/state/AppState.h"
#include "app/ui/Palette.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vellor::song {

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
    // Anything that is not an AppState becomes null here, so setting a wrong object clears the
    // application. Comparing after the cast keeps appChanged quiet when null replaces null.
    auto* state = qobject_cast<AppState*>(app);
    if (state == drag_.app()) return;
    drag_.setApp(state);
    emit appChanged();
}

void ScrubBar::followProgress() {
    // painted_ is the value last drawn. It starts at -1, outside the range of progress, so even 0
    // counts as a change before the first paint.
    if (shownProgress() == painted_) return;
    emit shownProgressChanged();
    update();
}

void ScrubBar::dragTo(double x) { drag_.dragTo(x, width()); }

void ScrubBar::endDrag() { drag_.endDrag(); }

void ScrubBar::mousePressEvent(QMouseEvent* event) {
    dragTo(event->position().x());
    // Accepting the press makes this item the mouse grabber, which is what brings it the following
    // moves and the release.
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

// Another item, such as a surrounding Flickable, can take the grab, and then no release arrives;
// without this the drag would stay open.
void ScrubBar::mouseUngrabEvent() { endDrag(); }

void ScrubBar::paint(QPainter* painter) {
    using namespace ui;
    const double w = width(), h = height();
    const double p = shownProgress();
    painted_ = p;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);

    // Track.
    painter->setBrush(withAlpha(secondaryText(), 0.15));
    painter->drawRoundedRect(QRectF(0, 0, w, h), 2, 2);

    // Progress.
    const double filled = std::max(0.0, w * p);
    if (filled > 0) {
        // The gradient spans the filled part and not the track, so the end colour sits at the
        // current position: at width 200 and progress 0.25 it runs from 0 to 50.
        QLinearGradient g(0, 0, filled, 0);
        g.setColorAt(0, toColor(palette::systemGreen, 0.7));
        g.setColorAt(1, toColor(palette::systemTeal, 0.5));
        painter->setBrush(g);
        painter->drawRoundedRect(QRectF(0, 0, filled, h), 2, 2);
    }

    // Knob with a soft shadow.
    if (p > 0) {
        const double r = (scrubbing() ? kKnobScrubbing : kKnob) / 2;
        const QPointF c(w * p, h * 0.5);
        // Two translucent discs, 2 and 1 larger in radius than the knob, overlap so that the
        // shadow is darker near the edge. The white disc comes last to cover their middle.
        for (int i = 2; i >= 1; --i) {
            painter->setBrush(black(0.15));
            painter->drawEllipse(c, r + i, r + i);
        }
        painter->setBrush(Qt::white);
        painter->drawEllipse(c, r, r);
    }
}

} // namespace vellor::song
