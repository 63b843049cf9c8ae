#pragma once
// The messages the leader sends to bandmates' phones (local server and hosted
// relay alike): JSON objects with a "type" of "beat", "count_in",
// "progress", "song_change" or "setlist", one per WebSocket text message.
#include "platform/core/Json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vellor::companion {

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
