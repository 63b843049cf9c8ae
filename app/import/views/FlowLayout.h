#pragma once
// A row-wrapping layout: children placed left to right at their ideal sizes,
// a new row begun whenever the next child would end beyond the available
// width, as words wrap in a paragraph. `spacing` is both the gap between
// neighbours of a row and the gap between rows.
//
// arrange() is the whole rule, a pure function; FlowLayout is the item that
// places its visible children with it (the review step's instrument chips).
//     FlowLayout { width: parent.width; spacing: 6; Repeater { ... } }
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace vellor::importviews {

struct ArrangeResult {
    std::vector<QPointF> positions; // top-left corner of each child, in child order
    QSizeF size;                    // the available width by the height of the rows
};

// Places children of the given ideal sizes. No width (std::nullopt) means an
// unbounded one: every child in one row and an infinite reported width.
// - A child moves to a new row only when it would end beyond the width, and
//   never when it is the first of its row (a too-wide child stands alone).
// - Children of a row share its top edge; rows are as high as their tallest.
ArrangeResult arrange(std::optional<double> width, const std::vector<QSizeF>& sizes, double spacing);

class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    explicit FlowLayout(QQuickItem* parent = nullptr);

    double spacing() const { return spacing_; }
    void setSpacing(double value);

signals:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    void watch(QQuickItem* child);

    double spacing_ = 0;
};

} // namespace vellor::importviews
