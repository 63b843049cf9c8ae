#pragma once
// The order of a song's stems as the mixer's channel row and the song page's
// instrument cards show it, as plain functions: the move a dragged stem makes
// when it enters another, the order shown (and saved) from a saved one, and
// the delete confirmation's text.
#include "engine/Models/Song.h"

#include <QString>
#include <QStringList>

namespace vellor::ui {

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

} // namespace vellor::ui
