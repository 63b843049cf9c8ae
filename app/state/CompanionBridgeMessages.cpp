/*
 * Turns songs and setlist entries into what the companion phones are told, in two forms: a ready
 * message for the local phones and a SongChange for the relay. Library songs go through
 * songMessage and songChange, click-only entries through dummyMessage and dummyChange, and entries
 * that play nothing through entryMessage, which builds on entryChange. The entry builders and
 * setlistEntries pass free text through the caller's HeldTexts, the one piece of state here, which
 * cuts it to size and remembers what it has logged. The song builders copy their notes and lyrics
 * as given, so the caller must have held those first.
 */
#include "app/state/CompanionBridgeMessages.h"

#include "app/state/TransportMath.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/SafeFile.h"

#include <cmath>

namespace vellor::bridge {

namespace {
std::string s(const QString& q) { return q.toStdString(); }
// An entry without a time signature counts in common time.
int beatsPerBarOf(const SetlistEntry& e) {
    return saturatingCast<int>(static_cast<double>(e.timeSignature.value_or(TimeSignature::common).beats));
}
QString q(const std::string& s) { return QString::fromStdString(s); }

// Made as an array from the start, so an entry without sections still gives an empty list.
companion::Message sections(const SetlistEntry& e) {
    companion::Message list = companion::Message::array();
    for (const auto& sec : e.structure) {
        companion::Message m;
        m["name"] = sec.name;
        m["startBar"] = sec.startBar;
        m["endBar"] = sec.endBar;
        list.push_back(std::move(m));
    }
    return list;
}
} // namespace

// Passes the same label and title as songText does for an entry's notes, so a text cut in both
// places is logged once.
std::string HeldTexts::listNotes(const SetlistEntry& entry, std::size_t most) {
    return held(entry.notes, most, "Notes", entry.songTitle);
}

std::string HeldTexts::songText(std::string_view text, const char* what, std::string_view title) {
    return held(text, companion::kMostSongTextBytes, what, title);
}

std::string HeldTexts::held(std::string_view text, std::size_t most, const char* what, std::string_view title) {
    bool cut = false;
    std::string shown = companion::heldText(text, most, &cut);
    if (!cut) return shown;
    // The view need not end in a null character, so its size goes along with its data.
    const QString name = QStringLiteral("%1 of \"%2\"").arg(QLatin1String(what), oneLine(QString::fromUtf8(title.data(), qsizetype(title.size()))));
    // The length is part of the key: notes of 9000 bytes are logged at their first cut and then
    // stay quiet, but edited to 9001 bytes they are logged again.
    if (logged_.emplace(name, text.size()).second)
        log("Companion", QStringLiteral("✂️ %1 cut short for the phones (%2 in all)")
                             .arg(name, byteSizeText(qint64(text.size()))));
    return shown;
}

// An index of -1 means before the first entry: with three entries, -1 gives the first, 1 the third
// and 2 null. The pointer goes into the setlist's own vector, so it holds only while the entries
// stay unchanged.
const SetlistEntry* nextEntry(const PerformanceSetlist* setlist, std::optional<int> index) {
    if (!setlist || !index || *index < -1) return nullptr;
    const auto next = static_cast<std::size_t>(*index + 1);
    return next < setlist->entries.size() ? &setlist->entries[next] : nullptr;
}

companion::Message songMessage(const Song& song, const QString& notes, const QString& lyrics, double shownBpm,
                               int index, const SetlistEntry* next) {
    companion::Message m;
    m["type"] = "song_change";
    m["title"] = song.title;
    m["artist"] = song.artist;
    m["bpm"] = song.bpm;
    m["shownBpm"] = shownBpm;
    m["beatsPerBar"] = song.timeSignature.beats;
    m["duration"] = song.duration;
    m["notes"] = s(notes);
    m["lyrics"] = s(lyrics);
    m["index"] = index;
    // Both next-entry keys are written even without a next entry, so the message keeps the same
    // set of keys.
    m["nextTitle"] = next ? next->songTitle : std::string();
    m["nextBpm"] = next ? next->effectiveBpm() : 0.0;
    return m;
}

// Carries the same values as songMessage, field by field; a value added to one must be added to
// the other to reach both kinds of phone.
companion::SongChange songChange(const Song& song, const QString& notes, const QString& lyrics, double shownBpm,
                                 int index, const SetlistEntry* next) {
    companion::SongChange c;
    c.title = q(song.title);
    c.artist = q(song.artist);
    c.bpm = song.bpm;
    c.shownBpm = shownBpm;
    c.beatsPerBar = saturatingCast<int>(static_cast<double>(song.timeSignature.beats));
    c.duration = song.duration;
    c.notes = notes;
    c.lyrics = lyrics;
    c.index = index;
    c.nextTitle = next ? q(next->songTitle) : QString();
    c.nextBpm = next ? next->effectiveBpm() : 0.0;
    return c;
}

companion::SongChange entryChange(HeldTexts& held, const SetlistEntry& entry, int index, const SetlistEntry* next) {
    companion::SongChange c;
    c.title = q(entry.songTitle);
    c.artist = q(entry.songArtist);
    c.bpm = entry.effectiveBpm();
    c.beatsPerBar = beatsPerBarOf(entry);
    const double length = entry.songDuration.value_or(0.0);
    // A missing, infinite, NaN or negative length becomes 0, which stands for unknown.
    c.duration = std::isfinite(length) && length > 0 ? length : 0.0;
    c.notes = q(held.songText(entry.notes, "Notes", entry.songTitle));
    c.index = index;
    // Without a next entry these fields stay untouched, whereas songChange sets them to an empty
    // title and 0.
    if (next) {
        c.nextTitle = q(next->songTitle);
        c.nextBpm = next->effectiveBpm();
    }
    return c;
}

companion::Message entryMessage(HeldTexts& held, const SetlistEntry& entry, const QString& problem, int index,
                                const SetlistEntry* next, companion::NextSong written) {
    companion::Message m = companion::songChangeMessage(entryChange(held, entry, index, next), written);
    // Added after the conversion, because the SongChange built here does not carry the problem.
    m["problem"] = s(problem);
    return m;
}

companion::Message dummyMessage(HeldTexts& held, const SetlistEntry& entry, int index, const SetlistEntry* next) {
    companion::Message m;
    m["type"] = "song_change";
    m["title"] = entry.songTitle;
    m["artist"] = entry.songArtist;
    m["bpm"] = entry.effectiveBpm();
    m["beatsPerBar"] = beatsPerBarOf(entry);
    m["duration"] = 0;
    m["notes"] = held.songText(entry.notes, "Notes", entry.songTitle);
    // The sections travel as text under the lyrics key, held to the same size as real lyrics.
    m["lyrics"] = held.songText(s(transport::structureText(entry)), "Sections", entry.songTitle);
    m["index"] = index;
    m["nextTitle"] = next ? next->songTitle : std::string();
    m["nextBpm"] = next ? next->effectiveBpm() : 0.0;
    return m;
}

companion::SongChange dummyChange(HeldTexts& held, const SetlistEntry& entry, int index, const SetlistEntry* next) {
    // The entry's own values, no length, and its sections as lyrics and as a list.
    companion::SongChange c = entryChange(held, entry, index, next);
    // Replaces the length entryChange took from the entry: one that records 180 seconds still goes
    // out as 0.
    c.duration = 0;
    c.lyrics = q(held.songText(s(transport::structureText(entry)), "Sections", entry.songTitle));
    c.structure = sections(entry);
    return c;
}

companion::Message setlistEntries(HeldTexts& held, const PerformanceSetlist& setlist) {
    companion::Message list = companion::Message::array();
    // One limit for every entry, worked out from their number before the loop; an empty setlist
    // asks for it with 0.
    const std::size_t most = companion::mostEntryNotesBytes(setlist.entries.size());
    for (const auto& e : setlist.entries)
        list.push_back(companion::setlistEntry(q(e.songId), q(e.songTitle), q(e.songArtist), e.effectiveBpm(),
                                               q(held.listNotes(e, most)), e.isDummy));
    return list;
}

} // namespace vellor::bridge
