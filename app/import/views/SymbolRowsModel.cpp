/*
 * Serves the stored rows to views by role, and takes in new ones by comparing keys place by place,
 * so that views hear of no more change than they must.
 */
#include "app/import/views/SymbolRowsModel.h"

#include <algorithm>

namespace vellor::importviews {

int SymbolRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SymbolRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const SymbolRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KeyRole: return r.key;
    case Qt::DisplayRole:
    case TextRole: return r.text;
    case SymbolRole: return r.symbol;
    case ColorRole: return r.color;
    case ChoiceRole: return r.choice;
    case FlagRole: return r.flag;
    default: return {};
    }
}

QHash<int, QByteArray> SymbolRowsModel::roleNames() const {
    return {{KeyRole, "key"}, {TextRole, "text"}, {SymbolRole, "symbol"}, {ColorRole, "color"}, {ChoiceRole, "choice"}, {FlagRole, "flag"}};
}

void SymbolRowsModel::setRows(std::vector<SymbolRow> rows) {
    if (rows == rows_) return;
    // Order counts: keys a, b against b, a end in a reset. The size test comes first, so
    // std::equal cannot run past the end of rows_.
    const bool sameKeys = rows.size() == rows_.size() &&
                          std::equal(rows.begin(), rows.end(), rows_.begin(),
                                     [](const SymbolRow& a, const SymbolRow& b) { return a.key == b.key; });
    if (!sameKeys) {
        // Read before the move below, after which the size of `rows` means nothing.
        const bool counted = rows.size() != rows_.size();
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        if (counted) emit countChanged();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i]) continue;
        rows_[i] = rows[i];
        const QModelIndex at = index(static_cast<int>(i));
        // With no roles named, views take every role of the row as changed.
        emit dataChanged(at, at);
    }
}

} // namespace vellor::importviews
