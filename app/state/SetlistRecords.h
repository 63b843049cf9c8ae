#pragma once
// Performance setlists as plain values: a named, ordered list of entries with
// a transition rule and dates; one entry per song (a library song with cached
// facts and per-entry overrides, or a click-only song that exists only inside
// the setlist); a saved mix; and how the live view moves between entries.
//
// JSON: every record is one object whose keys are the field names. Dates are
// ISO 8601 text in UTC to whole seconds ("2025-03-01T20:15:00Z"), the only
// form read back. Unknown keys are ignored; a missing required key, a null
// where a value is required or a value of the wrong type fails the record and
// every record that holds it.
#include "engine/Models/Song.h"
#include "engine/Models/ValueRanges.h"
#include "platform/core/Json.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellor {

enum class TransitionMode { manual, autoAdvance, immediate };
inline constexpr std::array<TransitionMode, 3> allTransitionModes{
    TransitionMode::manual, TransitionMode::autoAdvance, TransitionMode::immediate};
std::string_view toString(TransitionMode m);
std::optional<TransitionMode> transitionModeFromString(std::string_view s);

// A saved mix: per-channel fader volumes, mutes and solos, and the master,
// click and count-in settings. A channel missing from a map has no saved value.
struct MixerSnapshot {
    // Keyed by channel name (the instruments' keys), as the engine takes them.
    std::map<QString, float> stemVolumes;
    std::map<QString, bool> stemMutes;
    std::map<QString, bool> stemSolos;
    float masterVolume = 0.0f;
    bool clickEnabled = false;
    float clickVolume = 0.0f;
    std::int64_t countInBars = 0;
    bool countInAudioEnabled = true;
    // Taken during a solo made on the mixer (or by a controller): the mutes
    // its un-solo gives back. Absent otherwise.
    std::optional<std::map<QString, bool>> stemMutesBeforeSolo;

    // All eight keys, and "stemMutesBeforeSolo" when set; throws
    // json::EncodeError on a non-finite volume.
    json::Json toJson() const;
    static MixerSnapshot fromJson(const json::Json& j); // all eight keys required
    bool operator==(const MixerSnapshot&) const = default;
};

struct SetlistEntry {
    // What an entry without a count-in override counts in (what its row shows).
    static constexpr std::int64_t kDefaultCountInBars = 2;

    std::string id;     // fixed once the entry exists
    std::string songId; // library song id; "dummy_" + UUID for a click-only entry
    std::string songTitle;
    std::string songArtist;
    double songBpm = 0.0;
    std::optional<double> songDuration; // absent for a click-only entry
    std::string notes;
    std::optional<MixerSnapshot> mixerSnapshot;
    std::optional<double> bpmOverride;
    std::optional<std::int64_t> countInBars;
    std::optional<double> durationOverride;
    bool isDummy = false;
    std::optional<TimeSignature> timeSignature; // click-only entries; users fall back to 4/4
    bool clickEnabled = true;
    std::optional<std::string> key;      // click-only entries
    std::vector<SongSection> structure;  // click-only entries

    // An empty entry (no id); decoding fills it.
    SetlistEntry() = default;
    // An entry of a library song, with a fresh id.
    SetlistEntry(std::string songId, std::string songTitle, std::string songArtist, double songBpm,
                 std::optional<double> songDuration, std::string notes);

    // A click-only entry: songId "dummy_" + a fresh UUID, and a second,
    // different UUID as id.
    static SetlistEntry dummy(std::string title, std::string artist, double bpm, TimeSignature timeSignature,
                              bool clickEnabled, std::optional<std::string> key, std::vector<SongSection> structure,
                              std::string notes);

    // bpmOverride when present, else songBpm.
    double effectiveBpm() const { return bpmOverride.value_or(songBpm); }

    // When this is an entry of that library song (not a click-only one), its
    // copies of the song's title, artist, tempo and length become the
    // song's; its own settings (overrides, mix, notes) stay. Whether
    // anything changed.
    bool takeSongFacts(const Song& song);

    // A copy of everything but the notes (which may be long), left empty.
    SetlistEntry withoutNotes() const;

    json::Json toJson() const;
    static SetlistEntry fromJson(const json::Json& j);
    bool operator==(const SetlistEntry&) const = default;
};

struct PerformanceSetlist {
    std::string id; // fixed; also the setlist's file name in the store
    std::string name;
    std::vector<SetlistEntry> entries;
    TransitionMode transitionMode = TransitionMode::manual;
    double gapSeconds = 5.0;
    QDateTime createdAt; // UTC
    QDateTime updatedAt; // UTC; restamped by every save

    // An empty setlist (no id); decoding fills it.
    PerformanceSetlist() = default;
    // A new setlist: fresh id, created and updated now.
    explicit PerformanceSetlist(std::string name, std::vector<SetlistEntry> entries = {},
                                TransitionMode transitionMode = TransitionMode::manual, double gapSeconds = 5.0);

    // Sum over the entries of durationOverride, else songDuration, else 0.
    double totalDuration() const;
    // The total truncated to whole seconds, "%d:%02d" with uncapped minutes.
    QString formattedDuration() const;

    // Every entry of the song takes its facts (SetlistEntry::takeSongFacts).
    // Whether any entry changed.
    bool takeSongFacts(const Song& song);
    // Every entry of a song the library holds takes that song's facts; an
    // entry of a song it lacks keeps its copies. Whether any entry changed.
    bool takeLibraryFacts(const std::vector<Song>& library);

    json::Json toJson() const; // throws json::EncodeError on a non-finite number
    static PerformanceSetlist fromJson(const json::Json& j);

    // Pretty-printed with sorted keys: the form of setlist files and of an
    // archive's "setlist.json". Throws json::EncodeError.
    std::string toFileText() const;
    bool operator==(const PerformanceSetlist&) const = default;
};

// Every number held to the value ranges (ValueRanges.h), each change logged
// by `check` (which names the file) with the field: levels, count-in bars,
// tempos, times, the gap; a beat count or note value outside them reads as 4;
// sections past the limit are dropped. `field` prefixes the field names.
void holdToRanges(MixerSnapshot& snapshot, RangeCheck& check, const std::string& field = {});
void holdToRanges(PerformanceSetlist& setlist, RangeCheck& check);

// Dates of setlist files: UTC to whole seconds ("2025-03-01T20:15:00Z").
std::string setlistDateText(const QDateTime& when);
// Reads only that form; nullopt otherwise.
std::optional<QDateTime> setlistDateFromText(std::string_view text);

} // namespace vellor
