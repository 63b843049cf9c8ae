/*
 * Paints two click toggles, a sliding switch and a section title with a badge, which request a
 * change instead of making it. A press inside the hot rectangle followed by a release inside it
 * emits toggled with the opposite state; the look changes when the owner calls the setter. Each
 * class takes its hot rectangle from one function used by both painting and hit testing. The
 * switch also runs an animation that feeds the thumb position into paint.
 */
#include "app/ui/NeveSwitch.h"

#include "app/ui/ControlMath.h"
#include "app/ui/PaintHelpers.h"
#include "app/ui/Palette.h"
#include "app/ui/TypeScale.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vellor::ui {

namespace {
// The sizes fit together: the thumb's radius of 5 plus a travel of 7 reaches 12 of the slot's half
// width of 14, and its height of 10 sits in 14, so a margin of 2 remains at the ends, above and
// below. The glow margin makes the face 36 x 22.
constexpr double kSlotW = 28.0, kSlotH = 14.0, kGlow = 4.0, kThumb = 10.0, kTravel = 7.0, kSpacing = 4.0;
QFont switchCaptionFont() { return monoFont(7.0, kHeavy, 1.0); }
QFont headerTitleFont() { return monoFont(9.0, kHeavy, 2.5); }
QFont badgeFont() { return monoFont(8.0, kHeavy); }
constexpr double kRowSpacing = 8.0, kTitlePad = 8.0, kBadgePadX = 6.0, kBadgePadY = 3.0;
} // namespace

// ---- NeveSwitch -------------------------------------------------------------

NeveSwitch::NeveSwitch(QQuickItem* parent) : QQuickPaintedItem(parent), litColor_(toColor(palette::neveGreen)) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    thumb_.setDuration(120);
    thumb_.setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step stores the offset that paint reads and asks for a repaint; the animation
    // itself draws nothing.
    connect(&thumb_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        thumbOffset_ = v.toDouble();
        update();
    });
    relayout();
}

void NeveSwitch::setLabel(const QString& v) {
    if (v == label_) return;
    label_ = v;
    relayout();
    emit labelChanged();
}

void NeveSwitch::setIsOn(bool v) {
    if (v == isOn_) return;
    isOn_ = v;
    const double target = isOn_ ? kTravel : -kTravel;
    // Stopped first so that an earlier slide cannot go on writing thumbOffset_ after the new
    // target is set.
    thumb_.stop();
    // Slides only when the item is complete and visible in a window. While QML is still creating
    // it, the initial isOn places the thumb directly, so a screen does not open with its switches
    // moving.
    if (isComponentComplete() && window() && isVisible()) {
        // Starts from where the thumb is now, not from the opposite end: switching off at offset 2
        // slides from 2 to -7 without a jump.
        thumb_.setStartValue(thumbOffset_);
        thumb_.setEndValue(target);
        thumb_.start();
    } else {
        thumbOffset_ = target;
    }
    // Needed in both branches, because the slot and caption colours follow isOn_ at once while the
    // thumb may still be moving.
    update();
    emit isOnChanged();
}

void NeveSwitch::setLitColor(const QColor& v) {
    if (v == litColor_) return;
    litColor_ = v;
    update();
    emit litColorChanged();
}

// Centred across the actual width and pinned to the top: an item 60 wide has its face at x = 12, y
// = 0. The caption below is not part of it.
QRectF NeveSwitch::faceRect() const {
    const double w = kSlotW + 2 * kGlow, h = kSlotH + 2 * kGlow;
    return {(width() - w) / 2.0, 0.0, w, h};
}

void NeveSwitch::relayout() {
    const QFontMetricsF fm(switchCaptionFont());
    const double w = std::max(kSlotW + 2 * kGlow, fm.horizontalAdvance(label_) + 2.0);
    // The caption's line is counted even when the label is empty, so switches with and without a
    // caption have the same implicit height.
    setImplicitSize(std::ceil(w), std::ceil(kSlotH + 2 * kGlow + kSpacing + fm.height()));
    update();
}

void NeveSwitch::mousePressEvent(QMouseEvent* event) {
    pressed_ = faceRect().contains(event->position());
    // An unaccepted press goes on to the items underneath, and its release is not delivered here.
    event->setAccepted(pressed_);
}

void NeveSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // Both ends of the click must lie on the face, so dragging off before letting go cancels it.
    if (pressed_ && faceRect().contains(event->position())) emit toggled(!isOn_);
    pressed_ = false;
    event->accept();
}

void NeveSwitch::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    const QRectF slot = face.adjusted(kGlow, kGlow, -kGlow, -kGlow);
    // Painted before the slot, which covers its middle. The blur equals the margin around the
    // slot, so the halo ends at the face's edge and is not cut off at the top of the item.
    if (isOn_) paintRoundedShadow(*p, slot, 3.0, kGlow, withAlpha(litColor_, 0.5));
    p->setPen(Qt::NoPen);
    p->setBrush(isOn_ ? litColor_ : black(0.6));
    p->drawRoundedRect(slot, 3.0, 3.0);

    // Placed by the animated offset, not by isOn_, so the thumb may trail the slot's colour for a
    // moment.
    const QPointF thumbCentre = slot.center() + QPointF(thumbOffset_, 0);
    p->setBrush(toColor(palette::neveKnob));
    p->drawEllipse(thumbCentre, kThumb / 2.0, kThumb / 2.0);

    const QFont f = switchCaptionFont();
    p->setFont(f);
    p->setPen(isOn_ ? withAlpha(litColor_, 0.9) : toColor(palette::neveCream, 0.4));
    p->drawText(QRectF(0, face.bottom() + kSpacing, width(), QFontMetricsF(f).height()),
                Qt::AlignHCenter | Qt::AlignVCenter, label_);
}

// ---- NeveSectionHeader ------------------------------------------------------

NeveSectionHeader::NeveSectionHeader(QQuickItem* parent)
    : QQuickPaintedItem(parent), color_(toColor(palette::neveGold)) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    relayout();
}

void NeveSectionHeader::setTitle(const QString& v) {
    if (v == title_) return;
    title_ = v;
    relayout();
    emit titleChanged();
}

void NeveSectionHeader::setIsEnabled(bool v) {
    if (v == isEnabled_) return;
    isEnabled_ = v;
    relayout();
    emit isEnabledChanged();
}

void NeveSectionHeader::setColor(const QColor& v) {
    if (v == color_) return;
    color_ = v;
    update();
    emit colorChanged();
}

// Right-aligned and vertically centred in the actual item size. The width follows the text
// currently shown, so the clickable area changes with the state.
QRectF NeveSectionHeader::badgeRect() const {
    const QFontMetricsF fm(badgeFont());
    const double w = fm.horizontalAdvance(sectionBadgeText(isEnabled_)) + 2 * kBadgePadX;
    const double h = fm.height() + 2 * kBadgePadY;
    return {width() - w, (height() - h) / 2.0, w, h};
}

void NeveSectionHeader::relayout() {
    const QFontMetricsF tm(headerTitleFont());
    const QFontMetricsF bm(badgeFont());
    // Measured with a fixed text instead of the current one, so the implicit width does not change
    // when the header is toggled.
    const double badgeW = bm.horizontalAdvance(QStringLiteral("OUT")) + 2 * kBadgePadX;
    // Reserves 12 for each rule, the padded title, the badge and the three gaps between these four
    // parts. At this width, with the same badge text shown, paint arrives at rules of 12 again.
    const double w = 2 * 12.0 + tm.horizontalAdvance(title_) + 2 * kTitlePad + badgeW + 3 * kRowSpacing;
    const double h = std::max(tm.height(), bm.height() + 2 * kBadgePadY);
    setImplicitSize(std::ceil(w), std::ceil(h));
    update();
}

void NeveSectionHeader::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    // The base class must see the change too, as it does its own handling of the new size. The
    // repaint is needed because rules, title and badge are placed from the actual width and
    // height.
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    update();
}

void NeveSectionHeader::mousePressEvent(QMouseEvent* event) {
    pressed_ = badgeRect().contains(event->position());
    event->setAccepted(pressed_);
}

void NeveSectionHeader::mouseReleaseEvent(QMouseEvent* event) {
    // As with the switch, leaving the badge before the release cancels the click.
    if (pressed_ && badgeRect().contains(event->position())) emit toggled(!isEnabled_);
    pressed_ = false;
    event->accept();
}

void NeveSectionHeader::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF badge = badgeRect();
    const QFont tf = headerTitleFont();
    const QFontMetricsF tm(tf);
    const double titleW = tm.horizontalAdvance(title_) + 2 * kTitlePad;
    // Rules share the free width equally on both sides of the title.
    const double free = std::max(0.0, badge.left() - titleW - 3 * kRowSpacing);
    // With a width of 300, a badge of 30 and a padded title of 80, the free width is 270 - 80 - 24
    // = 166 and each rule is 83. The title starts at 91, the second rule runs from 179 to 262, and
    // the badge begins at 270. In an item too narrow for this both rules shrink to nothing.
    const double rule = free / 2.0;
    const double midY = height() / 2.0;

    p->setPen(Qt::NoPen);
    p->setBrush(withAlpha(color_, 0.4));
    p->drawRect(QRectF(0, midY - 0.5, rule, 1.0));
    const double titleX = rule + kRowSpacing;
    p->drawRect(QRectF(titleX + titleW + kRowSpacing, midY - 0.5, rule, 1.0));

    p->setFont(tf);
    p->setPen(color_);
    p->drawText(QRectF(titleX, 0, titleW, height()), Qt::AlignCenter, title_);

    p->setPen(Qt::NoPen);
    // Enabled shows dark text on the full colour; disabled shows a dimmed text of that colour on a
    // dark badge.
    p->setBrush(isEnabled_ ? color_ : black(0.5));
    p->drawRoundedRect(badge, 2.0, 2.0);
    p->setFont(badgeFont());
    p->setPen(isEnabled_ ? QColor(Qt::black) : withAlpha(color_, 0.5));
    p->drawText(badge, Qt::AlignCenter, sectionBadgeText(isEnabled_));
}

} // namespace vellor::ui
