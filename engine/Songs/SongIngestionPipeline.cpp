/*
 * Turns a set of MIDI files, one per instrument, into a song record in two steps. The first parses
 * the files, pools their notes for the estimates and also keeps them apart by instrument; the
 * second builds the record from that result and only composes path names, opening no file. Tempo
 * has to be settled before structure, because the structure estimate takes it as input.
 */
#include "engine/Songs/SongIngestionPipeline.h"

#include "engine/MIDI/MIDIFileParser.h"

namespace vellor {
namespace {

// The first letter of every word upper-case, the others lower-case ("lead vox" -> "Lead Vox").
std::string capitalised(const std::string& name) {
    QString s = QString::fromStdString(name).toLower();
    bool wordStart = true;
    for (auto& ch : s) {
        if (ch.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            ch = ch.toUpper();
            wordStart = false;
        }
    }
    return s.toStdString();
}

} // namespace

Result<SongIngestionPipeline::IngestionResult, QString> SongIngestionPipeline::analyze(
    const std::map<std::string, QString>& midiFiles, std::optional<double> bpm, int beatsPerBar) {
    IngestionResult r;
    std::vector<NoteEvent> all;
    for (const auto& [instrument, path] : midiFiles) {
        auto notes = MIDIFileParser::parse(path);
        if (!notes) return fail(notes.error());
        // Copied into the pool before the next line moves the parsed notes away; the other way
        // round, the pool would get nothing.
        all.insert(all.end(), notes->begin(), notes->end());
        r.midiEvents.emplace(instrument, std::move(*notes));
    }
    // A given tempo is taken as it is, even outside 60 to 200: those limits apply to detection
    // alone.
    r.bpm = bpm ? BPMDetectionResult{*bpm, 1.0, {}} : SongAnalyzer::detectBPM(all, 60, 200);
    r.key = SongAnalyzer::detectKey(all);
    r.structure = SongAnalyzer::detectStructure(all, r.bpm.bpm, beatsPerBar);
    return r;
}

Song SongIngestionPipeline::generateSong(const IngestionResult& result, std::string id, std::string title,
                                         std::string artist, std::optional<std::string> album,
                                         std::optional<std::int64_t> year) {
    Song song;
    song.id = std::move(id);
    song.title = std::move(title);
    song.artist = std::move(artist);
    song.album = std::move(album);
    song.year = year;
    song.bpm = result.bpm.bpm;
    song.timeSignature = TimeSignature::common;
    song.key = result.key.displayName();
    song.duration = 0;
    std::int64_t channel = 1;
    for (const auto& [instrument, events] : result.midiEvents) {
        InstrumentConfig c;
        c.name = capitalised(instrument);
        c.midiFile = "midi/" + instrument + ".mid";
        c.sampleDir = "samples/" + instrument;
        // Counts in map order, so bass, drums and keys get channels 1, 2 and 3.
        c.outputChannel = channel++;
        c.humanization = HumanizationProfile::standard;
        c.playbackMode = PlaybackMode::hybrid;
        song.instruments.emplace(instrument, std::move(c));
    }
    for (const auto& s : result.structure) song.structure.push_back(s.toSongSection());
    return song;
}

} // namespace vellor
