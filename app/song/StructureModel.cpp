#include "app/song/StructureModel.h"

#include "app/song/SongPageLogic.h"

namespace vellor::song {

void StructureModel::setSong(const std::optional<Song>& song) {
    std::vector<SongSection> sections = song ? song->structure : std::vector<SongSection>{};
    if (sections == sections_) return;
    beginResetModel();
    sections_ = std::move(sections);
    endResetModel();
}

int StructureModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(sections_.size()); }

QVariant StructureModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SongSection& s = sections_[std::size_t(index.row())];
    switch (role) {
    case NameRole: return QString::fromStdString(s.name);
    case RangeRole: return barRangeText(s);
    case LengthRole: return barCountText(s);
    case ColorRole: return sectionColor(index.row());
    default: return {};
    }
}

QHash<int, QByteArray> StructureModel::roleNames() const {
    return {{NameRole, "name"}, {RangeRole, "range"}, {LengthRole, "length"}, {ColorRole, "tint"}};
}

double StructureModel::segmentWidth(int row, double available) const {
    if (row < 0 || row >= rowCount()) return 0;
    return song::segmentWidth(sections_[std::size_t(row)], structureTotalBars(sections_), available);
}

} // namespace vellor::song
