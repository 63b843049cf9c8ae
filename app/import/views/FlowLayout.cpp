/*
 * Wraps child items into rows. Changes that affect the layout (a child's ideal size or visibility,
 * children added or removed, the spacing, the item's own width) only call polish(), so several of
 * them in one frame lead to one updatePolish(). That pass measures the visible children, lets
 * arrange() work out the positions, applies them and reports the resulting implicit size.
 */
#include "app/import/views/FlowLayout.h"

#include <algorithm>
#include <limits>

namespace vellor::importviews {

ArrangeResult arrange(std::optional<double> width, const std::vector<QSizeF>& sizes, double spacing) {
    const double available = width ? *width : std::numeric_limits<double>::infinity();
    ArrangeResult result;
    result.positions.reserve(sizes.size());
    double x = 0, y = 0, rowHeight = 0;
    for (const QSizeF& s : sizes) {
        // With 100 available, a spacing of 10 and widths 40, 50 and 30, the second child starts at
        // 50 and ends at exactly 100, so it stays. The third would run from 110 to 140 and starts
        // a new row at x = 0.
        if (x + s.width() > available && x > 0) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.emplace_back(x, y);
        rowHeight = std::max(rowHeight, s.height());
        x += s.width() + spacing;
    }
    // y is the top of the last row, so no spacing is added below it; with no children the height
    // is 0.
    result.size = QSizeF(available, y + rowHeight);
    return result;
}

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(double value) {
    if (spacing_ == value) return;
    spacing_ = value;
    emit spacingChanged();
    polish();
}

void FlowLayout::watch(QQuickItem* child) {
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemChildAddedChange) {
        watch(value.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // A child moved to another parent would otherwise go on asking this layout to polish.
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height plays no part in the wrapping, so a height that merely follows the implicit height
    // set by updatePolish() starts no new pass.
    if (newGeometry.width() != oldGeometry.width()) polish();
}

void FlowLayout::updatePolish() {
    std::vector<QQuickItem*> shown;
    std::vector<QSizeF> sizes;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible()) continue;
        shown.push_back(child);
        sizes.emplace_back(child->implicitWidth(), child->implicitHeight());
    }
    // The width the layout is given is the proposal; without one every
    // child stands in one row.
    const std::optional<double> proposal = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const ArrangeResult r = arrange(proposal, sizes, spacing_);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i]->setPosition(r.positions[i]);
        shown[i]->setSize(sizes[i]);
    }
    setImplicitHeight(r.size.height());
    double rowEnd = 0;
    // The right edge of the widest row. The width in r.size cannot serve here, as it is infinite
    // when no width was given.
    for (std::size_t i = 0; i < shown.size(); ++i) rowEnd = std::max(rowEnd, r.positions[i].x() + sizes[i].width());
    setImplicitWidth(rowEnd);
}

} // namespace vellor::importviews
