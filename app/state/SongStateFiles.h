#pragma once
// The per-song state files the application keeps in a song's package folder
// beside song.json: the saved mix ("mix.json"), the order of the mixer's
// channel strips ("stem_order.json") and the lyrics shown on the companion
// phones ("lyrics.txt"). The effects chains ("effects.json") and the click's
// beat offset and tempo override ("beat_sync.json") are the engine's
// (engine/Songs/SongStateFile.h).
//
// Writes are compact JSON by atomic replace. Reads fail silently: a file that
// is missing, unreadable, too large or not the expected record gives nothing,
// and the caller keeps its defaults.
#include "app/state/SetlistRecords.h"
#include "platform/core/AtomicFile.h"
#include "engine/Songs/SongStateFile.h"
#include "platform/core/Result.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>

namespace vellor {

namespace songfiles {

inline const QString kMixFile = QStringLiteral("mix.json");
inline const QString kLyricsFile = QStringLiteral("lyrics.txt");
inline const QString kStemOrderFile = QStringLiteral("stem_order.json");

// The largest lyrics text read or imported: several songs' worth, and little
// enough that a text view lays it out (even as one long line) in well under
// a second.
constexpr qint64 kMaxLyricsBytes = 128 * 1024;
// The largest chart (PDF) shown or imported.
constexpr qint64 kMaxChartBytes = 256ll * 1024 * 1024;

std::optional<MixerSnapshot> loadMix(const QString& songFolder);
Status saveMix(const QString& songFolder, const MixerSnapshot& snapshot);
Status saveMix(const OpenedFolder& songFolder, const MixerSnapshot& snapshot);

// The order the user gave the mixer's channel strips by dragging, a JSON list
// of channel names (song records keep their instruments in name order, so
// the chosen order lives here). None when the file is missing or not a list
// of strings.
std::optional<QStringList> loadStemOrder(const QString& songFolder);
Status saveStemOrder(const QString& songFolder, const QStringList& order);
Status saveStemOrder(const OpenedFolder& songFolder, const QStringList& order);

// The whole "lyrics.txt" as UTF-8 text; empty when missing or unreadable.
QString loadLyrics(const QString& songFolder);
// Writes "lyrics.txt" as UTF-8 by atomic replace (the old file stays whole
// on a failure); a text longer than kMaxLyricsBytes fails.
Status saveLyrics(const QString& songFolder, const QString& text);
// The same into a package opened for writing (every step made there).
Status saveLyrics(const OpenedFolder& songFolder, const QString& text);

} // namespace songfiles
} // namespace vellor
