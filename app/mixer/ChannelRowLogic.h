#pragma once
// The mixer's channel row as plain functions: the strip widths, the move a
// dragged strip makes when it enters another, the order the row shows, the
// instrument map an order saves, and the order file kept in the song package.
#include "engine/Models/Song.h"
#include "platform/core/Result.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>

namespace vellor::mixer {

inline constexpr double kMinStripWidth = 64.0;
inline constexpr double kMinClickOnlyStripWidth = 120.0;

// The width of every strip in a row `rowWidth` wide with `stemCount` stem
// strips beside the click and master strips: max(W / (n + 2), 64).
double stripWidth(double rowWidth, int stemCount);
// The click and master strips of a click-only entry: max(1.5 w, 120), but
// never so wide that the pair (with its 1-point divider) leaves a row
// `rowWidth` wide, short of the 120 minimum. (A fresh row has no names yet,
// so w is half the row and 1.5 w would not fit.)
double clickOnlyStripWidth(double stripWidth, double rowWidth);

// A drag of `dragged` entering the strip `target`: the dragged name takes the
// target's place and the names between shift one place towards its old one.
// Nothing moves when the two are the same or either is missing; returns
// whether the list changed.
bool moveOnDragEnter(QStringList& order, const QString& dragged, const QString& target);

// The song's instrument names in a given order: the order's names that the
// song holds (each once), then the song's other names in ascending order.
// It gives the row's order from a saved one (an empty order: name order),
// and the order to save from the row's, without losing an instrument the
// row does not show.
QStringList arrangedNames(const Song& song, const QStringList& order = {});

// The text of the delete confirmation: Remove "name" from this song? ...
QString deleteStemMessage(const QString& name);

} // namespace vellor::mixer
