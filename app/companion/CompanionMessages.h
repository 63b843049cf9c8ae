#pragma once
// The messages the leader sends to bandmates' phones (local server and hosted
// relay alike): JSON objects with a "type" of "beat", "count_in",
// "progress", "song_change" or "setlist", one per WebSocket text message.
#include "platform/core/Json.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vellor::companion {

// The free text a message carries (the leader's notes, the lyrics) is held
// to a size, in bytes as the message writes it (escapes included), so that
// however long the texts, every message of a set stays well within what a
// relay takes in one message (64 KB) and far from what a phone may leave
// unsent before the server closes it (CompanionServer::Options::maxUnsentBytes):
// a "song_change" carries at most 48 KB of them, a "setlist" of up to a
// thousand entries at most 32 KB of notes.
inline constexpr std::size_t kMostSongTextBytes = 24 * 1024;    // "notes" and "lyrics" of "song_change"
inline constexpr std::size_t kMostSetlistNotesBytes = 32 * 1024; // all "notes" of a "setlist" together
inline constexpr std::size_t kLeastEntryNotesBytes = 32;        // each entry's, however many entries
// What each entry's notes may take in a "setlist" of `entries` entries: its
// share of kMostSetlistNotesBytes (all of it for a list of one).
std::size_t mostEntryNotesBytes(std::size_t entries);
// What ends a text that was cut.
inline constexpr std::string_view kCutMark = "…";

// `text` (UTF-8) as a message carries it: whole when the message writes it
// in at most `most` bytes, else its first whole characters that leave room
// for kCutMark, then the mark. Reads no further into `text` than that.
// Whether it was cut goes to `cut`.
std::string heldText(std::string_view text, std::size_t most, bool* cut = nullptr);

// Key order is insertion order, so "type" reads first; receivers read keys by name.
using Message = json::OrderedJson;

// What a "song_change" message tells the phones.
struct SongChange {
    QString title;
    QString artist;
    double bpm = 0;                  // the song's tempo: its beats' grid
    std::optional<double> shownBpm;  // the tempo the stage shows for it, when that is another (written when set)
    int beatsPerBar = 4;
    double duration = 0;  // seconds
    QString notes;
    QString lyrics;
    Message structure = Message::array(); // the song's sections, passed through unchanged
    int index = 0;                        // position in the setlist
    std::optional<QString> nextTitle;
    std::optional<double> nextBpm;
};

// How absent next-song fields are written: the local server always writes all
// twelve keys ("" and 0 for absent ones); the relay copy leaves them out.
enum class NextSong { AlwaysWritten, OmittedWhenAbsent };

// "beat": bar and beat counted from 0; section is "" outside any section.
Message beatMessage(int bar, int beat, const QString& section);
// "count_in": a beat of the count-in before playback starts: bar and beat
// within the count-in (from 0) and its length in bars. Not a beat of the
// song: the song's first "beat" (bar 0, beat 0) follows on its downbeat.
Message countInMessage(int bar, int beat, int bars);
// "progress": progress 0..1, elapsed seconds.
Message progressMessage(double progress, double elapsed, bool playing, bool paused);
Message songChangeMessage(const SongChange& song, NextSong next = NextSong::AlwaysWritten);
// "setlist": entries (an array of objects, see setlistEntry) pass through unchanged.
Message setlistMessage(const Message& entries, int currentIndex, const QString& name);
// "setlist" without entries or name: no setlist is live (any shown before is over).
Message noSetlistMessage();

// One object of a "setlist" message's "entries".
Message setlistEntry(const QString& songId, const QString& title, const QString& artist, double bpm,
                     const QString& notes, bool isDummy);

// Compact UTF-8 JSON text of a message; nullopt when it cannot be written
// (a non-finite number, a value that is not an object).
std::optional<QByteArray> messageText(const Message& message);

} // namespace vellor::companion
