// Values out of every range, from each place a value can come from (a song
// package's own files, setlist files, a setlist archive, a controller): after the
// load the engine holds every value within its range, and a log line names
// the file (or the peer) and the field.
#include "app/state/SetlistManager.h"
#include "app/state/SongStateFiles.h"
#include "engine/Models/ValueRanges.h"
#include "engine/Network/RemoteCommands.h"
#include "platform/core/Paths.h"
#include "tests/app/state/AppStateRig.h"
#include "tests/engine/midi/MidiBytes.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

using namespace vellor;
using namespace vellor::test;
using namespace std::chrono_literals;

namespace {

// Every value the engine holds now that lies outside its range, by name.
std::vector<std::string> outOfRange(VellorEngine& e) {
    // Built up from the song's own values first, then the engine's. With no song loaded the song
    // block is skipped and only the engine's values are looked at.
    std::vector<std::string> bad;
    // Takes a double so that tempos, float levels and whole bar counts go through one test. The
    // entry carries the value, so a failed comparison with the empty list prints what was wrong,
    // such as "song bpm=500.000000".
    const auto check = [&](const std::string& what, double v, ValueRange r) {
        if (!r.contains(v)) bad.push_back(what + "=" + std::to_string(v));
    };
    if (const auto& song = e.songManager().currentSong()) {
        check("song bpm", song->bpm, ranges::kTempo);
        check("song beats", static_cast<double>(song->timeSignature.beats), ranges::kBeatsPerBar);
        // A note value is one of a set, not a span: 3 is refused although larger and smaller
        // numbers are taken. So it has a test of its own instead of a ValueRange.
        if (!ranges::isNoteValue(song->timeSignature.noteValue)) bad.push_back("note value");
        check("song duration", song->duration, ranges::kSongSeconds);
        if (static_cast<std::int64_t>(song->structure.size()) > ranges::kMaxSections) bad.push_back("sections");
        for (const QString& name : instrumentNames(*song)) check(name.toStdString() + " volume", e.volume(name), ranges::kLevel);
        // The song's humanisers and the ones its MIDI parts play with.
        for (const auto& [key, config] : song->instruments) {
            // Looks at the profile in the song's record and at the one the engine plays with,
            // since a remote command can change the latter. Where the engine has none for this
            // instrument, value_or falls back to the song's and the same profile is simply probed
            // twice. The loop variable is a copy, so the probe cannot alter what the engine or the
            // song holds.
            for (HumanizationProfile h : {config.humanization, e.humanization(QString::fromStdString(key)).value_or(config.humanization)}) {
                RangeCheck probe(QStringLiteral("probe"));
                probe.humanization(key, h);
                // A probe with any change to report means that the profile was still outside a
                // range; the field is not named here, only the instrument.
                if (probe.changes()) bad.push_back(key + " humanization");
            }
        }
    }
    check("master", e.masterVolume(), ranges::kLevel);
    check("click volume", e.clickVolume(), ranges::kLevel);
    check("count-in", e.countInBars(), ranges::kCountInBars);
    check("click bpm", e.clickBpm(), ranges::kTempo);
    check("beat offset", e.clickBeatOffset(), ranges::kBeatOffset);
    // No trim means that the whole song plays, so there is nothing to hold to a range.
    if (const auto& t = e.trim()) {
        check("trim start", t->startTime, ranges::kSongSeconds);
        check("trim end", t->endTime, ranges::kSongSeconds);
    }
    for (const auto& [channel, chain] : e.effectsChains()) {
        // The probe works on a copy, as with the humanisers: the chain in the map stays as the
        // engine gave it, and a change reported on the copy shows that the original was out of
        // range.
        EffectsChain copy = chain;
        RangeCheck probe(QStringLiteral("probe"));
        probe.effects(channel, copy);
        if (probe.changes()) bad.push_back(channel.toStdString() + " effects");
    }
    return bad;
}

// A mix far past every fader.
MixerSnapshot blastMix() {
    // Only the bass gets a stem volume. The count-in is the largest 64-bit number, so a conversion
    // that wraps or adds one to it would show; the tests expect it held at 16 and printed in full
    // as 9223372036854775807.
    MixerSnapshot m;
    m.stemVolumes = {{QStringLiteral("bass"), 1000.0f}};
    m.masterVolume = 100.0f;
    m.clickVolume = 1000.0f;
    m.countInBars = std::numeric_limits<std::int64_t>::max();
    return m;
}

// Adds to the rig the ways of planting bad values: raw text in a song's file, an edited song.json,
// a controller's command and a trip through a setlist archive. The file helpers need the song's
// folder to exist, so writeSong comes first; command needs the running application.
class HostileValues : public AppStateRig {
protected:
    void writeJson(const std::string& id, const char* name, const QByteArray& text) { writeFile(file(id, name), text); }
    // song.json of `id` with members replaced.
    void editSong(const std::string& id, const std::function<void(json::Json&)>& edit) {
        // Parses the whole record and writes it all back, so members that the edit does not touch
        // keep their values. The text must still be valid JSON here; a broken song.json is written
        // with writeJson instead.
        json::Json j = json::parse(readFile(file(id, "song.json")));
        edit(j);
        writeJson(id, "song.json", json::toBytes(json::pretty(j)));
    }
    void command(const char* text) {
        // Goes through the same parsing and handling as a controller's message but without a
        // connection, so the effect is there when the call returns.
        handleRemoteCommand(app->engine(), ControlCommand::fromJson(json::parse(QByteArray(text))));
    }
    // The setlist exported with its songs from `songsFolder` into an
    // archive, and the archive imported into the library; none on a failure.
    std::optional<PerformanceSetlist> throughArchive(const PerformanceSetlist& setlist, const QString& songsFolder) {
        SetlistManager store;
        // The outer optional tells whether the callback has come, the Result inside whether the
        // work succeeded. Both must be looked at: a failed export also fills the optional.
        std::optional<Result<ExportedSetlist, SetlistError>> archive;
        store.exportSetlist(setlist, songsFolder, [&](auto r) { archive = std::move(r); });
        if (!waitFor([&] { return archive.has_value(); }, 60s) || !archive->ok()) return std::nullopt;
        std::optional<Result<PerformanceSetlist, SetlistError>> done;
        // The import writes the songs into the library folder, whatever folder they were exported
        // from. The running application does not learn of a new package by this alone; a caller
        // that wants to select one refreshes the library.
        store.importSetlist((*archive)->archive, songsDir(), [&](auto r) { done = std::move(r); });
        if (!waitFor([&] { return done.has_value(); }, 60s) || !done->ok()) return std::nullopt;
        // The first star opens the optional, the second the Result; both were checked on the line
        // before.
        return **done;
    }
    // A humaniser past every range for the song's bass.
    void wildHumanizer(const std::string& id, double sign) {
        // The velocity gets the opposite sign of the others, so one call reaches both ends of the
        // ranges. With sign -1 the profile is held at timing 0, velocity 1, articulation 1,
        // pushPull -50 and feel 0; with sign 1 at 0.1, 0, 1, 50 and 2. The articulation is 7
        // either way and ends at 1.
        editSong(id, [sign](json::Json& j) {
            j["instruments"]["bass"]["humanization"] = {{"timingVariance", sign * 1e300}, {"velocityVariance", -sign * 1e300},
                                                         {"articulationVariance", 7}, {"pushPull", sign * 1e300},
                                                         {"feel", sign * 1e300}};
        });
    }
    // A MIDI part (one note) for the song's bass, so the bass has a humaniser.
    void addMidiPart(const std::string& id) {
        QDir().mkpath(folder(id) + QStringLiteral("/midi"));
        // The note (60, velocity 100) starts at once and ends after the delta 0x83 0x60, a
        // variable-length number: 3 * 128 + 96 = 480 ticks, one quarter note at the 480 ticks
        // given to smf. The last four bytes are the end-of-track event that a standard MIDI file
        // needs.
        const Bytes bytes = smf(0, 1, 480, {track({0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00})});
        writeFile(file(id, "midi/bass.mid"), QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        // The file alone is not enough: song.json has to name it, by its path within the song's
        // folder. editSong reads song.json, so the song must have been written already.
        editSong(id, [](json::Json& j) { j["instruments"]["bass"]["midiFile"] = "midi/bass.mid"; });
    }
};

// Runs a table of cases in one application. All files are planted before the start, then each case
// is loaded, its own values are compared, the whole engine is swept with outOfRange, and its log
// lines are looked up. A new source needs one more entry with a song id of its own, because the
// planted songs all share the library.
TEST_F(HostileValues, EverySourceIsHeldToTheRangesWithALineNamingFileAndField) {
    // The steps are closures over the test's locals, so whatever one step hands to a later one has
    // to live outside the table. An ASSERT inside a step ends only that step, not the test.
    struct Case {
        std::string source;
        std::function<void()> plant; // before the app starts
        std::function<void()> load;
        std::function<void()> holds;
        std::vector<std::string> lines;
    };
    // Handed from the load step of the first archive case to its holds step.
    std::optional<PerformanceSetlist> imported;
    // The gaps read from the setlist files, by setlist id; filled in by one load step and compared
    // in the holds step after it.
    std::map<std::string, double> gaps;
    const std::vector<Case> cases = {
        {"song.json, huge tempo, no metre, negative length",
         [&] {
             // The stems last 3 s. That is the length the song must get in place of the -5 below,
             // since a negative duration is not pulled to the nearest limit but replaced by the
             // length of the audio.
             writeSong({.id = "fast", .seconds = 3});
             editSong("fast", [](json::Json& j) {
                 j["bpm"] = 1e9;
                 j["timeSignature"] = {{"beats", 0}, {"noteValue", 3}};
                 j["duration"] = -5;
             });
         },
         [&] { select("fast"); },
         [&] {
             // The click follows the song's tempo, so the held 400 must have reached the engine,
             // not only the song's record.
             EXPECT_EQ(app->engine().clickBpm(), 400.0);
             EXPECT_EQ(song("fast").timeSignature, (TimeSignature{4, 4}));
             EXPECT_DOUBLE_EQ(song("fast").duration, 3.0);
         },
         {"[SongManager] ⚠️ fast.vellor/song.json: bpm 1e+09 is out of range (20 to 400), held at 400",
          "[SongManager] ⚠️ fast.vellor/song.json: timeSignature.beats 0 read as 4",
          "[SongManager] ⚠️ fast.vellor/song.json: timeSignature.noteValue 3 read as 4",
          "[SongManager] ⚠️ fast.vellor/song.json: duration -5 is not a length; its stems' 3 s taken"}},
        {"song.json, a tempo that never counts in",
         [&] {
             // A tempo above zero, so a test for zero or less would let it through, yet one beat
             // would last 60 / 1e-300 s and the count-in would never end. Held at 20 BPM a beat
             // lasts 3 s.
             writeSong({.id = "slow"});
             editSong("slow", [](json::Json& j) { j["bpm"] = 1e-300; });
         },
         [&] {
             // One bar of count-in takes 4 * 3 = 12 s at the held tempo. The clock goes 13 s on,
             // so playback must have begun by the time the phase is read.
             select("slow");
             app->setCountInBars(1);
             app->play();
             seconds(4 * 3.0 + 1.0); // four beats at 20 BPM
         },
         [&] {
             EXPECT_EQ(song("slow").bpm, 20.0);
             EXPECT_EQ(app->engine().phase(), TransportPhase::playing) << "the count-in ends";
             // Playback and count-in are put back, since the cases share one application and the
             // next one starts from what this one leaves.
             app->stop();
             app->setCountInBars(0);
         },
         {"[SongManager] ⚠️ slow.vellor/song.json: bpm 1e-300 is out of range (20 to 400), held at 20"}},
        {"song.json, a humaniser past every range",
         [&] {
             writeSong({.id = "human"});
             wildHumanizer("human", -1);
         },
         [&] { select("human"); },
         [&] { EXPECT_EQ(song("human").instruments.at("bass").humanization, (HumanizationProfile{0, 1, 1, -50, 0})); },
         {"[SongManager] ⚠️ human.vellor/song.json: instruments.bass.humanization.timingVariance -1e+300 is out of "
          "range (0 to 0.1), held at 0",
          "[SongManager] ⚠️ human.vellor/song.json: instruments.bass.humanization.pushPull -1e+300 is out of range "
          "(-50 to 50), held at -50"}},
        {"mix.json",
         [&] {
             writeSong({.id = "mixed"});
             // Saving does not hold the values: the lines expected below name 1000 and 100 as read
             // from the file, so it is the load that brings them into range.
             ASSERT_TRUE(songfiles::saveMix(folder("mixed"), blastMix()).ok());
         },
         [&] { select("mixed"); },
         [&] {
             EXPECT_EQ(app->engine().volume("bass"), 1.0f);
             EXPECT_EQ(app->engine().masterVolume(), 1.0f);
             EXPECT_EQ(app->engine().clickVolume(), 1.0f);
             EXPECT_EQ(app->engine().countInBars(), 16);
         },
         {"[AppState] ⚠️ mixed.vellor/mix.json: stemVolumes.bass 1000 is out of range (0 to 1), held at 1",
          "[AppState] ⚠️ mixed.vellor/mix.json: masterVolume 100 is out of range (0 to 1), held at 1",
          "[AppState] ⚠️ mixed.vellor/mix.json: clickVolume 1000 is out of range (0 to 1), held at 1",
          "[AppState] ⚠️ mixed.vellor/mix.json: countInBars 9223372036854775807 is out of range (0 to 16), held at 16"}},
        {"beat_sync.json",
         [&] {
             writeSong({.id = "synced"});
             // Written as raw text, with each value past a different end: the offset below -60,
             // the click's tempo above 400.
             writeJson("synced", "beat_sync.json", R"({"beatOffset":-1e300,"clickBpm":1e9})");
         },
         [&] { select("synced"); },
         [&] {
             EXPECT_EQ(app->engine().clickBeatOffset(), -60.0);
             EXPECT_EQ(app->engine().clickBpm(), 400.0);
         },
         {"[VellorEngine] ⚠️ synced.vellor/beat_sync.json: beatOffset -1e+300 is out of range (-60 to 60), held at -60",
          "[VellorEngine] ⚠️ synced.vellor/beat_sync.json: clickBpm 1e+09 is out of range (20 to 400), held at 400"}},
        {"effects.json",
         [&] {
             writeSong({.id = "wet"});
             // Each field goes past one limit, and the limits differ by field: a delay feedback of
             // 50 ends at 1, a compressor ratio of -3 at 1, a pitch of 1000 semitones at 24.
             EffectsChain c;
             c.eq.isEnabled = true;
             c.eq.lowGain = 1000;
             c.eq.band2.freq = 1e9;
             c.compressor.ratio = -3;
             c.delay.time = 1e9;
             c.delay.feedback = 50;
             // Semitones and cents are held as one sum in cents: 1000 semitones are 100000 cents,
             // far above 2400, which leaves 24 semitones and 0 cents. That is why the log line
             // gives its range in cents.
             c.pitchShift.semitones = 1000;
             c.distortion.preGain = 1e300;
             ASSERT_TRUE(songfiles::saveEffects(folder("wet"), {{QStringLiteral("bass"), c}}).ok());
         },
         [&] { select("wet"); },
         [&] {
             const EffectsChain c = app->engine().effectsChain("bass");
             EXPECT_EQ(c.eq.lowGain, 20.0);
             EXPECT_EQ(c.eq.band2.freq, 20000.0);
             EXPECT_EQ(c.compressor.ratio, 1.0);
             EXPECT_EQ(c.delay.time, 2.0);
             EXPECT_EQ(c.delay.feedback, 1.0);
             EXPECT_EQ(c.pitchShift.semitones, 24);
             EXPECT_EQ(c.distortion.preGain, 20.0);
             // The EQ is switched on in the planted chain, and the gain is compared here once more
             // through the effects unit's side, apart from the chain that the engine reports.
             EXPECT_FLOAT_EQ(lowShelfGain(*app, "bass"), 20.0f);
         },
         {"[VellorEngine] ⚠️ wet.vellor/effects.json: bass.eq.lowGain 1000 is out of range (-20 to 20), held at 20",
          "[VellorEngine] ⚠️ wet.vellor/effects.json: bass.delay.feedback 50 is out of range (-1 to 1), held at 1",
          "[VellorEngine] ⚠️ wet.vellor/effects.json: bass.pitchShift 1000 semitones 0 cents is out of range (-2400 to "
          "2400 cents), held at 24 semitones 0 cents"}},
        {"effects.json, values past the knobs that the units take",
         [&] {
             writeSong({.id = "loud"});
             // The opposite check: these values are unusual but within range, so they must arrive
             // unchanged. 24 semitones are exactly 2400 cents, the upper limit itself, which a
             // comparison that leaves out the end would wrongly refuse.
             EffectsChain c;
             c.compressor.isEnabled = true;
             c.compressor.makeupGain = -6;
             c.pitchShift.isEnabled = true;
             c.pitchShift.semitones = 24;
             ASSERT_TRUE(songfiles::saveEffects(folder("loud"), {{QStringLiteral("bass"), c}}).ok());
         },
         [&] { select("loud"); },
         [&] {
             const EffectsChain c = app->engine().effectsChain("bass");
             EXPECT_EQ(c.compressor.makeupGain, -6.0);
             EXPECT_EQ(c.pitchShift.semitones, 24);
             const ChannelEffectsProcessor* fx = effectsProcessor(*app, "bass");
             // The lines below go through the pointer, so a missing processor ends this step here.
             ASSERT_TRUE(fx);
             EXPECT_EQ(fx->compressor().masterGain(), -6.0f);
             EXPECT_EQ(fx->pitchShifter().pitch(), 2400.0f);
             // The empty list of lines proves nothing by itself; this is what shows that no value
             // of the file was reported.
             EXPECT_FALSE(logs.contains("loud.vellor/effects.json"));
         },
         {}},
        {"trim.json, times past any song",
         [&] {
             writeSong({.id = "trimmed"});
             // Held one by one, the two times become 0 and 86400 s, a full day. The end is still
             // after the start, so the trim itself stays.
             writeJson("trimmed", "trim.json", R"({"startTime":-1e300,"endTime":1e300})");
         },
         [&] { select("trimmed"); },
         [&] { EXPECT_EQ(app->engine().trim(), (TrimSettings{0, 86400})); },
         {"[SongManager] ⚠️ trimmed.vellor/trim.json: startTime -1e+300 is out of range (0 to 86400), held at 0"}},
        {"trim.json, ending before it starts",
         [&] {
             writeSong({.id = "backwards"});
             // Both times are within range, so holding them changes nothing; it is their order
             // that is wrong. The trim is then dropped as a whole, not swapped or shortened, and
             // the engine has none.
             writeJson("backwards", "trim.json", R"({"startTime":3,"endTime":1})");
         },
         [&] { select("backwards"); },
         [&] { EXPECT_FALSE(app->engine().trim()); },
         {"[SongManager] ⚠️ backwards.vellor/trim.json: its end is not after its start; the whole song plays"}},
        {"setlist archive: an entry's mix and overrides",
         [&] { writeSong({.id = "listed"}); },
         [&] {
             // The fourth argument is the song's tempo as the entry remembers it, a value apart
             // from bpmOverride; both must come back as 400.
             SetlistEntry entry("listed", "Listed", "Band", 1e9, 4.0, "");
             entry.mixerSnapshot = blastMix();
             entry.bpmOverride = 1e9;
             entry.countInBars = -3;
             // Exported from the library and imported into the same one, so the song is already
             // there and only the setlist's own values are being tried. The gap of 1e300 s must
             // come back as 300.
             imported = throughArchive(PerformanceSetlist("Loud", {entry}, TransitionMode::autoAdvance, 1e300), songsDir());
             ASSERT_TRUE(imported);
             select("listed");
             // Selecting the song does not bring the entry's mix, so it is applied by hand. Its
             // values were already held by the import, as the SetlistManager lines show.
             app->applyMixerSnapshot(*imported->entries[0].mixerSnapshot);
         },
         [&] {
             const SetlistEntry& e = imported->entries[0];
             EXPECT_EQ(e.songBpm, 400.0);
             EXPECT_EQ(e.bpmOverride, 400.0);
             EXPECT_EQ(e.countInBars, 0);
             EXPECT_EQ(imported->gapSeconds, 300.0);
             EXPECT_EQ(app->engine().volume("bass"), 1.0f);
             EXPECT_EQ(app->engine().masterVolume(), 1.0f);
             // The 16 comes from the mix, whose count-in was the largest number. The entry has a
             // count-in of its own, -3 held at 0, and the two must not be mixed up.
             EXPECT_EQ(app->engine().countInBars(), 16);
         },
         {"[SetlistManager] ⚠️ setlist.json of the archive: entries[0].mixerSnapshot.masterVolume 100 is out of range "
          "(0 to 1), held at 1",
          "[SetlistManager] ⚠️ setlist.json of the archive: entries[0].bpmOverride 1e+09 is out of range (20 to "
          "400), held at 400",
          "[SetlistManager] ⚠️ setlist.json of the archive: gapSeconds 1e+300 is out of range (at most 300), held "
          "at 300"}},
        {"setlist archive: a song's humaniser",
         [&] {},
         [&] {
             // The package comes only with the archive: it was never in the library.
             writeSong({.id = "carried"});
             // Sign 1 this time, so that timing, pushPull and feel run into their upper limits,
             // where the earlier song.json case tried the lower ones.
             wildHumanizer("carried", 1);
             QTemporaryDir elsewhere;
             // Moves the package out of the library before the export, so the import is the only
             // way it can get back. The temporary folder goes away at the end of this step; what
             // is selected below is the imported copy.
             ASSERT_TRUE(QDir().rename(folder("carried"), elsewhere.filePath("carried.vellor")));
             ASSERT_TRUE(throughArchive(
                 PerformanceSetlist("Carried", {SetlistEntry("carried", "Carried", "Band", 120, 4.0, "")}), elsewhere.path()));
             // The application read its library at the start, when this package was not there.
             // Without the refresh there would be no such song to select.
             app->refreshLibrary();
             select("carried");
         },
         [&] { EXPECT_EQ(song("carried").instruments.at("bass").humanization, (HumanizationProfile{0.1, 0, 1, 50, 2})); },
         {"[SongManager] ⚠️ carried.vellor/song.json: instruments.bass.humanization.feel 1e+300 is out of range (0 "
          "to 2), held at 2"}},
        {"setlist file, a gap that would never end and a negative one",
         [&] {
             PerformanceSetlist endless("Endless", {}, TransitionMode::autoAdvance, 1e300);
             endless.id = "ENDLESS";
             writeFile(paths::setlistsDir() + "/ENDLESS.json", json::toBytes(endless.toFileText()));
             // The gap's range has only an upper end ("at most 300"), so -3 is a value to keep and
             // must leave no line in the log.
             PerformanceSetlist early("Early", {}, TransitionMode::autoAdvance, -3);
             early.id = "EARLY";
             writeFile(paths::setlistsDir() + "/EARLY.json", json::toBytes(early.toFileText()));
         },
         [&] {
             // A store of the test's own reads the folder now, so the result does not hang on when
             // the application read its setlists.
             SetlistManager store;
             store.loadSetlists();
             gaps.clear();
             // Picks the two planted files by id, so that other setlists in the folder do not
             // disturb the comparison of the whole map below.
             for (const auto& s : store.setlists())
                 if (s.id == "ENDLESS" || s.id == "EARLY") gaps[s.id] = s.gapSeconds;
         },
         [&] {
             EXPECT_EQ(gaps, (std::map<std::string, double>{{"EARLY", -3.0}, {"ENDLESS", 300.0}}));
             EXPECT_FALSE(logs.contains("EARLY.json")) << "a negative gap is kept as written";
         },
         {"[SetlistManager] ⚠️ ENDLESS.json: gapSeconds 1e+300 is out of range (at most 300), held at 300"}},
        {"remote command",
         [&] {
             writeSong({.id = "remote"});
             // Without a MIDI part the engine has no humaniser for the bass, and the two humanizer
             // commands below would have nothing to act on.
             addMidiPart("remote");
         },
         [&] {
             select("remote");
             command(R"({"type":"mixer","action":"master","value":100})");
             command(R"({"type":"mixer","instrument":"bass","value":1000})");
             command(R"({"type":"click","action":"volume","value":1000})");
             // 9.3e18 is just above the largest 64-bit integer, about 9.22e18. The value has to be
             // held while it is still a floating-point number; converting it first would be
             // undefined.
             command(R"({"type":"click","action":"countIn","value":9.3e18})");
             // The log line for this one reads -5e+299, half of what was sent: the offset is
             // converted before it is held to its range, so the line shows the converted value.
             // Both are far below -60.
             command(R"({"type":"click","action":"offset","value":-1e300})");
             command(R"({"type":"humanizer","action":"pushPull","instrument":"bass","value":1e300})");
             command(R"({"type":"humanizer","action":"timingVariance","instrument":"bass","value":-1e300})");
         },
         [&] {
             EXPECT_EQ(app->engine().masterVolume(), 1.0f);
             EXPECT_EQ(app->engine().volume("bass"), 1.0f);
             EXPECT_EQ(app->engine().clickVolume(), 1.0f);
             EXPECT_EQ(app->engine().countInBars(), 16);
             EXPECT_EQ(app->engine().clickBeatOffset(), -60.0);
             // Asks the engine, not the song's record: the commands change what plays now.
             const auto bass = app->engine().humanization(QStringLiteral("bass"));
             ASSERT_TRUE(bass);
             EXPECT_EQ(bass->pushPull, 50.0);
             EXPECT_EQ(bass->timingVariance, 0.0);
         },
         {"[VellorEngine] ⚠️ remote command: bass.pushPull 1e+300 is out of range (-50 to 50), held at 50",
          "[VellorEngine] ⚠️ remote command: bass.timingVariance -1e+300 is out of range (0 to 0.1), held at 0",
          "[VellorEngine] ⚠️ remote command: master volume 100 is out of range (0 to 1), held at 1",
          "[VellorEngine] ⚠️ remote command: countIn 9.3e+18 is out of range (0 to 16), held at 16",
          "[VellorEngine] ⚠️ remote command: offset -5e+299 is out of range (-60 to 60), held at -60"}},
    };

    // An ordinary song to go to between the cases, so that each case's select is a real change of
    // song that reads the files anew.
    writeSong({.id = "plain"});
    for (const Case& c : cases) c.plant();
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        select("plain");
        c.load();
        c.holds();
        // Catches what a case's own checks do not name: a value held in one place but let through
        // in another shows up here with its name.
        EXPECT_EQ(outOfRange(app->engine()), std::vector<std::string>{});
        // This loop does not clear the log, so a line counts whether it was written when the
        // library was read at the start or when the case was loaded.
        for (const std::string& line : c.lines) EXPECT_TRUE(logs.hasLine(line)) << line;
    }
}

// effects.json with a value that cannot be read: only that value (or that
// channel) is lost, with a line naming it; every other chain applies, and an
// edit's save afterwards keeps every chain, and what could not be read as it
// stands. A file that cannot be read at all applies nothing and is kept
// aside by that save, never overwritten.
TEST_F(HostileValues, AValueEffectsJsonCannotReadCostsOnlyItsField) {
    // All three chains differ, so a chain that ends up under the wrong channel, or takes another's
    // value, shows in the comparison.
    const EffectsChainMap stored{{"bass", lowsBy(6)}, {"drums", lowsBy(-3)}, {"master", lowsBy(4)}};
    // The stored file with `edit` made; "@" in it stands for `bare`, a value JSON cannot hold.
    const auto storedWith = [&](const std::function<void(json::Json&)>& edit, const QByteArray& bare = {}) {
        json::Json j = json::Json::object();
        for (const auto& [channel, chain] : stored) j[channel.toStdString()] = chain.toJson();
        edit(j);
        // The quotes go together with the mark: "lowGain":"@" with 1e999 becomes "lowGain":1e999,
        // a bare number instead of a string. An edit that leaves no mark is not changed by this.
        return json::toBytes(json::compact(j)).replace("\"@\"", bare);
    };
    // Builds the chains that a case should leave: the stored ones with some replaced and, where a
    // channel is lost altogether, one taken out. Everything not named is thus expected to be
    // untouched.
    const auto with = [&](std::initializer_list<std::pair<const char*, EffectsChain>> changed, const char* dropped = nullptr) {
        EffectsChainMap m = stored;
        for (const auto& [channel, chain] : changed) m[channel] = chain;
        if (dropped) m.erase(dropped);
        return m;
    };
    // An unreadable gain is read as 0 while the EQ stays on, hence lowsBy(0) and not an empty
    // chain. An unreadable switch is the reverse: the drums keep their gain of -3 but are off.
    EffectsChain bassFlat = lowsBy(0), drumsOff = lowsBy(-3), masterFlat = lowsBy(0);
    drumsOff.eq.isEnabled = false;
    const QByteArray whole = storedWith([](json::Json&) {});

    struct Case {
        std::string what;
        QByteArray file;
        std::string line; // after "[VellorEngine] ⚠️ fx.vellor/effects.json: "
        EffectsChainMap read;
    };
    // The unparseable file must stay last: the checks after the loop look at the file its save
    // keeps aside and at the message it leaves in the banner.
    const std::vector<Case> cases = {
        {"a string", storedWith([](json::Json& j) { j["bass"]["eq"]["lowGain"] = "loud"; }),
         R"(bass.eq.lowGain "loud" is not a number; read as 0)", with({{"bass", bassFlat}})},
        {"a null", storedWith([](json::Json& j) { j["drums"]["eq"]["isEnabled"] = nullptr; }),
         "drums.eq.isEnabled null is not true or false; read as false", with({{"drums", drumsOff}})},
        {"an overflow", storedWith([](json::Json& j) { j["bass"]["eq"]["lowGain"] = "@"; }, "1e999"),
         "bass.eq.lowGain 1e999 is not a finite number; read as 0", with({{"bass", bassFlat}})},
        {"a NaN literal", storedWith([](json::Json& j) { j["master"]["eq"]["lowGain"] = "@"; }, "NaN"),
         "master.eq.lowGain NaN is not a finite number; read as 0", with({{"master", masterFlat}})},
        {"an effect that is not a record", storedWith([](json::Json& j) { j["bass"]["eq"] = "flat"; }),
         R"(bass.eq "flat" is not a record; read as its defaults)", with({{"bass", EffectsChain()}})},
        {"a channel that is not a chain", storedWith([](json::Json& j) { j["drums"] = 3; }),
         "drums 3 is not an effects chain; left out", with({}, "drums")},
        {"unparseable JSON", whole.left(whole.size() - 1),
         "is not JSON; no effects chain applied, and the next save keeps it aside", {}},
    };

    writeSong({.id = "plain"});
    writeSong({.id = "fx"});
    // What an earlier save kept aside stays as it is.
    writeFile(file("fx", "effects.json.unreadable"), "kept before");
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten for each case while the song may still be loaded from the case before. Going
        // to the plain song and back makes the engine read the new text.
        writeFile(file("fx", "effects.json"), c.file);
        select("plain");
        // Cleared after the plain song has loaded, so the line looked for next can only come from
        // this load of the file.
        logs.clear();
        select("fx");
        EXPECT_TRUE(logs.hasLine("[VellorEngine] ⚠️ fx.vellor/effects.json: " + c.line)) << c.line;
        EXPECT_EQ(app->engine().effectsChains(), c.read);
        for (const char* channel : {"bass", "drums"}) {
            // Leaves out a channel that was dropped and one whose EQ is off, since there is no
            // running gain to compare for those.
            if (const auto it = c.read.find(channel); it != c.read.end() && it->second.eq.isEnabled) {
                EXPECT_FLOAT_EQ(lowShelfGain(*app, channel), it->second.eq.lowGain) << channel;
            }
        }

        // EQ IN of the bass pressed: its save keeps all the rest.
        EffectsChain bass = app->effectsChain("bass");
        bass.eq.isEnabled = !bass.eq.isEnabled;
        app->setEffectsChain(bass, "bass");
        // The save is not made by the call itself but a moment later; the clock has to pass that
        // delay before the file is read below.
        clock.advanceSeconds(0.2);
        // What must be on disk now: every chain that could be read, with the edited bass over it.
        // For the unparseable file c.read is empty, so the bass alone is left.
        EffectsChainMap edited = c.read;
        edited["bass"] = bass;
        // The ordinary parser would refuse the 1e999 and NaN files, so the tolerant one reads them
        // here. For the cut-off file it gives nothing.
        const auto before = json::tryParseTolerant(c.file.toStdString());
        const json::Json after = json::parse(readFile(file("fx", "effects.json")));
        for (auto it = after.begin(); it != after.end(); ++it) {
            const QString channel = QString::fromStdString(it.key());
            // A channel that was read is compared as a chain, since saving may write it in full.
            // One that was not, such as the drums with the value 3, must come back as exactly the
            // same JSON.
            if (edited.count(channel))
                EXPECT_EQ(EffectsChain::fromJson(*it), edited.at(channel)) << it.key();
            else
                EXPECT_EQ(*it, before->at(it.key())) << it.key() << ": kept as it stood";
        }
        // No channel may be lost or added: three in every file that parses, and for the cut-off
        // one just the edited bass.
        EXPECT_EQ(after.size(), before ? before->size() : 1u);
    }
    // The file that could not be read is kept beside the new one, under a name of its own.
    EXPECT_EQ(readFile(file("fx", "effects.json.unreadable_2")), whole.left(whole.size() - 1));
    // The name was taken before the test began, so the newly kept file had to go to _2; the older
    // one must not have been replaced.
    EXPECT_EQ(readFile(file("fx", "effects.json.unreadable")), "kept before");
    EXPECT_TRUE(logs.hasLine("[VellorEngine] ⚠️ fx.vellor/effects.json: is not JSON; kept as effects.json.unreadable_2"));
    // The save went through, as the file read in the loop shows, and still the banner has
    // something to tell: the earlier effects are no longer in use, and the user learns where they
    // are.
    EXPECT_EQ(app->saveProblem(),
              "The saved effects of \"Song fx\" could not be read; that file is kept as effects.json.unreadable_2 in the "
              "song's folder.");
}

// A record nested far deeper than any of ours, as a shared archive can carry
// one: the app starts with it in the library and loads its song, reads the
// record as unreadable with a line naming the file, and stays up.
TEST_F(HostileValues, ARecordNestedTooDeepIsUnreadableWithALineNamingItsFile) {
    // `key` of a record holding arrays nested `depth` deep.
    const auto nested = [](const char* key, int depth) {
        // The brackets balance, so the text is valid JSON except for its depth: depth 2 would give
        // {"key":[[]]}. A depth of 100000 makes about 200 kB, 30000 about 60 kB.
        return QByteArray("{\"") + key + "\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
    };
    struct Case {
        std::string id;
        const char* name;
        const char* key;
        int depth;                    // as deep as the file's size limit lets it be
        std::function<bool()> unread; // after the song is selected
        std::vector<std::string> lines;
    };
    // Each entry uses a key that its file really has, so the depth and not an unknown member is
    // what the reader meets. The files go through different readers, yet all must stop at the same
    // 512 levels.
    const std::vector<Case> cases = {
        {"whole", "song.json", "title", 100'000,
         [&] { return std::none_of(app->songs().begin(), app->songs().end(), [](const Song& s) { return s.id == "whole"; }); },
         {"[SongManager] Failed to load song from whole.vellor: malformed JSON: nested more than 512 levels deep"}},
        {"fx", "effects.json", "bass", 100'000, [&] { return app->engine().effectsChains().empty(); },
         {"[Files] ⚠️ Left out fx.vellor/effects.json: nested more than 512 levels deep",
          "[VellorEngine] ⚠️ fx.vellor/effects.json: is not JSON; no effects chain applied, and the next save keeps it "
          "aside"}},
        {"sync", "beat_sync.json", "beatOffset", 100'000,
         [&] { return !songfiles::BeatSync::load(folder("sync")) && app->engine().clickBeatOffset() == 0.0; },
         {"[Files] ⚠️ Left out sync.vellor/beat_sync.json: nested more than 512 levels deep"}},
        {"mix", "mix.json", "stemVolumes", 100'000, [&] { return !songfiles::loadMix(folder("mix")); },
         {"[Files] ⚠️ Left out mix.vellor/mix.json: nested more than 512 levels deep"}},
        {"trim", "trim.json", "startTime", 30'000, [&] { return !app->engine().trim(); },
         {"[Files] ⚠️ Left out trim.vellor/trim.json: nested more than 512 levels deep"}},
        {"order", "stem_order.json", "order", 100'000, [&] { return !app->stemOrder(song("order")); },
         {"[Files] ⚠️ Left out order.vellor/stem_order.json: nested more than 512 levels deep"}},
    };
    writeSong({.id = "plain"});
    for (const Case& c : cases) {
        writeSong({.id = c.id});
        // Replaces the file that writeSong may have made. For song.json that is the whole record,
        // so this song can never enter the library.
        writeJson(c.id, c.name, nested(c.key, c.depth));
    }
    PerformanceSetlist listed("Deep", {SetlistEntry("plain", "Song plain", "Band", 120, 4.0, "")});
    listed.id = "DEEP";
    // Only the name is replaced, quotes included, by nested arrays. The id is "DEEP" in capitals
    // and the search minds the case, so it stays as it is.
    writeFile(paths::setlistsDir() + "/DEEP.json",
              json::toBytes(listed.toFileText()).replace("\"Deep\"", QByteArray(100'000, '[') + QByteArray(100'000, ']')));
    // Already part of what is tested: the library, with the deep song.json in it, is read here and
    // the application has to survive it.
    start();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select("plain");
        // The song with the deep song.json is not in the library and cannot be selected; its log
        // line comes from the start. The std::string makes this a comparison of text, not of two
        // pointers.
        if (c.name != std::string("song.json")) select(c.id);
        EXPECT_TRUE(c.unread());
        for (const std::string& line : c.lines) EXPECT_TRUE(logs.hasLine(line)) << line;
    }
    SetlistManager store;
    store.loadSetlists();
    // One unreadable setlist is left out by itself, with a line naming its file; loading the
    // folder goes on.
    EXPECT_TRUE(std::none_of(store.setlists().begin(), store.setlists().end(), [](const auto& s) { return s.id == "DEEP"; }));
    EXPECT_TRUE(logs.hasLine("[SetlistManager] ⚠️ Left out DEEP.json: the JSON is nested more than 512 levels deep"));
    // After all the refused files the application must still load an ordinary song.
    select("plain");
    EXPECT_EQ(app->selectedSong()->id, "plain");
}

} // namespace
