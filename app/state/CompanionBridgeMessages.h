#pragma once
// The companion messages the application builds from its own state: the
// "song_change" of a library song or of a click-only setlist entry, and the
// entries of the "setlist" message. Sending them is AppState's.
#include "app/companion/CompanionMessages.h"
#include "app/state/SetlistRecords.h"
#include "engine/Models/Song.h"

#include <QString>

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace vellor::bridge {

// The leader's free texts as the phones get them, held to their sizes
// (companion::heldText): each entry's notes in the setlist list, the current
// item's notes and lyrics in its "song_change". A text that had to be cut is
// logged once (by what it is, whose, and its length), not at every message
// that carries it.
class HeldTexts {
public:
    // An entry's notes in the "setlist" message, in at most `most` bytes
    // (companion::mostEntryNotesBytes).
    std::string listNotes(const SetlistEntry& entry, std::size_t most);
    // The current item's notes or lyrics (`what`: "Notes", "Lyrics") in
    // its "song_change"; `title` names it in the log.
    std::string songText(std::string_view text, const char* what, std::string_view title);

private:
    std::string held(std::string_view text, std::size_t most, const char* what, std::string_view title);

    // What was cut and how long it was: logged already.
    std::set<std::pair<QString, std::size_t>> logged_;
};

// The setlist entry after `index`, when there is one.
const SetlistEntry* nextEntry(const PerformanceSetlist* setlist, std::optional<int> index);

// "song_change" of a song for the local phones, twelve keys: type, title,
// artist, bpm (the song's own: its beats' grid), shownBpm (the tempo the
// stage shows for it: the tempo of the setlist entry that plays it),
// beatsPerBar, duration, notes (the leader's notes: those of that entry),
// lyrics (the lyrics file), index, nextTitle and nextBpm ("" and 0 without
// a next entry). The notes and lyrics come held (HeldTexts::songText).
companion::Message songMessage(const Song& song, const QString& notes, const QString& lyrics, double shownBpm,
                               int index, const SetlistEntry* next);
// The same song for the relay: no structure.
companion::SongChange songChange(const Song& song, const QString& notes, const QString& lyrics, double shownBpm,
                                 int index, const SetlistEntry* next);

// A song entry of the live setlist that plays nothing (its song missing, or
// failing to load): its title, artist, tempo, length (0 when unknown) and
// notes as the setlist holds them, 4 beats a bar, no lyrics, and what went
// wrong as the stage shows it. Its notes held by `held`, as every entry's
// below.
companion::SongChange entryChange(HeldTexts& held, const SetlistEntry& entry, int index, const SetlistEntry* next);
// Its "song_change": the song message's keys and "problem" (such as
// "SONG MISSING"); the next-entry fields as `next` says.
companion::Message entryMessage(HeldTexts& held, const SetlistEntry& entry, const QString& problem, int index,
                                const SetlistEntry* next,
                                companion::NextSong written = companion::NextSong::AlwaysWritten);

// "song_change" of a click-only entry for the local phones, eleven keys: the
// ten above with the entry's own tempo, metre (4 without one), duration 0 and
// notes, plus "lyrics", the entry's structure text.
companion::Message dummyMessage(HeldTexts& held, const SetlistEntry& entry, int index, const SetlistEntry* next);
// The same entry for the relay, with the section list; next-entry fields
// only when there is a next entry.
companion::SongChange dummyChange(HeldTexts& held, const SetlistEntry& entry, int index, const SetlistEntry* next);

// One {"songId","title","artist","bpm","notes","isDummy"} per entry.
companion::Message setlistEntries(HeldTexts& held, const PerformanceSetlist& setlist);

} // namespace vellor::bridge
