/*
 * Turns setlists, their entries and saved mixes into JSON and back, refreshes the song facts
 * entries have copied, adds up running times and holds numbers to their ranges. Encoding and
 * decoding run down the same nesting: a setlist calls its entries, an entry calls its mix, and an
 * exception at one level leaves the whole call. Decoding keeps numbers as they were read;
 * holdToRanges is a separate pass over the finished value and walks the same nesting with a
 * growing field path. The records are plain values, so nothing is shared between calls except one
 * compiled date pattern.
 */
#include "app/state/SetlistRecords.h"

#include "engine/Models/RecordJson.h"
#include "platform/core/Format.h"
#include "platform/core/Uuid.h"

#include <QRegularExpression>

#include <unordered_map>

namespace vellor {

using json::Json;

// --- TransitionMode --------------------------------------------------------

std::string_view toString(TransitionMode m) {
    // These strings are what setlist files store, so changing one makes files that hold the old
    // spelling fail to decode.
    switch (m) {
    case TransitionMode::manual: return "manual";
    case TransitionMode::autoAdvance: return "autoAdvance";
    case TransitionMode::immediate: return "immediate";
    }
    // Reached when the value is none of the enumerators, for instance after a cast from an
    // integer; such a mode is written as manual.
    return "manual";
}

std::optional<TransitionMode> transitionModeFromString(std::string_view s) {
    // Inverts toString by trying each listed mode, so the spellings stand in one place. A new mode
    // has to be added to both allTransitionModes and the switch: left out of the array, its name
    // is written but can't be read back. The match is exact, so "Manual" gives nullopt.
    for (TransitionMode m : allTransitionModes)
        if (toString(m) == s) return m;
    return std::nullopt;
}

// --- dates -----------------------------------------------------------------

std::string setlistDateText(const QDateTime& when) {
    // The Z is quoted literal text, not a computed zone, so the conversion to UTC has to come
    // first: 21:15:00 at UTC+1 becomes 20:15:00Z. Milliseconds are dropped, so a date that carries
    // them compares unequal to itself after a trip through text.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")).toStdString();
}

std::optional<QDateTime> setlistDateFromText(std::string_view text) {
    // Tests the shape alone, because Qt::ISODate by itself also takes other forms, such as a date
    // with no time or with a numeric offset. Static, so the pattern is built once.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (!form.match(s).hasMatch()) return std::nullopt;
    QDateTime when = QDateTime::fromString(s, Qt::ISODate);
    // Catches text of the right shape that names no real date: "2025-13-01T00:00:00Z" passes the
    // pattern but has no month 13.
    if (!when.isValid()) return std::nullopt;
    return when.toUTC();
}

namespace {

QDateTime requiredDate(const Json& j, const char* key) {
    const auto text = json::required<std::string>(j, key);
    auto when = setlistDateFromText(text);
    // Text that is present but not in the accepted form becomes a decode error naming the key, so
    // a bad date fails the whole setlist instead of leaving an invalid QDateTime in it.
    if (!when) throw json::DecodeError("expected a date like 2025-03-01T20:15:00Z (\"" + std::string(key) + "\")");
    return *when;
}

// The channel maps of a mix: names are read and written here, once.
template <class T>
std::map<QString, T> requiredMap(const Json& j, const char* key) {
    // Reads into a map with std::string names first; the loop below then converts the names to
    // QString. The key goes down to each level of the read, including the single values.
    const auto read = json::required(j, key, [key](const Json& v) {
        return json::mapOf(v, key, [key](const Json& e) { return json::value<T>(e, key); });
    });
    std::map<QString, T> out;
    for (const auto& [name, v] : read) out.emplace(QString::fromStdString(name), v);
    return out;
}

template <class T>
Json channelMap(const std::map<QString, T>& m, std::string_view key) {
    // Starting from an object means an empty map is written as {}, which requiredMap can read back
    // as an empty map.
    Json out = Json::object();
    for (const auto& [name, v] : m) {
        // Floating-point values go through records::number, which refuses non-finite ones; bools
        // are stored directly. The branch is chosen at compile time from T.
        if constexpr (std::is_floating_point_v<T>) out[name.toStdString()] = records::number(v, key);
        else out[name.toStdString()] = v;
    }
    return out;
}

} // namespace

// --- MixerSnapshot ---------------------------------------------------------

Json MixerSnapshot::toJson() const {
    Json j = Json::object();
    j["stemVolumes"] = channelMap(stemVolumes, "stemVolumes");
    j["stemMutes"] = channelMap(stemMutes, "stemMutes");
    j["stemSolos"] = channelMap(stemSolos, "stemSolos");
    // Unset and empty are different states: an empty map is still written, as {}, and decodes to a
    // set but empty value, while an unset one writes no key.
    if (stemMutesBeforeSolo) j["stemMutesBeforeSolo"] = channelMap(*stemMutesBeforeSolo, "stemMutesBeforeSolo");
    j["masterVolume"] = records::number(masterVolume, "masterVolume");
    j["clickEnabled"] = clickEnabled;
    j["clickVolume"] = records::number(clickVolume, "clickVolume");
    j["countInBars"] = countInBars;
    j["countInAudioEnabled"] = countInAudioEnabled;
    return j;
}

MixerSnapshot MixerSnapshot::fromJson(const Json& j) {
    json::requireObject(j, "mixerSnapshot");
    MixerSnapshot s;
    s.stemVolumes = requiredMap<float>(j, "stemVolumes");
    s.stemMutes = requiredMap<bool>(j, "stemMutes");
    s.stemSolos = requiredMap<bool>(j, "stemSolos");
    // A missing key and an explicit null both leave the field unset. The contains test comes
    // first, so the look-up is made just for a key that exists. A value that is present must be a
    // full map of bools, or the mix fails to decode.
    if (j.contains("stemMutesBeforeSolo") && !j["stemMutesBeforeSolo"].is_null())
        s.stemMutesBeforeSolo = requiredMap<bool>(j, "stemMutesBeforeSolo");
    s.masterVolume = json::required<float>(j, "masterVolume");
    s.clickEnabled = json::required<bool>(j, "clickEnabled");
    s.clickVolume = json::required<float>(j, "clickVolume");
    s.countInBars = json::required<std::int64_t>(j, "countInBars");
    s.countInAudioEnabled = json::required<bool>(j, "countInAudioEnabled");
    return s;
}

// --- SetlistEntry ----------------------------------------------------------

SetlistEntry::SetlistEntry(std::string songId, std::string songTitle, std::string songArtist, double songBpm,
                           std::optional<double> songDuration, std::string notes)
    : id(newUuidString()),
      songId(std::move(songId)),
      songTitle(std::move(songTitle)),
      songArtist(std::move(songArtist)),
      songBpm(songBpm),
      songDuration(songDuration),
      notes(std::move(notes)) {}

// Copies field by field so that the notes text isn't copied merely to be thrown away. A field
// added to SetlistEntry must be added here too, or the copy silently carries its default. The id
// is kept, so the result still identifies the same entry.
SetlistEntry SetlistEntry::withoutNotes() const {
    SetlistEntry e;
    e.id = id;
    e.songId = songId;
    e.songTitle = songTitle;
    e.songArtist = songArtist;
    e.songBpm = songBpm;
    e.songDuration = songDuration;
    e.mixerSnapshot = mixerSnapshot;
    e.bpmOverride = bpmOverride;
    e.countInBars = countInBars;
    e.durationOverride = durationOverride;
    e.isDummy = isDummy;
    e.timeSignature = timeSignature;
    e.clickEnabled = clickEnabled;
    e.key = key;
    e.structure = structure;
    return e;
}

SetlistEntry SetlistEntry::dummy(std::string title, std::string artist, double bpm, TimeSignature timeSignature,
                                 bool clickEnabled, std::optional<std::string> key, std::vector<SongSection> structure,
                                 std::string notes) {
    // The constructor makes the entry's id itself, so this UUID serves songId alone. With no song
    // duration, the entry counts as 0 seconds in the setlist's total until it gets a
    // durationOverride.
    SetlistEntry e("dummy_" + newUuidString(), std::move(title), std::move(artist), bpm, std::nullopt,
                   std::move(notes));
    e.isDummy = true;
    e.timeSignature = timeSignature;
    e.clickEnabled = clickEnabled;
    e.key = std::move(key);
    e.structure = std::move(structure);
    return e;
}

bool SetlistEntry::takeSongFacts(const Song& song) {
    // Click-only entries are refused before ids are compared, so their typed-in title, artist and
    // tempo can't be overwritten by a library song.
    if (isDummy || songId != song.id) return false;
    const std::optional<double> duration = song.duration;
    // Compares all four facts before writing, so the result reports a real change: if the song's
    // tempo went from 120 to 121, the first call returns true and a repeat with the same song
    // returns false.
    if (songTitle == song.title && songArtist == song.artist && songBpm == song.bpm && songDuration == duration)
        return false;
    songTitle = song.title;
    songArtist = song.artist;
    songBpm = song.bpm;
    songDuration = duration;
    return true;
}

Json SetlistEntry::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["songId"] = songId;
    j["songTitle"] = songTitle;
    j["songArtist"] = songArtist;
    j["songBpm"] = records::number(songBpm, "songBpm");
    // Optional fields write no key when unset, so a reader can tell "no override" from an override
    // whose value is 0.
    if (songDuration) j["songDuration"] = records::number(*songDuration, "songDuration");
    j["notes"] = notes;
    if (mixerSnapshot) j["mixerSnapshot"] = mixerSnapshot->toJson();
    if (bpmOverride) j["bpmOverride"] = records::number(*bpmOverride, "bpmOverride");
    if (countInBars) j["countInBars"] = *countInBars;
    if (durationOverride) j["durationOverride"] = records::number(*durationOverride, "durationOverride");
    j["isDummy"] = isDummy;
    if (timeSignature) j["timeSignature"] = timeSignature->toJson();
    j["clickEnabled"] = clickEnabled;
    if (key) j["key"] = *key;
    Json sections = Json::array();
    for (const auto& s : structure) sections.push_back(s.toJson());
    j["structure"] = std::move(sections);
    return j;
}

SetlistEntry SetlistEntry::fromJson(const Json& j) {
    json::requireObject(j, "entry");
    SetlistEntry e;
    e.id = json::required<std::string>(j, "id");
    e.songId = json::required<std::string>(j, "songId");
    e.songTitle = json::required<std::string>(j, "songTitle");
    e.songArtist = json::required<std::string>(j, "songArtist");
    e.songBpm = json::required<double>(j, "songBpm");
    e.songDuration = json::optional<double>(j, "songDuration");
    e.notes = json::required<std::string>(j, "notes");
    e.mixerSnapshot = json::optional(j, "mixerSnapshot", &MixerSnapshot::fromJson);
    e.bpmOverride = json::optional<double>(j, "bpmOverride");
    e.countInBars = json::optional<std::int64_t>(j, "countInBars");
    e.durationOverride = json::optional<double>(j, "durationOverride");
    // Files written before these fields existed lack them.
    e.isDummy = json::optional<bool>(j, "isDummy").value_or(false);
    e.timeSignature = json::optional(j, "timeSignature", &TimeSignature::fromJson);
    // Falls back to true, matching the member's default, so an entry from a file without this key
    // keeps its click on.
    e.clickEnabled = json::optional<bool>(j, "clickEnabled").value_or(true);
    e.key = json::optional<std::string>(j, "key");
    e.structure = json::optional(j, "structure", [](const Json& v) {
                      return json::arrayOf(v, "structure", &SongSection::fromJson);
                  }).value_or(std::vector<SongSection>{});
    return e;
}

// --- PerformanceSetlist ----------------------------------------------------

PerformanceSetlist::PerformanceSetlist(std::string name, std::vector<SetlistEntry> entries,
                                       TransitionMode transitionMode, double gapSeconds)
    : id(newUuidString()),
      name(std::move(name)),
      entries(std::move(entries)),
      transitionMode(transitionMode),
      gapSeconds(gapSeconds),
      createdAt(QDateTime::currentDateTimeUtc()),
      updatedAt(QDateTime::currentDateTimeUtc()) {}

double PerformanceSetlist::totalDuration() const {
    double total = 0.0;
    // An override wins even when it is 0. Entries with an override of 200 over a song of 180, a
    // song of 240 with no override, and a click-only entry with neither give 200 + 240 + 0 = 440,
    // shown as 7:20. The gaps between entries aren't counted.
    for (const auto& e : entries) total += e.durationOverride.value_or(e.songDuration.value_or(0.0));
    return total;
}

QString PerformanceSetlist::formattedDuration() const { return fmt::minutesSeconds(totalDuration()); }

bool PerformanceSetlist::takeSongFacts(const Song& song) {
    bool changed = false;
    // The call must run for each entry, which |= ensures; writing changed || e.takeSongFacts(song)
    // would skip the entries after the first change. A song may occur several times in one
    // setlist.
    for (auto& e : entries) changed |= e.takeSongFacts(song);
    return changed;
}

bool PerformanceSetlist::takeLibraryFacts(const std::vector<Song>& library) {
    // Every save of a setlist comes here: one look-up per entry, however
    // long the setlist and the library.
    std::unordered_map<std::string_view, const Song*> byId;
    // The map holds views of the songs' ids and pointers to the songs, so it is good just while
    // the library vector stays alive and unaltered, here the length of this call.
    byId.reserve(library.size());
    // Iterates by reference because the address of each element is kept; a copy would leave
    // dangling pointers. If two songs share an id, emplace keeps the first.
    for (const Song& s : library) byId.emplace(s.id, &s);
    bool changed = false;
    // Entries whose song isn't found are passed over and keep their copied facts. takeSongFacts
    // still makes its own click-only check on those that are found.
    for (auto& e : entries)
        if (const auto song = byId.find(e.songId); song != byId.end()) changed |= e.takeSongFacts(*song->second);
    return changed;
}

Json PerformanceSetlist::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    Json list = Json::array();
    for (const auto& e : entries) list.push_back(e.toJson());
    j["entries"] = std::move(list);
    j["transitionMode"] = std::string(toString(transitionMode));
    j["gapSeconds"] = records::number(gapSeconds, "gapSeconds");
    // Both dates are cut to whole seconds here, while a new setlist is stamped with the current
    // time. A setlist read back from its own JSON can therefore differ from the one in memory
    // under operator==.
    j["createdAt"] = setlistDateText(createdAt);
    j["updatedAt"] = setlistDateText(updatedAt);
    return j;
}

// Decodes all or nothing: an exception from one entry, or from a mix inside it, abandons the
// setlist, so no partly filled value is returned.
PerformanceSetlist PerformanceSetlist::fromJson(const Json& j) {
    json::requireObject(j, "setlist");
    PerformanceSetlist s;
    s.id = json::required<std::string>(j, "id");
    s.name = json::required<std::string>(j, "name");
    s.entries = json::required(j, "entries", [](const Json& v) {
        return json::arrayOf(v, "entries", &SetlistEntry::fromJson);
    });
    s.transitionMode = json::required(j, "transitionMode", [](const Json& v) {
        return records::enumFromJson<TransitionMode>(v, "transitionMode", transitionModeFromString);
    });
    s.gapSeconds = json::required<double>(j, "gapSeconds");
    s.createdAt = requiredDate(j, "createdAt");
    s.updatedAt = requiredDate(j, "updatedAt");
    return s;
}

std::string PerformanceSetlist::toFileText() const { return json::pretty(toJson()); }

// --- ranges ----------------------------------------------------------------

void holdToRanges(MixerSnapshot& m, RangeCheck& check, const std::string& field) {
    // Bound by reference so the clamped volume replaces the one in the map. Channel names stay as
    // they are, and mutes and solos have no range to hold.
    for (auto& [name, volume] : m.stemVolumes)
        volume = check.clamp(field + "stemVolumes." + name.toStdString(), volume, ranges::kLevel);
    m.masterVolume = check.clamp(field + "masterVolume", m.masterVolume, ranges::kLevel);
    m.clickVolume = check.clamp(field + "clickVolume", m.clickVolume, ranges::kLevel);
    m.countInBars = check.clamp(field + "countInBars", m.countInBars, ranges::kCountInBars);
}

namespace {
// Works in place and passes the field path on. Optional numbers are checked just when set, so an
// absent override stays absent and the song's own value still applies.
void holdToRanges(SetlistEntry& e, RangeCheck& check, const std::string& field) {
    e.songBpm = check.tempo(field + "songBpm", e.songBpm, ranges::kTempo.lo);
    if (e.bpmOverride) e.bpmOverride = check.tempo(field + "bpmOverride", *e.bpmOverride, ranges::kTempo.lo);
    if (e.countInBars) e.countInBars = check.clamp(field + "countInBars", *e.countInBars, ranges::kCountInBars);
    if (e.songDuration) e.songDuration = check.clamp(field + "songDuration", *e.songDuration, ranges::kSongSeconds);
    if (e.durationOverride)
        e.durationOverride = check.clamp(field + "durationOverride", *e.durationOverride, ranges::kSongSeconds);
    if (e.timeSignature) check.metre(field + "timeSignature", *e.timeSignature);
    check.sections(field + "structure", e.structure);
    // The prefix has to end in its own dot, because the callee appends names directly: the third
    // entry's master volume is reported as "entries[2].mixerSnapshot.masterVolume".
    if (e.mixerSnapshot) holdToRanges(*e.mixerSnapshot, check, field + "mixerSnapshot.");
}
} // namespace

void holdToRanges(PerformanceSetlist& setlist, RangeCheck& check) {
    setlist.gapSeconds = check.clamp("gapSeconds", setlist.gapSeconds, ranges::kGapSeconds);
    // Counts by index because the field path needs the position, which starts at 0. With no
    // entries, the gap is the sole number checked.
    for (std::size_t i = 0; i < setlist.entries.size(); ++i)
        holdToRanges(setlist.entries[i], check, "entries[" + std::to_string(i) + "].");
}

} // namespace vellor
