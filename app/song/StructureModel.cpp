/*
 * Feeds the song's sections to a list view in batches. setSong() records the target and starts
 * step(), which takes old rows away from the end, swaps sections_ once none is shown, then adds
 * the new ones, queuing itself until the target is fully shown. Rows, data and widths are read
 * from sections_, never from target_, and shown_ never exceeds its size.
 */
#include "app/song/StructureModel.h"

#include "app/song/SongPageLogic.h"

#include <QTimer>

#include <algorithm>

namespace vellor::song {

void StructureModel::setSong(const std::optional<Song>& song) {
    std::vector<SongSection> sections = song ? song->structure : std::vector<SongSection>{};
    if (sections == target_) return;
    target_ = std::move(sections);
    // A step already queued will read the new target_, so a second timer is not needed.
    if (!stepQueued_) step();
}

void StructureModel::step() {
    stepQueued_ = false;
    int budget = kRowsPerTurn;
    if (sections_ != target_) {
        // From 20 sections to 10, the first turn removes 16; the next removes 4, swaps, and spends
        // 10 of the 12 left on the new rows.
        const int out = std::min(budget, shown_);
        if (out > 0) {
            beginRemoveRows({}, shown_ - out, shown_ - 1);
            shown_ -= out;
            endRemoveRows();
            budget -= out;
        }
        if (shown_ == 0) {
            sections_ = target_;
            // NaN equals nothing, so the next segmentWidth() works the widths out again instead of
            // indexing the old song's.
            widthsFor_ = std::numeric_limits<double>::quiet_NaN();
        }
    }
    const int total = static_cast<int>(sections_.size());
    // Also brings rows back when the target returns to the song being taken away.
    if (sections_ == target_ && shown_ < total && budget > 0) {
        const int in = std::min(budget, total - shown_);
        beginInsertRows({}, shown_, shown_ + in - 1);
        shown_ += in;
        endInsertRows();
    }
    if (sections_ != target_ || shown_ < static_cast<int>(sections_.size())) {
        stepQueued_ = true;
        QTimer::singleShot(0, this, &StructureModel::step);
    }
}

int StructureModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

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
    if (available != widthsFor_) {
        // Worked out for all sections, not just the shown rows, so widths hold still while batches
        // arrive.
        widths_ = segmentWidths(sections_, available);
        widthsFor_ = available;
    }
    return widths_[std::size_t(row)];
}

} // namespace vellor::song
