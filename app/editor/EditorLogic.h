#pragma once
// The song editor's and the trim editor's rules that need no screen: the
// key and section-name lists, the fine-tune arithmetic, bar numbers as
// typed, the stem an analysis reads, and the trim editor's time format.
#include "engine/Models/Song.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vellor {
class AppState;
}

namespace vellor::editor {

// The 34 key names: for each root C, C#, Db, D, D#, Eb, E, F, F#, Gb, G, G#,
// Ab, A, A#, Bb, B, first "<root> major", then "<root> minor".
const QStringList& allKeys();
// The entry of allKeys() a stored key names: the full name, or the short
// forms musicians write ("D", "Dm", "F# min", "Bb maj"); -1 for anything else.
int keyChoice(const QString& stored);

// The 16 names the section name picker offers, in picker order.
const QStringList& sectionNames();

// "%+.1f" of the fine-tune value ("+0.3", "-0.5", "+0.0").
QString fineTuneText(double fraction);
// "Effective: " and "%.1f" of the tempo ("120.0", "96.1"), then " BPM".
QString effectiveText(double bpm);
// The fine tune of a tempo: its distance from the nearest whole number
// (halves away from zero): 96.13 gives 0.13, 120.5 gives -0.5.
double tempoFraction(double bpm);
// The whole-number tempo a fine tune adds to: `bpm` rounded (halves away
// from zero) while the fine tune in it is under half a beat per minute;
// beyond, the tempo without its fine tune, so that the whole number stays
// put while the slider travels its -5 to +5.
double wholeTempo(double bpm, double fraction);

// A bar number as typed in `locale` (grouping separators allowed); numbers
// beyond the 64-bit range saturate. None for text that is not a number.
std::optional<std::int64_t> parseBar(const QString& text, const QLocale& locale);
// Bars from start to end inclusive, at least 0, saturating.
std::int64_t barCount(std::int64_t start, std::int64_t end);
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

// The trim editor's times: "%d:%02d.%d" of whole minutes, seconds and
// tenths, each truncated (65.37 gives "1:05.3"); "0:00.0" for a time that is
// not a finite number.
QString trimTime(double seconds);

// The song's package folder when something exists there.
std::optional<QString> existingSongFolder(const AppState& app, const Song& song);

// The stem a re-detection or a section analysis reads, in a package folder:
// "stems/vocals.wav", "other.wav", "bass.wav" or "drums.wav", the first that
// exists; else the first entry of the stems folder, in listing order, whose
// extension is exactly "wav" (lower case). Only a regular file inside the
// package, no larger than an upload may be, is taken; others are left out
// with a log line, and the reason for the last one left out goes to
// `refusal`. None when there is no such file.
std::optional<QString> analysisStem(const QString& packageFolder, QString* refusal = nullptr);

// The stems folder's entries with the extension exactly "wav", in listing
// order (an unreadable or missing folder has none).
QStringList wavStems(const QString& packageFolder);

} // namespace vellor::editor
