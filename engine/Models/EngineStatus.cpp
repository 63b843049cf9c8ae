/*
 * Converts the engine's status to JSON and back for remote controllers. Reading is strict, unlike
 * that of the effects chain: the core members must be present and of their kind, or decoding fails
 * instead of falling back to defaults. Members held as optionals are left out when empty and may
 * be absent when read. Instruments are nested objects with their own pair of functions, and enums
 * travel as the words of toString.
 */
#include "engine/Models/EngineStatus.h"

#include "engine/Models/RecordJson.h"

namespace vellor {

using json::Json;
using records::number;

std::string_view toString(TransportState s) {
    // The switch has no default, so a compiler can warn when a new state lacks its word. The
    // return after it covers a value outside the enumerators.
    switch (s) {
    case TransportState::stopped: return "stopped";
    case TransportState::playing: return "playing";
    case TransportState::paused: return "paused";
    case TransportState::loading: return "loading";
    }
    return "stopped";
}

std::optional<TransportState> transportStateFromString(std::string_view s) {
    // Searches by toString, so the words are spelled in one place. A new state must be added to
    // this list as well, or it could be written but not read back.
    for (auto t : {TransportState::stopped, TransportState::playing, TransportState::paused, TransportState::loading})
        if (toString(t) == s) return t;
    return std::nullopt;
}

Json InstrumentStatus::toJson() const {
    Json j = Json::object();
    j["name"] = name;
    j["volume"] = number(volume, "volume");
    j["isMuted"] = isMuted;
    j["humanization"] = humanization.toJson();
    j["playbackMode"] = std::string(toString(playbackMode));
    j["canPlayMIDI"] = canPlayMIDI;
    j["canPlayStem"] = canPlayStem;
    return j;
}

InstrumentStatus InstrumentStatus::fromJson(const Json& j) {
    json::requireObject(j, "instrument status");
    InstrumentStatus s;
    s.name = json::required<std::string>(j, "name");
    s.volume = json::required<float>(j, "volume");
    s.isMuted = json::required<bool>(j, "isMuted");
    // The nested profile is decoded by its own function, so its rules on missing members apply,
    // not those of this record.
    s.humanization = json::required(j, "humanization", HumanizationProfile::fromJson);
    s.playbackMode = json::required(j, "playbackMode", [](const Json& v) {
        // The text goes through playbackModeFromString, which must know each word that toString
        // writes for the mode.
        return records::enumFromJson<PlaybackMode>(v, "playbackMode", playbackModeFromString);
    });
    s.canPlayMIDI = json::required<bool>(j, "canPlayMIDI");
    s.canPlayStem = json::required<bool>(j, "canPlayStem");
    return s;
}

Json EngineStatus::toJson() const {
    Json j = Json::object();
    j["state"] = std::string(toString(state));
    // Left out when there is no song, so a reader can tell that from a song with an empty title.
    if (currentSong) j["currentSong"] = *currentSong;
    j["currentBar"] = currentBar;
    j["currentBeat"] = currentBeat;
    j["bpm"] = number(bpm, "bpm");
    j["masterVolume"] = number(masterVolume, "masterVolume");
    j["clickEnabled"] = clickEnabled;
    j["clickVolume"] = number(clickVolume, "clickVolume");
    j["countInBars"] = countInBars;
    // Written even when empty: a status without instruments carries an empty array, because
    // fromJson requires the key.
    Json list = Json::array();
    for (const auto& i : instruments) list.push_back(i.toJson());
    j["instruments"] = std::move(list);
    // Tests whether a value is held, not what it is: a countInAudible of false is still written,
    // and so is a beatOffset of 0.
    if (countInAudible) j["countInAudible"] = *countInAudible;
    if (clickBpm) j["clickBpm"] = number(*clickBpm, "clickBpm");
    if (beatOffset) j["beatOffset"] = number(*beatOffset, "beatOffset");
    if (tapBpm) j["tapBpm"] = number(*tapBpm, "tapBpm");
    if (trimStart) j["trimStart"] = number(*trimStart, "trimStart");
    if (trimEnd) j["trimEnd"] = number(*trimEnd, "trimEnd");
    return j;
}

EngineStatus EngineStatus::fromJson(const Json& j) {
    json::requireObject(j, "engine status");
    EngineStatus s;
    s.state = json::required(j, "state", [](const Json& v) {
        return records::enumFromJson<TransportState>(v, "state", transportStateFromString);
    });
    s.currentSong = json::optional<std::string>(j, "currentSong");
    s.currentBar = json::required<std::int64_t>(j, "currentBar");
    s.currentBeat = json::required<std::int64_t>(j, "currentBeat");
    s.bpm = json::required<double>(j, "bpm");
    s.masterVolume = json::required<float>(j, "masterVolume");
    s.clickEnabled = json::required<bool>(j, "clickEnabled");
    s.clickVolume = json::required<float>(j, "clickVolume");
    s.countInBars = json::required<std::int64_t>(j, "countInBars");
    // The array's order is kept, as toJson writes the instruments in the order of the vector.
    s.instruments = json::required(j, "instruments", [](const Json& v) {
        return json::arrayOf(v, "instruments", InstrumentStatus::fromJson);
    });
    // From here on a missing key gives an empty optional and not a made-up value, so a caller can
    // tell "not reported" from false or 0.
    s.countInAudible = json::optional<bool>(j, "countInAudible");
    s.clickBpm = json::optional<double>(j, "clickBpm");
    s.beatOffset = json::optional<double>(j, "beatOffset");
    s.tapBpm = json::optional<double>(j, "tapBpm");
    s.trimStart = json::optional<double>(j, "trimStart");
    s.trimEnd = json::optional<double>(j, "trimEnd");
    return s;
}

} // namespace vellor
