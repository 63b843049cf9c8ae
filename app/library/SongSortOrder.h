#pragma once
// The orders the sidebar lists the library in. Sorting is stable over a copy
// of the library's list; titles and artists compare case-insensitively in the
// user's locale, so equal keys keep their library order in both directions.
#include "engine/Models/Song.h"

#include <QLocale>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vellor::library {

enum class SongSortOrder { titleAZ, titleZA, artistAZ, bpmLow, bpmHigh, durationShort, durationLong, stemsCount };

inline constexpr std::array<SongSortOrder, 8> kAllSortOrders{
    SongSortOrder::titleAZ,       SongSortOrder::titleZA,      SongSortOrder::artistAZ,
    SongSortOrder::bpmLow,        SongSortOrder::bpmHigh,      SongSortOrder::durationShort,
    SongSortOrder::durationLong,  SongSortOrder::stemsCount};

// The caption the sort menu shows (also the order's raw value).
QString rawValue(SongSortOrder order);
// The symbol beside the caption.
QString icon(SongSortOrder order);
// The order whose caption is exactly `caption`; none for any other text.
std::optional<SongSortOrder> sortOrderFromRaw(const QString& caption);

// A sorted copy of `songs`; `locale` drives the title and artist comparison.
std::vector<Song> sortedSongs(const std::vector<Song>& songs, SongSortOrder order,
                              const QLocale& locale = QLocale());

} // namespace vellor::library
