#include "app/setlists/RowList.h"

#include <QSet>

#include <algorithm>

namespace vellor::setlists {

namespace {
constexpr int kRowRole = Qt::UserRole + 1;
}

int RowList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant RowList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()) || role != kRowRole) return {};
    return rows_[std::size_t(index.row())].second;
}

QHash<int, QByteArray> RowList::roleNames() const { return {{kRowRole, "row"}}; }

QStringList RowList::keys() const {
    QStringList out;
    for (const auto& r : rows_) out << r.first;
    return out;
}

void RowList::setRows(std::vector<Row> rows) {
    const int before = count();
    QSet<QString> wantedKeys;
    for (const Row& r : rows) wantedKeys.insert(r.first);
    // Rows that went.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (wantedKeys.contains(rows_[std::size_t(i)].first)) continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
    QSet<QString> held;
    for (const Row& r : rows_) held.insert(r.first);
    // Walk the new order: keep, move up or insert each row, then update it.
    for (int i = 0; i < int(rows.size()); ++i) {
        Row& wanted = rows[std::size_t(i)];
        if (!held.contains(wanted.first)) {
            // New rows in a run go in at once: a view lays itself out once for them.
            int end = i + 1;
            while (end < int(rows.size()) && !held.contains(rows[std::size_t(end)].first)) ++end;
            beginInsertRows({}, i, end - 1);
            rows_.insert(rows_.begin() + i, rows.begin() + i, rows.begin() + end);
            endInsertRows();
            i = end - 1;
            continue;
        }
        const auto found = std::find_if(rows_.begin() + i, rows_.end(),
                                        [&](const Row& r) { return r.first == wanted.first; });
        if (found == rows_.end()) { // a key that stands twice: its first row is placed already
            beginInsertRows({}, i, i);
            rows_.insert(rows_.begin() + i, wanted);
            endInsertRows();
            continue;
        }
        const int at = int(found - rows_.begin());
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            Row moved = std::move(*found);
            rows_.erase(found);
            rows_.insert(rows_.begin() + i, std::move(moved));
            endMoveRows();
        }
        if (rows_[std::size_t(i)].second != wanted.second) {
            rows_[std::size_t(i)].second = wanted.second;
            emit dataChanged(index(i), index(i), {kRowRole});
        }
    }
    // Rows left over behind the new ones (a key that stood twice).
    if (rows_.size() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(rows_.size()) - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
    if (count() != before) emit countChanged();
}

} // namespace vellor::setlists
