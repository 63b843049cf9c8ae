#pragma once
// The plain values of an import: how the song comes in, the kinds of stems,
// one pre-split stem file, and the fields one run of the import pipeline works
// with (ImportFields), with the rules derived from them: the instruments the
// import is expected to produce, the fallback instrument map, the heuristic
// section structure and the package name. Also the file-name parser that
// proposes a title and an artist.
#include "engine/Models/Song.h"

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellor {

// How the song comes in.
enum class ImportMode {
    fullMix, // one audio file of the whole mix, always split into stems
    stems,   // a set of pre-split stem files
    convert, // one audio file, converted to WAV; split while auto-separation is on
    youtube, // the audio of a web page, downloaded, then handled like convert
};

// "fullMix", "stems", "convert", "youtube" (for views); unknown text: none.
QString modeName(ImportMode mode);
std::optional<ImportMode> modeFromName(const QString& name);

// The kind of a stem. The raw value is the case name; it is also the
// instrument name and the stem's file name in a package (stems/<raw>.wav).
enum class StemType { vocals, bass, drums, guitar, piano, other, click, custom };

// Every case, in declaration order.
const std::array<StemType, 8>& allStemTypes();
QString rawValue(StemType type);
// The case whose raw value is exactly `raw`; none for any other text.
std::optional<StemType> stemTypeFromRaw(const QString& raw);
// The kind a file name suggests: the first of "vocal", "vox", "bass", "drum",
// "perc", "guitar", "gtr", "piano", "key", "synth", "click", "metro" found in
// the lower-cased name decides; `other` when none is. Never `custom`.
StemType stemTypeFrom(const QString& name);

// One pre-split stem chosen by the user.
struct StemFile {
    QString id;   // upper-case UUID, made once
    QString url;  // the file where the user keeps it (never moved)
    StemType type = StemType::other;

    static StemFile make(QString url, StemType type);
    bool operator==(const StemFile&) const = default;
};

// A title and an artist proposed by a file name.
struct ParsedName {
    QString title;
    QString artist;
    bool operator==(const ParsedName&) const = default;
};
// "03 - Artist - Title.mp3" gives ("Title", "Artist"); "track 7. Song_final.wav"
// gives ("Song", ""). Known audio extensions, a leading track number and a
// trailing "master", "final", "mix", "v2", "remaster(ed)" tag are dropped.
ParsedName parseFilename(const QString& fileName);

// The title as a package name: lower case, every run of characters outside
// a-z and 0-9 turned into one "-", no "-" at either end. May be empty.
QString makeSlug(const QString& title);

// The fields one import works with, taken from the import model when a run
// starts.
struct ImportFields {
    ImportMode mode = ImportMode::stems;
    int stemCount = 4;
    bool autoSeparateAfterConvert = true;
    std::optional<QString> fullMixFile;
    std::vector<StemFile> stemFiles;
    QString title;
    QString artist;
    double bpm = 120;
    // The tempo was given (typed, or set through setBpm): detection keeps it,
    // even when it is 120.
    bool bpmTyped = false;
    QString key;
    int timeBeats = 4;
    int timeNoteValue = 4;
    double duration = 0;
    // A separator can run: the local tool is installed or an analysis server
    // is set up.
    bool separationAvailable = true;
    // The user's go-ahead to keep the mix whole when no separator can run.
    bool keepWholeMix = false;

    // The import separates the mix into stems: a full mix, or a conversion
    // or download with auto-separation on.
    bool separates() const;
    // It would separate, but nothing can: the mix is kept as one stem, with
    // the user's go-ahead.
    bool keepsMixWhole() const { return separates() && !separationAvailable && keepWholeMix; }

    // The instruments the import is expected to produce: each stem file's
    // type in stems mode, a repeated type numbered ("guitar", "guitar_2");
    // "full mix" for convert and URL imports without
    // separation; else the four (or, with 6 stems, six) separated stems.
    std::vector<QString> instrumentNames() const;
    // One instrument per name of instrumentNames() (a repeated name keeps
    // its last position), on output channel position + 2, playing
    // "stems/<name>.wav".
    std::map<std::string, InstrumentConfig> buildInstruments() const;
    // A section plan from the length, tempo and metre (see the .cpp).
    std::vector<SongSection> buildStructure() const;
};

// The instrument record of an import's stem `name` on `channel`.
InstrumentConfig stemInstrument(const QString& name, std::int64_t channel);
// Instruments for the stem names in order, channels 2, 3, ...
std::map<std::string, InstrumentConfig> instrumentsFor(const std::vector<QString>& names);

// The heuristic section structure for a song of `duration` seconds.
std::vector<SongSection> buildStructure(double bpm, int beatsPerBar, double duration);

// A song's tempo counts the beats of its time signature (the bar is
// beats x 60 / bpm everywhere: click, bar counter, sections). Tempo detection
// reports the felt beat, which in compound metres (6/8, 9/8, 12/8) is a
// dotted quarter of three counted eighths: such a tempo is tripled there.
double countedTempo(double feltBpm, int timeBeats, int timeNoteValue);

// The longest bar count the heuristic structure covers.
inline constexpr std::int64_t kMaxStructureBars = 10000;

} // namespace vellor
