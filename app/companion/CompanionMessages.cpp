/*
 * Builds the JSON messages for the phones and turns them into UTF-8 bytes with messageText(), the
 * one step here that can fail. The message builders cut nothing, so long notes or lyrics have to
 * go through heldText() before they are handed over, with mostEntryNotesBytes() giving the room
 * for one setlist entry. Nothing is kept between calls.
 */
#include "app/companion/CompanionMessages.h"

#include <algorithm>

namespace vellor::companion {

namespace {
std::string s(const QString& q) { return q.toStdString(); }

// The bytes one byte of a UTF-8 string takes in a message's text (JSON,
// UTF-8 written as it is).
std::size_t writtenBytes(unsigned char b) {
    switch (b) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t': return 2;
    default: return b < 0x20 ? 6 : 1; // other control characters: six-byte escapes
    }
}

// Continuation bytes look like 10xxxxxx. In "é" (C3 A9) the first byte starts a character and the
// second does not, so a cut never falls between them.
bool startsCharacter(unsigned char b) { return (b & 0xC0) != 0x80; }
} // namespace

// One entry gets 32768 bytes and 1000 entries get 32 each. From 1025 entries on the floor of 32
// applies, and the total may then pass kMostSetlistNotesBytes. Zero entries count as one, which
// avoids dividing by zero.
std::size_t mostEntryNotesBytes(std::size_t entries) {
    return std::max(kMostSetlistNotesBytes / std::max<std::size_t>(entries, 1), kLeastEntryNotesBytes);
}

std::string heldText(std::string_view text, std::size_t most, bool* cut) {
    // The mark is three bytes in UTF-8. With most = 10 the room is 7, so eleven plain letters come
    // back as the first seven plus the mark, ten bytes in all.
    const std::size_t room = most > kCutMark.size() ? most - kCutMark.size() : 0;
    std::size_t written = 0;
    std::size_t keep = 0; // the end of the longest run of whole characters that fits the room
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Tested before this byte is added, so keep is a position whose preceding text fits the
        // room.
        if (startsCharacter(b) && written <= room) keep = i;
        written += writtenBytes(b);
        if (written > most) {
            if (cut) *cut = true;
            return std::string(text.substr(0, keep)).append(kCutMark);
        }
    }
    if (cut) *cut = false;
    return std::string(text);
}

Message beatMessage(int bar, int beat, const QString& section) {
    Message m;
    m["type"] = "beat";
    m["bar"] = bar;
    m["beat"] = beat;
    m["section"] = s(section);
    return m;
}

Message countInMessage(int bar, int beat, int bars) {
    Message m;
    m["type"] = "count_in";
    m["bar"] = bar;
    m["beat"] = beat;
    m["bars"] = bars;
    return m;
}

Message progressMessage(double progress, double elapsed, bool playing, bool paused) {
    Message m;
    m["type"] = "progress";
    m["progress"] = progress;
    m["elapsed"] = elapsed;
    m["playing"] = playing;
    m["paused"] = paused;
    return m;
}

Message songChangeMessage(const SongChange& song, NextSong next) {
    Message m;
    m["type"] = "song_change";
    m["title"] = s(song.title);
    m["artist"] = s(song.artist);
    m["bpm"] = song.bpm;
    if (song.shownBpm) m["shownBpm"] = *song.shownBpm;
    m["beatsPerBar"] = song.beatsPerBar;
    m["duration"] = song.duration;
    m["notes"] = s(song.notes);
    m["lyrics"] = s(song.lyrics);
    // Receivers get a list even when the structure is null or some other type.
    m["structure"] = song.structure.is_array() ? song.structure : Message::array();
    m["index"] = song.index;
    if (next == NextSong::AlwaysWritten) {
        m["nextTitle"] = s(song.nextTitle.value_or(QString()));
        m["nextBpm"] = song.nextBpm.value_or(0.0);
    } else {
        if (song.nextTitle) m["nextTitle"] = s(*song.nextTitle);
        if (song.nextBpm) m["nextBpm"] = *song.nextBpm;
    }
    return m;
}

Message setlistMessage(const Message& entries, int currentIndex, const QString& name) {
    Message m;
    m["type"] = "setlist";
    m["entries"] = entries.is_array() ? entries : Message::array();
    m["currentIndex"] = currentIndex;
    m["name"] = s(name);
    return m;
}

Message noSetlistMessage() { return setlistMessage(Message::array(), 0, QString()); }

Message setlistEntry(const QString& songId, const QString& title, const QString& artist, double bpm,
                     const QString& notes, bool isDummy) {
    Message m;
    m["songId"] = s(songId);
    m["title"] = s(title);
    m["artist"] = s(artist);
    m["bpm"] = bpm;
    m["notes"] = s(notes);
    m["isDummy"] = isDummy;
    return m;
}

// Callers must expect nullopt and send nothing then; the encoder's exception does not leave this
// function.
std::optional<QByteArray> messageText(const Message& message) {
    if (!message.is_object()) return std::nullopt;
    try {
        return json::toBytes(json::compact(message));
    } catch (const json::EncodeError&) {
        return std::nullopt;
    }
}

} // namespace vellor::companion
