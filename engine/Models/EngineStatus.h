#pragma once
// The engine's state as reported to remote controllers, and its JSON form.
#include "engine/Models/Song.h"
#include "platform/core/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellor {

enum class TransportState { stopped, playing, paused, loading };
std::string_view toString(TransportState s);
std::optional<TransportState> transportStateFromString(std::string_view s);

struct InstrumentStatus {
    std::string name; // channel name: the instrument's key in Song::instruments
    float volume = 0.8f;
    bool isMuted = false;
    HumanizationProfile humanization;
    PlaybackMode playbackMode = PlaybackMode::stem;
    bool canPlayMIDI = false;
    bool canPlayStem = false;

    json::Json toJson() const;
    static InstrumentStatus fromJson(const json::Json& j);
    bool operator==(const InstrumentStatus&) const = default;
};

struct EngineStatus {
    TransportState state = TransportState::stopped;
    std::optional<std::string> currentSong; // title; absent without a song
    std::int64_t currentBar = 0;
    std::int64_t currentBeat = 0;
    double bpm = 0;
    float masterVolume = 1.0f;
    bool clickEnabled = false;
    float clickVolume = 1.0f;
    std::int64_t countInBars = 0;
    std::vector<InstrumentStatus> instruments;
    // The rest of the performance controls; absent from an older peer's
    // status (and so optional when read).
    std::optional<bool> countInAudible;
    std::optional<double> clickBpm;    // the tempo the click plays
    std::optional<double> beatOffset;  // seconds
    std::optional<double> tapBpm;      // the last tapped tempo
    std::optional<double> trimStart;   // the loaded song's trim, seconds
    std::optional<double> trimEnd;

    json::Json toJson() const; // throws json::EncodeError on a non-finite number
    static EngineStatus fromJson(const json::Json& j); // throws json::DecodeError
    bool operator==(const EngineStatus&) const = default;
};

} // namespace vellor
