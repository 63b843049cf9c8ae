#pragma once
// The song page's structure map: one row per section of the song, in the
// song's order, with its colour, its name, "Bar 9–16" and "(8 bars)", and
// the width of its segment in a bar map of a given width. Reads the song only.
#include "engine/Models/Song.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::song {

class StructureModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Comes from the song page's model")
public:
    enum Role { NameRole = Qt::UserRole + 1, RangeRole, LengthRole, ColorRole };

    using QAbstractListModel::QAbstractListModel;

    void setSong(const std::optional<Song>& song);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The segment of the section at `row` in a map `available` wide.
    Q_INVOKABLE double segmentWidth(int row, double available) const;

private:
    std::vector<SongSection> sections_;
};

} // namespace vellor::song
