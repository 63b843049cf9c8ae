#pragma once
// The setlist screens' rules as plain functions: their texts and plural
// wording, the strict tempo and locale gap readings, the manual card order
// kept across reloads, the live move of a dragged card, the list move of
// entries, and replacing a file with an exported archive.
#include "app/state/SetlistRecords.h"
#include "engine/Models/TrimSettings.h"
#include "platform/core/Result.h"

#include <functional>

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vellor {
class AppState;
}

namespace vellor::setlists {

// "0 setlists", "1 setlist", "7 setlists".
QString setlistCountText(qsizetype count);
// "N songs", the plural for every number ("1 songs").
QString songsText(qsizetype count);
// The editor's name of a transition mode ("Manual Advance", ...).
QString transitionLabel(TransitionMode mode);

// A library song's trim by its id (none: untrimmed, or not in the library).
using TrimLookup = std::function<std::optional<TrimSettings>(const std::string& songId)>;
// The trims of the application's library (nothing without an application).
TrimLookup libraryTrims(const AppState* app);
// The seconds an entry plays: its duration override, else a trimmed song's
// trimmed length, else its stored duration (0 without one).
double playedSeconds(const SetlistEntry& entry, const TrimLookup& trimOf);
// The setlist's total of playedSeconds, "m:ss".
QString playedDurationText(const PerformanceSetlist& setlist, const TrimLookup& trimOf);

// The count-in choices of an entry, in the order offered, and their bars.
QStringList countInLabels();
std::optional<std::int64_t> countInBars(int choice);
// The choice showing `bars` (absent: "2 bars"); -1 for a number not offered.
int countInChoice(std::optional<std::int64_t> bars);

// A tempo override typed by the user: the whole text one finite number in
// the C notation ("120", "98.5", "-4", "1e2"); nothing for anything else
// (empty, spaces around it, a decimal comma, trailing letters, "inf").
std::optional<double> parseTempoOverride(const QString& text);

// A gap typed in the user's locale ("2,5" under German); nothing for text
// that is not a finite number.
std::optional<double> parseGap(const QString& text, const QLocale& locale);
// The gap as the locale writes it, shortest form (5.0 gives "5").
QString gapText(double seconds, const QLocale& locale);

// A setlist name as the create sheet takes it: spaces and tabs trimmed at
// both ends (line breaks kept).
QString trimmedName(const QString& name);

// The song lines of a pasted or loaded song list: the text cut at line feeds,
// carriage return line feeds and lone carriage returns, each piece trimmed of
// spaces and tabs, empty pieces dropped.
QStringList songLines(const QString& text);

// One song line as title and artist. The line is cut at "|" into at most two
// pieces: empty pieces before the first non-empty one are dropped, and all
// after that piece's "|" (further "|" included) is the artist. Both are
// trimmed of spaces and tabs. A line of "|" alone is its own title.
struct SongLine {
    QString title;
    QString artist;
    bool operator==(const SongLine&) const = default;
};
SongLine splitSongLine(const QString& line);

// The manual card order over a freshly loaded list (newest first): setlists
// whose id is not in `stored` first, in the loaded order, then the stored
// order; stored ids without a setlist are dropped.
std::vector<PerformanceSetlist> applyCardOrder(std::vector<PerformanceSetlist> loaded, const QStringList& stored);
QStringList idsOf(const std::vector<PerformanceSetlist>& setlists);

// The order of ids while `dragged` is over the card `hovered`: the dragged
// id takes the hovered one's place and the ids between shift by one.
// Nothing when there is no move (its own card, an unknown id).
std::optional<QStringList> moveOnEnter(const QStringList& ids, const QString& dragged, const QString& hovered);
// `ids` applied to the list: for each id the first setlist with it, unknown ids skipped.
std::vector<PerformanceSetlist> inOrder(std::vector<PerformanceSetlist> setlists, const QStringList& ids);

// Moves the entry at `from` in front of the entry that stood at
// `destination` before the move (destination == size: to the end).
// False for positions out of range.
bool moveEntry(std::vector<SetlistEntry>& entries, int from, int destination);

// Puts the file `archive` at `destination`, replacing a file there: copied
// beside the destination under a temporary name, then renamed over it, then
// `archive` removed. On failure the destination and `archive` are as before.
Status placeArchive(const QString& archive, const QString& destination);

} // namespace vellor::setlists
