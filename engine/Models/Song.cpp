/*
 * Gives the song records their JSON forms and a few derived values. Song::toJson and
 * Song::fromJson drive the rest: they hand metre, instruments and sections to those records' own
 * functions, and each instrument hands on its humanization. The two directions spell the member
 * names separately, so a required member added to the reader alone makes newly written songs fail
 * to load. Errors travel up as exceptions from the innermost record, so a caller gets a whole
 * record or none.
 */
#include "engine/Models/Song.h"

#include "engine/Models/RecordJson.h"

#include <limits>

namespace vellor {

using json::Json;

// --- TimeSignature ---------------------------------------------------------

Json TimeSignature::toJson() const {
    Json j = Json::object();
    j["beats"] = beats;
    j["noteValue"] = noteValue;
    return j;
}

TimeSignature TimeSignature::fromJson(const Json& j) {
    json::requireObject(j, "timeSignature");
    // Filled by position: both fields are the same type, so swapping them, here or in the struct,
    // would still compile.
    return {json::required<std::int64_t>(j, "beats"), json::required<std::int64_t>(j, "noteValue")};
}

// --- SongSection -----------------------------------------------------------

std::string SongSection::id() const { return name + "-" + std::to_string(startBar); }

// Counts both ends: bars 5 to 8 give 4, and an end at 4 with a start at 5 gives 0.
std::int64_t SongSection::barCount() const {
    std::int64_t diff = 0;
    std::int64_t count = 0;
    // On overflow diff holds a wrapped value and can't be used, so comparing the two bars decides
    // which limit to return.
    if (__builtin_sub_overflow(endBar, startBar, &diff))
        return endBar > startBar ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    // The difference can fit and the extra bar still not: a start of 0 with an end at the int64
    // maximum lands here.
    if (__builtin_add_overflow(diff, std::int64_t{1}, &count)) return std::numeric_limits<std::int64_t>::max();
    return count;
}

Json SongSection::toJson() const {
    Json j = Json::object();
    j["name"] = name;
    j["startBar"] = startBar;
    j["endBar"] = endBar;
    j["repeatCount"] = repeatCount;
    return j;
}

SongSection SongSection::fromJson(const Json& j) {
    json::requireObject(j, "section");
    return {json::required<std::string>(j, "name"), json::required<std::int64_t>(j, "startBar"),
            json::required<std::int64_t>(j, "endBar"), json::required<std::int64_t>(j, "repeatCount")};
}

// --- PlaybackMode ----------------------------------------------------------

std::string_view toString(PlaybackMode m) {
    switch (m) {
    case PlaybackMode::stem: return "stem";
    case PlaybackMode::midi: return "midi";
    case PlaybackMode::hybrid: return "hybrid";
    }
    return "stem";
}

std::optional<PlaybackMode> playbackModeFromString(std::string_view s) {
    if (s == "stem") return PlaybackMode::stem;
    if (s == "midi") return PlaybackMode::midi;
    if (s == "hybrid") return PlaybackMode::hybrid;
    return std::nullopt;
}

// --- HumanizationProfile ---------------------------------------------------

Json HumanizationProfile::toJson() const {
    Json j = Json::object();
    j["timingVariance"] = records::number(timingVariance, "timingVariance");
    j["velocityVariance"] = records::number(velocityVariance, "velocityVariance");
    j["articulationVariance"] = records::number(articulationVariance, "articulationVariance");
    j["pushPull"] = records::number(pushPull, "pushPull");
    j["feel"] = records::number(feel, "feel");
    return j;
}

HumanizationProfile HumanizationProfile::fromJson(const Json& j) {
    json::requireObject(j, "humanization");
    // Five doubles in declaration order; reordering the struct's fields would silently mix up the
    // values.
    return {json::required<double>(j, "timingVariance"), json::required<double>(j, "velocityVariance"),
            json::required<double>(j, "articulationVariance"), json::required<double>(j, "pushPull"),
            json::required<double>(j, "feel")};
}

// --- InstrumentConfig ------------------------------------------------------

PlaybackMode InstrumentConfig::effectiveMode() const {
    // A stem instrument without a stem file but with both midiFile and sampleDir named plays as
    // midi; with only one of those two it stays stem.
    if (playbackMode == PlaybackMode::stem) {
        if (canPlayStem()) return PlaybackMode::stem;
        if (canPlayMIDI()) return PlaybackMode::midi;
        // Nothing is playable here, so the result alone does not promise files; canPlayStem still
        // has to be asked.
        return PlaybackMode::stem;
    }
    // Both midi and hybrid arrive here, so a hybrid instrument uses its stem only when the MIDI
    // file or the sample folder is not named.
    if (canPlayMIDI()) return PlaybackMode::midi;
    if (canPlayStem()) return PlaybackMode::stem;
    return PlaybackMode::midi;
}

Json InstrumentConfig::toJson() const {
    Json j = Json::object();
    j["name"] = name;
    if (midiFile) j["midiFile"] = *midiFile;
    if (sampleDir) j["sampleDir"] = *sampleDir;
    if (stemFile) j["stemFile"] = *stemFile;
    j["outputChannel"] = outputChannel;
    j["humanization"] = humanization.toJson();
    // Writes the chosen mode, not effectiveMode, so a fallback to the other mode is never saved as
    // the user's choice.
    j["playbackMode"] = std::string(toString(playbackMode));
    return j;
}

InstrumentConfig InstrumentConfig::fromJson(const Json& j) {
    json::requireObject(j, "instrument");
    InstrumentConfig c;
    c.name = json::required<std::string>(j, "name");
    c.midiFile = json::optional<std::string>(j, "midiFile");
    c.sampleDir = json::optional<std::string>(j, "sampleDir");
    c.stemFile = json::optional<std::string>(j, "stemFile");
    c.outputChannel = json::required<std::int64_t>(j, "outputChannel");
    c.humanization = json::required(j, "humanization", HumanizationProfile::fromJson);
    // The parser answers unknown text with nothing; enumFromJson turns that into a DecodeError
    // that names the member.
    c.playbackMode = json::required(j, "playbackMode", [](const Json& v) {
        return records::enumFromJson<PlaybackMode>(v, "playbackMode", playbackModeFromString);
    });
    return c;
}

// --- Song ------------------------------------------------------------------

Json Song::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["title"] = title;
    j["artist"] = artist;
    if (album) j["album"] = *album;
    if (year) j["year"] = *year;
    j["bpm"] = records::number(bpm, "bpm");
    j["timeSignature"] = timeSignature.toJson();
    if (key) j["key"] = *key;
    j["duration"] = records::number(duration, "duration");
    // Starts as an object so that a song without instruments writes {} and not null, which
    // fromJson refuses for a required member.
    Json inst = Json::object();
    for (const auto& [channel, config] : instruments) inst[channel] = config.toJson();
    j["instruments"] = std::move(inst);
    // Made an array up front for the same reason: no sections must read back as an empty list.
    Json sections = Json::array();
    for (const auto& s : structure) sections.push_back(s.toJson());
    j["structure"] = std::move(sections);
    return j;
}

Song Song::fromJson(const Json& j) {
    json::requireObject(j, "song");
    Song s;
    s.id = json::required<std::string>(j, "id");
    s.title = json::required<std::string>(j, "title");
    s.artist = json::required<std::string>(j, "artist");
    s.album = json::optional<std::string>(j, "album");
    s.year = json::optional<std::int64_t>(j, "year");
    s.bpm = json::required<double>(j, "bpm");
    s.timeSignature = json::required(j, "timeSignature", TimeSignature::fromJson);
    s.key = json::optional<std::string>(j, "key");
    s.duration = json::required<double>(j, "duration");
    s.instruments = json::required(j, "instruments", [](const Json& v) {
        return json::mapOf(v, "instruments", InstrumentConfig::fromJson);
    });
    s.structure = json::required(j, "structure", [](const Json& v) {
        return json::arrayOf(v, "structure", SongSection::fromJson);
    });
    return s;
}

// The names come out in the map's key order, sorted by byte value: "bass" before "drums", whatever
// order they were added in. The display name in each config is not used.
QStringList instrumentNames(const Song& song) {
    QStringList names;
    names.reserve(qsizetype(song.instruments.size()));
    for (const auto& [key, config] : song.instruments) names << QString::fromStdString(key);
    return names;
}

} // namespace vellor
