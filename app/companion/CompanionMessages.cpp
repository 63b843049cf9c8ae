#include "app/companion/CompanionMessages.h"

namespace vellor::companion {

namespace {
std::string s(const QString& q) { return q.toStdString(); }
} // namespace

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

std::optional<QByteArray> messageText(const Message& message) {
    if (!message.is_object()) return std::nullopt;
    try {
        return json::toBytes(json::compact(message));
    } catch (const json::EncodeError&) {
        return std::nullopt;
    }
}

} // namespace vellor::companion
