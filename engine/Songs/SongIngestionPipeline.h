#pragma once
// MIDI files (one per instrument) in, a song record out: every file is
// parsed, tempo (unless given), key and structure are estimated from all
// notes together, and the song gets one hybrid instrument per file. Pure
// functions on the caller's thread; nothing is written or logged. Instruments
// are taken in ascending order of their names.
#include "engine/Models/NoteEvent.h"
#include "engine/Models/Song.h"
#include "engine/Songs/SongAnalyzer.h"
#include "platform/core/Result.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellor {

class SongIngestionPipeline {
public:
    struct IngestionResult {
        BPMDetectionResult bpm; // the tempo the structure was found with
        KeyDetectionResult key;
        std::vector<DetectedSection> structure;
        std::map<std::string, std::vector<NoteEvent>> midiEvents; // by instrument, as parsed
        std::map<std::string, QString> stemPaths;                 // always empty from analyze
    };

    // Reads and parses every file; the first read or parse failure is the
    // error (its text), and nothing else is returned. A given tempo becomes a
    // result with confidence 1 and no candidates; without one the tempo is
    // detected between 60 and 200.
    static Result<IngestionResult, QString> analyze(const std::map<std::string, QString>& midiFiles,
                                                    std::optional<double> bpm, int beatsPerBar);

    // A song in 4/4 with the result's tempo, key ("A minor") and sections, and
    // per instrument (numbered from 1 in name order for the output channel) a
    // hybrid configuration named by the capitalised instrument name with
    // "midi/<name>.mid" and "samples/<name>". Duration 0.
    static Song generateSong(const IngestionResult& result, std::string id, std::string title, std::string artist,
                             std::optional<std::string> album = std::nullopt,
                             std::optional<std::int64_t> year = std::nullopt);
};

} // namespace vellor
