#pragma once
// A list model of typed rows for QML: each row is one Q_GADGET value under
// the role "row", known by a key. Replacing the rows moves, inserts, removes
// and changes only what differs, so the delegates of rows that stay keep their
// own state (an expanded entry, a field being typed in).
#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace vellor::setlists {

class RowList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using Row = std::pair<QString, QVariant>; // key, gadget value

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    const QVariant& at(int i) const { return rows_[std::size_t(i)].second; }
    QStringList keys() const;

    // Keys are unique within one list.
    void setRows(std::vector<Row> rows);

signals:
    void countChanged();

private:
    std::vector<Row> rows_;
};

} // namespace vellor::setlists
