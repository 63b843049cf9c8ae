/*
 * Turns setlist data into the texts the screens show, reads typed text back into values, and
 * reorders cards and entries. Durations flow from libraryTrims through playedSeconds, one entry at
 * a time, into the total of playedDurationText. Song lists are cut by songLines and splitSongLine,
 * which share trimmedName, and applyCardOrder hands the already placed cards to inOrder. Input
 * that does not fit comes back as an empty optional, -1 or false instead of a substitute value. No
 * function keeps state between calls, and only placeArchive touches the disk.
 */
#include "app/setlists/SetlistLogic.h"

#include "app/state/AppState.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Format.h"
#include "platform/core/Numeric.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <vector>
#include <set>
#include <system_error>

namespace vellor::setlists {

namespace {

// The position in this array is the choice index, so the order must match countInLabels() entry
// for entry: choice 3 is "4 bars" and gives 4.
constexpr std::array<std::int64_t, 4> kCountInBars{0, 1, 2, 4};

} // namespace

QString setlistCountText(qsizetype count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" setlist") : QStringLiteral(" setlists"));
}

QString songsText(qsizetype count) { return QString::number(count) + QStringLiteral(" songs"); }

QString transitionLabel(TransitionMode mode) {
    switch (mode) {
    case TransitionMode::manual: return QStringLiteral("Manual Advance");
    case TransitionMode::autoAdvance: return QStringLiteral("Auto-Advance");
    case TransitionMode::immediate: return QStringLiteral("Immediate");
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn when a new mode lacks its label.
    return {};
}

TrimLookup libraryTrims(const AppState* app) {
    if (!app) return {};
    const SongManager& library = app->engine().songManager();
    // The lookup holds a reference to the song manager, so it must not be called after the
    // application state is gone.
    return [&library](const std::string& songId) { return library.trimOf(songId); };
}

double playedSeconds(const SetlistEntry& e, const TrimLookup& trimOf) {
    const double stored = e.durationOverride.value_or(e.songDuration.value_or(0.0));
    // A duration override wins over the trim, and a dummy has no library song to look up. An empty
    // lookup must be caught here, since calling an empty std::function throws.
    if (e.isDummy || e.durationOverride || !trimOf) return stored;
    const auto trim = trimOf(e.songId);
    if (!trim) return stored;
    // A trim end past the stored length is cut to it: stored 200 with a trim from 10 to 250 plays
    // 200 - 10 = 190 seconds. Without a stored length the trim's own end counts.
    const double end = stored > 0 ? std::min(trim->endTime, stored) : trim->endTime;
    const double played = end - trim->startTime;
    // A start at or after the end, or a result that is not finite, counts as 0, so one bad trim
    // cannot spoil the setlist's total.
    return std::isfinite(played) && played > 0 ? played : 0.0;
}

QString playedDurationText(const PerformanceSetlist& setlist, const TrimLookup& trimOf) {
    double total = 0.0;
    // Fractions of a second are summed first and formatted once at the end.
    for (const auto& e : setlist.entries) total += playedSeconds(e, trimOf);
    return fmt::minutesSeconds(total);
}

QStringList countInLabels() {
    return {QStringLiteral("Off"), QStringLiteral("1 bar"), QStringLiteral("2 bars"), QStringLiteral("4 bars")};
}

std::optional<std::int64_t> countInBars(int choice) {
    if (choice < 0 || choice >= int(kCountInBars.size())) return std::nullopt;
    return kCountInBars[std::size_t(choice)];
}

int countInChoice(std::optional<std::int64_t> bars) {
    // Absent bars are looked up as the default count-in; a number such as 3 is not in the array
    // and gives -1.
    const auto it = std::find(kCountInBars.begin(), kCountInBars.end(), bars.value_or(SetlistEntry::kDefaultCountInBars));
    return it == kCountInBars.end() ? -1 : int(it - kCountInBars.begin());
}

std::optional<double> parseTempoOverride(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (first == last) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // from_chars ignores the locale and stops at the first character it cannot use, so "98,5" ends
    // at the comma and fails the end check. It does accept "inf" and "nan", which the last test
    // turns away.
    if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> parseGap(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString gapText(double seconds, const QLocale& locale) {
    QLocale plain = locale;
    // Without this, a locale that groups digits would write 1500 as "1,500" in the field.
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(seconds, 'g', QLocale::FloatingPointShortest);
}

QString trimmedName(const QString& name) {
    qsizetype begin = 0;
    qsizetype end = name.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(name[begin])) ++begin;
    while (end > begin && blank(name[end - 1])) --end;
    return name.mid(begin, end - begin);
}

QStringList songLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QString line = trimmedName(text.mid(start, end - start));
        if (!line.isEmpty()) lines << line;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r') continue;
        take(i);
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // The last line may have no line break after it, so the loop has not taken it yet.
    take(text.size());
    return lines;
}

SongLine splitSongLine(const QString& line) {
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != u'|') continue;
        const bool taken = i > start;
        if (taken) pieces << line.mid(start, i - start);
        start = i + 1;
        // Stops after the first non-empty piece, leaving the rest whole for the artist: "||A|B|C"
        // gives the title "A" and the artist "B|C".
        if (taken) break;
    }
    if (start < line.size()) pieces << line.mid(start);
    if (pieces.isEmpty()) return {line, {}};
    return {trimmedName(pieces[0]), pieces.size() > 1 ? trimmedName(pieces[1]) : QString()};
}

QStringList idsOf(const std::vector<PerformanceSetlist>& setlists) {
    QStringList ids;
    ids.reserve(qsizetype(setlists.size()));
    for (const auto& s : setlists) ids << QString::fromStdString(s.id);
    return ids;
}

std::vector<PerformanceSetlist> applyCardOrder(std::vector<PerformanceSetlist> loaded, const QStringList& stored) {
    std::set<std::string> known;
    for (const QString& id : stored) known.insert(id.toStdString());
    std::vector<PerformanceSetlist> out, rest;
    out.reserve(loaded.size());
    // Loaded a, n, b with stored order b, x, a: n goes to the front, a and b wait in `rest`, and
    // the result is n, b, a.
    for (auto& s : loaded) (known.count(s.id) ? rest : out).push_back(std::move(s));
    for (auto& s : inOrder(std::move(rest), stored)) out.push_back(std::move(s));
    return out;
}

std::optional<QStringList> moveOnEnter(const QStringList& ids, const QString& dragged, const QString& hovered) {
    if (dragged.isEmpty() || dragged == hovered) return std::nullopt;
    const qsizetype from = ids.indexOf(dragged);
    const qsizetype to = ids.indexOf(hovered);
    if (from < 0 || to < 0) return std::nullopt;
    QStringList moved = ids;
    // The dragged id ends at the hovered index, so it lands behind the hovered card when moving
    // forward: a over c in a, b, c, d gives b, c, a, d.
    moved.move(from, to);
    return moved;
}

std::vector<PerformanceSetlist> inOrder(std::vector<PerformanceSetlist> setlists, const QStringList& ids) {
    // Each id's first setlist, taken once.
    std::map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < setlists.size(); ++i) first.emplace(setlists[i].id, i);
    std::vector<PerformanceSetlist> out;
    for (const QString& id : ids) {
        const auto it = first.find(id.toStdString());
        if (it == first.end()) continue;
        out.push_back(std::move(setlists[it->second]));
        // An id repeated in `ids` would otherwise push the same setlist again after it was moved
        // from.
        first.erase(it);
    }
    return out;
}

bool moveEntry(std::vector<SetlistEntry>& entries, int from, int destination) {
    const int size = int(entries.size());
    if (from < 0 || from >= size || destination < 0 || destination > size) return false;
    // Taking out the entry shifts all later ones down by one. In A, B, C, D, moving 0 to
    // destination 3 inserts at 2 and gives B, C, A, D. Destinations `from` and `from + 1` both
    // leave the list as it is, which still counts as success.
    const int to = destination > from ? destination - 1 : destination;
    if (to == from) return true;
    SetlistEntry moved = std::move(entries[std::size_t(from)]);
    entries.erase(entries.begin() + from);
    entries.insert(entries.begin() + to, std::move(moved));
    return true;
}

Status placeArchive(const QString& archive, const QString& destination) {
    // Streamed into a temporary file beside the destination and renamed onto
    // it: a failed copy (a full disk) leaves no half archive, and the reason
    // is the system's, not "Unknown error".
    QFile source(archive);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Could not read %1: %2").arg(archive, source.errorString()));
    AtomicWriter out;
    if (Status opened = out.open(destination); !opened) return opened;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 got = source.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) return fail(QStringLiteral("Could not read %1: %2").arg(archive, source.errorString()));
        if (got == 0) break;
        if (Status written = out.write(buffer.data(), got); !written) return written;
    }
    // The archive is removed only after the commit has succeeded, so a failure up to here leaves
    // it in place for another try.
    if (Status committed = out.commit(); !committed) return committed;
    // Closed before the removal because Windows does not normally delete a file that is still
    // open.
    source.close();
    QFile::remove(archive);
    return {};
}

} // namespace vellor::setlists
