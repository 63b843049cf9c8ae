#pragma once
// The ranges every performance value is held to, whoever sets it: a control
// on screen, a remote controller, a song package's own files (song.json,
// mix.json, effects.json, beat_sync.json, trim.json), a setlist and its
// entries' mixes, an archive. One table: readers and writers take their
// limits from here, never from numbers of their own.
//
// RangeCheck applies the table to the values of one source and names that
// source and the field in a log line for every value it had to change, or
// could not read at all.
#include "engine/Models/EffectsChain.h"
#include "engine/Models/Song.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace vellor {

struct ValueRange {
    double lo;
    double hi;
    constexpr bool contains(double v) const { return v >= lo && v <= hi; }
};

namespace ranges {

// Levels: instrument, master and click volumes (the faders' travel).
inline constexpr ValueRange kLevel{0.0, 1.0};
// Count-in length in bars.
inline constexpr ValueRange kCountInBars{0, 16};
// Tempo in BPM: a song's, a setlist entry's, the click's override.
inline constexpr ValueRange kTempo{20.0, 400.0};
// The click's beat offset in seconds.
inline constexpr ValueRange kBeatOffset{-60.0, 60.0};
// Beats per bar of a time signature; its note value is a power of two in
// kNoteValue.
inline constexpr ValueRange kBeatsPerBar{1, 32};
inline constexpr ValueRange kNoteValue{1, 32};
// Seconds within a song (trim points, lengths): at most a day.
inline constexpr ValueRange kSongSeconds{0.0, 86400.0};
// A setlist's auto-advance gap between songs, in seconds. No lower end: a
// negative gap is kept as written and advances at once, as 0 does.
inline constexpr ValueRange kGapSeconds{-std::numeric_limits<double>::infinity(), 300.0};
// Sections of one song's structure, and the characters of a section's name.
inline constexpr std::int64_t kMaxSections = 512;
inline constexpr std::int64_t kMaxSectionNameChars = 64;
// Characters of a key ("F# minor", "Bb Mixolydian").
inline constexpr std::int64_t kMaxKeyChars = 32;

// Effects, in the units of EffectsChain.
//
// What the channel's units take: the channel effects processor clamps to
// these when it applies a chain, and a chain read from effects.json or edited
// on the panel is held to them, no narrower, so a stored value plays as
// stored. A knob's travel (below) lies inside them except for the
// threshold's and the Q's low ends, which a chain is held to as well.
namespace unit {
inline constexpr ValueRange kEqGainDb{-20.0, 20.0};
inline constexpr ValueRange kFrequencyHz{20.0, 20000.0};
inline constexpr ValueRange kHighPassHz{20.0, 800.0};
// A band's width, 1/q octaves; a q of 0 or less is one octave.
inline constexpr ValueRange kBandwidthOctaves{0.05, 5.0};
inline constexpr ValueRange kThresholdDb{-40.0, 20.0};
inline constexpr ValueRange kKneeDb{0.1, 40.0};
inline constexpr ValueRange kAttackMs{0.1, 200.0};
inline constexpr ValueRange kReleaseMs{10.0, 3000.0};
inline constexpr ValueRange kMakeupDb{-40.0, 40.0};
inline constexpr ValueRange kDelaySeconds{0.0, 2.0};
inline constexpr ValueRange kFeedback{-1.0, 1.0}; // negative: every other echo inverted
// The pitch heard, semitones × 100 + cents.
inline constexpr ValueRange kPitchCents{-2400, 2400};
inline constexpr ValueRange kDistortionPreset{0, 18};
inline constexpr ValueRange kDriveDb{-80.0, 20.0};
} // namespace unit

// The panel's knobs' travel; for the values below that no unit bounds
// (damping, pre-delay) or that play the same past these ends (ratio, room
// size, mixes), also what a chain is held to.
inline constexpr ValueRange kEqGainDb{-18.0, 18.0};
inline constexpr ValueRange kBandQ{0.1, 10.0};
inline constexpr ValueRange kThresholdDb{-60.0, 0.0};
inline constexpr ValueRange kRatio{1.0, 20.0};
inline constexpr ValueRange kAttackMs{1.0, 200.0};
inline constexpr ValueRange kReleaseMs{10.0, 2000.0};
inline constexpr ValueRange kMakeupDb{0.0, 24.0};
inline constexpr ValueRange kFraction{0.0, 1.0}; // room size, damping, mixes
inline constexpr ValueRange kPreDelayMs{0.0, 100.0};
inline constexpr ValueRange kDelaySeconds = unit::kDelaySeconds;
inline constexpr ValueRange kBeatDivision{0, 5};
// What the delay makes of any other beat division: half a beat, as division 1.
inline constexpr std::int64_t kOtherBeatDivision = 1;
inline constexpr ValueRange kSemitones{-12, 12};
inline constexpr ValueRange kCents{-100, 100};
inline constexpr ValueRange kDriveDb = unit::kDriveDb;

// The pitch heard for a pitch record's semitones and cents, in cents within
// unit::kPitchCents (the sum saturates, so no pair overflows).
constexpr std::int64_t pitchCents(std::int64_t semitones, std::int64_t cents) {
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    std::int64_t scaled = 0, sum = 0;
    if (__builtin_mul_overflow(semitones, std::int64_t{100}, &scaled)) scaled = semitones > 0 ? big : -big;
    if (__builtin_add_overflow(scaled, cents, &sum)) sum = cents > 0 ? big : -big;
    const auto lo = static_cast<std::int64_t>(unit::kPitchCents.lo), hi = static_cast<std::int64_t>(unit::kPitchCents.hi);
    return sum < lo ? lo : (sum > hi ? hi : sum);
}

// A MIDI part's humaniser (HumanizationProfile).
inline constexpr ValueRange kTimingVariance{0.0, 0.1}; // seconds
inline constexpr ValueRange kVariance{0.0, 1.0};       // velocity and articulation
inline constexpr ValueRange kPushPull{-50.0, 50.0};    // hundredths of a beat
inline constexpr ValueRange kFeel{0.0, 2.0};

// A note value a time signature can have: 1, 2, 4, 8, 16 or 32.
constexpr bool isNoteValue(std::int64_t v) { return v >= kNoteValue.lo && v <= kNoteValue.hi && (v & (v - 1)) == 0; }

// `v` held to `r`; NaN gives r.lo.
constexpr double clamp(double v, ValueRange r) {
    if (v != v) return r.lo;
    return v < r.lo ? r.lo : (v > r.hi ? r.hi : v);
}

} // namespace ranges

// Holds the values of one source to their ranges. Every value it changes is
// logged once: "[<tag>] ⚠️ <source>: <field> <value> is out of range
// (<lo> to <hi>), held at <new>".
class RangeCheck {
public:
    explicit RangeCheck(QString source, std::string_view tag = "VellorEngine");

    // `v` within `r`; NaN gives `nanValue` (r.lo when none).
    double clamp(std::string_view field, double v, ValueRange r, std::optional<double> nanValue = std::nullopt);
    float clamp(std::string_view field, float v, ValueRange r, std::optional<double> nanValue = std::nullopt);
    std::int64_t clamp(std::string_view field, std::int64_t v, ValueRange r);
    // A whole number given as a double (a controller's count-in): truncated
    // toward zero, then held to `r`.
    std::int64_t whole(std::string_view field, double v, ValueRange r);
    // A tempo: NaN gives `nanValue`.
    double tempo(std::string_view field, double v, double nanValue) {
        return clamp(field, v, ranges::kTempo, nanValue);
    }
    // Every number of an effects chain; fields are named after the channel ("vocals.eq.lowGain").
    void effects(const QString& channel, EffectsChain& chain);
    // Every number of a humaniser's profile; fields are named after `field`
    // ("instruments.bass.humanization.feel"). Not a number: the default
    // profile's value.
    void humanization(const std::string& field, HumanizationProfile& profile);
    // A metre: beats per bar outside kBeatsPerBar, or a note value that is
    // not one, read as 4.
    void metre(std::string_view field, TimeSignature& metre);
    // Sections past kMaxSections are dropped; names longer than
    // kMaxSectionNameChars are cut there (one line for all of them).
    void sections(std::string_view field, std::vector<SongSection>& structure);
    // A key longer than kMaxKeyChars is cut there.
    void key(std::string_view field, std::optional<std::string>& key);
    // Text of more than `maxChars` characters cut there; gives how many
    // characters it had (0 when it was not cut). Logs nothing.
    static std::int64_t cut(std::string& text, std::int64_t maxChars);
    static std::int64_t cut(QString& text, std::int64_t maxChars);
    // A line of its own for a value that had to be refused or replaced.
    void note(const QString& line);
    // The report of a reading that takes what it can (json::Members): a
    // line of its own for each value it could not read ("bass.eq.lowGain
    // \"loud\" is not a number; read as 0").
    json::Members::Report unreadable();

    // How many values this check changed or refused.
    int changes() const { return changes_; }
    const QString& source() const { return source_; }

private:
    void report(std::string_view field, const QString& was, ValueRange r, const QString& now);

    QString source_;
    std::string tag_;
    int changes_ = 0;
};

} // namespace vellor
