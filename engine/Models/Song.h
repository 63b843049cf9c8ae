#pragma once
// The song records: a song's metadata, metre, sections and instruments, and
// their JSON forms (the content of a package's song.json).
//
// JSON rules shared by every record here: member names are the field names;
// absent optional fields are left out (never null); on reading, a missing or
// null optional member is absent, a missing or null required member, a value
// of the wrong type or a fraction in an integer fails the whole record (nested
// records included), and unknown members are ignored.
#include "platform/core/Json.h"

#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellor {

struct TimeSignature {
    std::int64_t beats = 4;
    std::int64_t noteValue = 4;

    static const TimeSignature common; // 4/4, the default metre
    static const TimeSignature waltz;  // 3/4

    json::Json toJson() const;
    static TimeSignature fromJson(const json::Json& j);
    bool operator==(const TimeSignature&) const = default;
};
inline constexpr TimeSignature TimeSignature::common{4, 4};
inline constexpr TimeSignature TimeSignature::waltz{3, 4};

struct SongSection {
    std::string name;
    std::int64_t startBar = 1; // first bar, counted from 1
    std::int64_t endBar = 1;   // last bar, included
    std::int64_t repeatCount = 1;

    // Identity: name, "-", start bar ("intro-1"). Same name and start, same id.
    std::string id() const;
    // endBar - startBar + 1; zero or less when the end lies before the start
    // (saturates at the limits of int64 instead of overflowing).
    std::int64_t barCount() const;

    json::Json toJson() const;
    static SongSection fromJson(const json::Json& j);
    bool operator==(const SongSection&) const = default;
};

enum class PlaybackMode { stem, midi, hybrid };
std::string_view toString(PlaybackMode m);
std::optional<PlaybackMode> playbackModeFromString(std::string_view s);

struct HumanizationProfile {
    double timingVariance = 0.012;      // seconds
    double velocityVariance = 0.1;      // relative to the velocity
    double articulationVariance = 0.05; // weight of articulation changes
    double pushPull = 0.0;              // constant shift; negative is earlier
    double feel = 0.7;                  // factor on the three variances

    // `default` is a keyword, so the default profile is `standard`.
    static const HumanizationProfile standard;
    static const HumanizationProfile tight;
    static const HumanizationProfile loose;

    json::Json toJson() const;
    static HumanizationProfile fromJson(const json::Json& j);
    bool operator==(const HumanizationProfile&) const = default;
};
inline constexpr HumanizationProfile HumanizationProfile::standard{0.012, 0.1, 0.05, 0.0, 0.7};
inline constexpr HumanizationProfile HumanizationProfile::tight{0.005, 0.05, 0.02, 0.0, 0.3};
inline constexpr HumanizationProfile HumanizationProfile::loose{0.025, 0.18, 0.12, -0.1, 1.0};

struct InstrumentConfig {
    std::string name; // display name; the song's map key is the channel name
    std::optional<std::string> midiFile;  // relative to the package folder
    std::optional<std::string> sampleDir; // relative to the package folder
    std::optional<std::string> stemFile;  // relative to the package folder
    std::int64_t outputChannel = 0;
    HumanizationProfile humanization = HumanizationProfile::standard;
    PlaybackMode playbackMode = PlaybackMode::stem;

    // Presence of the paths only; nothing is looked up on disk.
    bool canPlayMIDI() const { return midiFile.has_value() && sampleDir.has_value(); }
    bool canPlayStem() const { return stemFile.has_value(); }
    // The mode actually used: the chosen one when its files are named, else
    // the other when its files are named, else the chosen one; hybrid
    // resolves like midi, and the result is never hybrid.
    PlaybackMode effectiveMode() const;

    json::Json toJson() const;
    static InstrumentConfig fromJson(const json::Json& j);
    bool operator==(const InstrumentConfig&) const = default;
};

struct Song {
    std::string id; // names the package folder "<id>.vellor"
    std::string title;
    std::string artist;
    std::optional<std::string> album;
    std::optional<std::int64_t> year;
    double bpm = 0.0;
    TimeSignature timeSignature = TimeSignature::common;
    std::optional<std::string> key;
    double duration = 0.0; // seconds
    std::map<std::string, InstrumentConfig> instruments; // keyed by channel name
    std::vector<SongSection> structure;                  // in playing order

    json::Json toJson() const; // throws json::EncodeError on a non-finite number
    static Song fromJson(const json::Json& j); // throws json::DecodeError
    bool operator==(const Song&) const = default;
};

// The song's instrument keys, in the song's order, as the engine and the
// screens name the channels: where names leave the file model.
QStringList instrumentNames(const Song& song);

} // namespace vellor
