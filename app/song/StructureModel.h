#pragma once
// The song page's structure map: one row per section of the song, in the
// song's order, with its colour, its name, "Bar 9–16" and "(8 bars)", and
// the width of its segment in a bar map of a given width. Reads the song only.
//
// A song with many sections neither freezes the page when it comes nor when
// it goes: rows leave and arrive at most kRowsPerTurn at a time, one batch
// per turn of the event loop (a song of that many sections or fewer changes
// at once).
#include "engine/Models/Song.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <limits>
#include <optional>
#include <vector>

namespace vellor::song {

class StructureModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Comes from the song page's model")
public:
    enum Role { NameRole = Qt::UserRole + 1, RangeRole, LengthRole, ColorRole };

    static constexpr int kRowsPerTurn = 16;

    using QAbstractListModel::QAbstractListModel;

    void setSong(const std::optional<Song>& song);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The segment of the section at `row` in a map `available` wide.
    Q_INVOKABLE double segmentWidth(int row, double available) const;

    // Whether rows are still on their way in or out.
    bool isChanging() const { return stepQueued_; }

private:
    // Up to kRowsPerTurn rows out (the old song's) or in (the new one's);
    // queues the next step while any are left.
    void step();

    std::vector<SongSection> sections_; // the song whose rows are shown (or on their way)
    std::vector<SongSection> target_;   // the song to show
    int shown_ = 0;                     // rows of sections_ shown
    bool stepQueued_ = false;
    // The widths last worked out for sections_, and for which map width
    // (NaN: none yet).
    mutable std::vector<double> widths_;
    mutable double widthsFor_ = std::numeric_limits<double>::quiet_NaN();
};

} // namespace vellor::song
