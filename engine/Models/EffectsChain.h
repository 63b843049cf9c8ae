#pragma once
// One channel's effects chain (equaliser, compressor, reverb, delay, pitch
// shift, distortion), each with its own switch, and its JSON form. Every key
// is always written. Reading takes every value it can: a value that cannot
// be read costs only its own field, which keeps its default (and is
// reported). Units are those the channel effects processor reads; the
// processor clamps, the records hold any value.
#include "platform/core/Json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellor {

enum class EQMode { neve, parametric };
std::string_view toString(EQMode m); // "NEVE", "PARAM"
std::optional<EQMode> eqModeFromString(std::string_view s);
inline constexpr std::array<EQMode, 2> allEQModes{EQMode::neve, EQMode::parametric};

struct ParamBand {
    double freq = 1000; // Hz
    double gain = 0;    // dB
    double q = 1;       // bandwidth is 1/q octaves
    bool isEnabled = true;

    json::Json toJson() const;
    bool operator==(const ParamBand&) const = default;
};

struct EQSettings {
    bool isEnabled = false;
    EQMode mode = EQMode::neve;
    bool hpfEnabled = false;
    double hpfFreq = 80;       // Hz
    double lowGain = 0;        // dB, low shelf (console mode)
    double lowMidGain = 0;     // dB
    double lowMidFreq = 360;   // Hz
    double highMidGain = 0;    // dB
    double highMidFreq = 3200; // Hz
    double highGain = 0;       // dB, high shelf (console mode)
    bool lpfEnabled = false;   // fixed frequency
    ParamBand band1{100, 0, 1, true};
    ParamBand band2{500, 0, 1, true};
    ParamBand band3{2500, 0, 1, true};
    ParamBand band4{10000, 0, 1, true};

    json::Json toJson() const;
    bool operator==(const EQSettings&) const = default;
};

struct CompressorSettings {
    bool isEnabled = false;
    double threshold = -20; // dB
    double ratio = 4;       // n:1 (kept and saved; the processor has no ratio control)
    double attack = 10;     // ms
    double release = 100;   // ms
    double makeupGain = 0;  // dB
    double knee = 3;        // dB

    json::Json toJson() const;
    bool operator==(const CompressorSettings&) const = default;
};

struct ReverbSettings {
    bool isEnabled = false;
    double roomSize = 0.5; // 0..1, selects the room
    double damping = 0.5;  // 0..1 (kept and saved)
    double preDelay = 20;  // ms (kept and saved)
    double mix = 0.25;     // wet fraction

    json::Json toJson() const;
    bool operator==(const ReverbSettings&) const = default;
};

struct DelaySettings {
    bool isEnabled = false;
    double time = 0.375;   // seconds, when not tempo-synced
    double feedback = 0.35; // -1..1
    double mix = 0.25;     // wet fraction
    bool isTempoSynced = true;
    std::int64_t beatDivision = 1; // index 0..5 into the processor's beat-length table

    json::Json toJson() const;
    bool operator==(const DelaySettings&) const = default;
};

struct PitchShiftSettings {
    bool isEnabled = false;
    std::int64_t semitones = 0;
    std::int64_t cents = 0;

    json::Json toJson() const;
    bool operator==(const PitchShiftSettings&) const = default;
};

struct DistortionSettings {
    bool isEnabled = false;
    std::int64_t preset = 0; // index 0..18 into presetNames
    double mix = 0.25;       // wet fraction
    double preGain = -6;     // dB

    // Display names of the distortion presets; index i names preset i.
    static const std::array<std::string_view, 19> presetNames;

    json::Json toJson() const;
    bool operator==(const DistortionSettings&) const = default;
};
inline constexpr std::array<std::string_view, 19> DistortionSettings::presetNames{
    "Bit Brush",         "Buffer Beats",      "Lo-Fi",        "Broken Speaker",    "Cellist",
    "Decimated 1",       "Decimated 2",       "Distorted Funk", "Distorted Cubed", "Distorted Squared",
    "Echo Tight 1",      "Echo Tight 2",      "Everything Broken", "Overdriven",   "Alien Chatter",
    "Cosmic Interference", "Golden Pi",       "Radio Tower",  "Waves"};

struct EffectsChain {
    EQSettings eq;
    CompressorSettings compressor;
    ReverbSettings reverb;
    DelaySettings delay;
    PitchShiftSettings pitchShift;
    DistortionSettings distortion;

    json::Json toJson() const; // throws json::EncodeError on a non-finite number
    // The chain an object holds. A member that is missing, null or not of
    // its kind (a "mode" other than "NEVE" and "PARAM", a fraction for a
    // whole number, a number too large for a double) keeps its default, and
    // an effect that is missing or not an object keeps all of its defaults;
    // each goes to `report` by field ("eq.lowGain"). Keys the chain does not
    // know are ignored. Throws json::DecodeError only when `j` is not an
    // object.
    static EffectsChain fromJson(const json::Json& j, const json::Members::Report& report = {});
    bool operator==(const EffectsChain&) const = default;
};

} // namespace vellor
