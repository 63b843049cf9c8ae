#pragma once
// A list of SymbolRow for the sheet's repeaters: the stem rows, the kinds of
// the type menu, the review's chips and action rows. Roles: key, text, flag,
// symbol, color, choice.
//
// setRows() keeps the delegates of a list whose keys are unchanged (only the
// changed rows are told), and rebuilds the list otherwise.
#include "app/import/views/ImportDisplay.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vellor::importviews {

class SymbolRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the import sheet's model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { KeyRole = Qt::UserRole + 1, TextRole, SymbolRole, ColorRole, ChoiceRole, FlagRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const std::vector<SymbolRow>& rows() const { return rows_; }
    void setRows(std::vector<SymbolRow> rows);

signals:
    void countChanged();

private:
    std::vector<SymbolRow> rows_;
};

} // namespace vellor::importviews
