// Tempo, key and structure from MIDI notes, and songs made from MIDI files.
#include "engine/Songs/SongAnalyzer.h"
#include "engine/Songs/SongIngestionPipeline.h"
#include "tests/engine/midi/MidiBytes.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

using namespace vellor;

namespace {

// Plain ints keep the tables below readable; events() and smfOf() narrow them to bytes.
struct Note {
    int pitch;
    int velocity;
    double start;    // beats
    double duration; // beats
};

std::vector<NoteEvent> events(const std::vector<Note>& notes) {
    std::vector<NoteEvent> out;
    for (const auto& n : notes)
        out.emplace_back(static_cast<std::uint8_t>(n.pitch), static_cast<std::uint8_t>(n.velocity), n.start, n.duration,
                         std::uint8_t{0}, Articulation::sustain);
    return out;
}

// `count` notes of `pitch`, one every `step` beats from `start`.
std::vector<Note> run(int pitch, int velocity, double start, int count, double step = 1.0) {
    std::vector<Note> out;
    // Each note lasts half a step, so it ends before the next one begins: a step of 0.5 gives
    // starts 0, 0.5, 1.0 and lengths of 0.25.
    for (int i = 0; i < count; ++i) out.push_back({pitch, velocity, start + i * step, step / 2});
    return out;
}

// Appends the parts in the order given, without sorting by start. Parts that overlap in time, as
// in a chord, therefore come out one voice after another.
std::vector<Note> join(std::initializer_list<std::vector<Note>> parts) {
    std::vector<Note> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

using Span = std::tuple<std::string, int, int>; // name, first bar, last bar

// Keeps just the name and the bars, so a table row need not spell out density, velocity or
// confidence.
std::vector<Span> spans(const std::vector<DetectedSection>& sections) {
    std::vector<Span> out;
    for (const auto& s : sections) out.emplace_back(s.name, s.startBar, s.endBar);
    return out;
}

// A format-0 Standard MIDI File (480 ticks a beat) holding the notes.
test::Bytes smfOf(const std::vector<Note>& notes) {
    struct Ev { long tick; bool on; int pitch, velocity; };
    std::vector<Ev> evs;
    for (const auto& n : notes) {
        // Ticks are counted from the start of the song here: beat 0.5 is tick 240. They become
        // deltas once sorted.
        evs.push_back({std::lround(n.start * 480), true, n.pitch, n.velocity});
        evs.push_back({std::lround((n.start + n.duration) * 480), false, n.pitch, 0});
    }
    // At the same tick, note-offs go before note-ons. Otherwise a pitch struck again just as it
    // ends would have its new note cut off by the old one's off event.
    std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) { return a.tick < b.tick || (a.tick == b.tick && !a.on && b.on); });
    test::Bytes data;
    long now = 0;
    for (const auto& e : evs) {
        // Never negative, because the events are sorted by tick.
        auto delta = static_cast<std::uint32_t>(e.tick - now);
        now = e.tick;
        // A variable-length quantity holds seven bits a byte, highest group first, with the top
        // bit set on all bytes but the last. It is built from the back: 480 gives 0x60, then 3 is
        // put in front as 0x83, so the bytes are 83 60.
        test::Bytes vlq{static_cast<std::uint8_t>(delta & 0x7F)};
        while (delta >>= 7) vlq.insert(vlq.begin(), static_cast<std::uint8_t>(0x80 | (delta & 0x7F)));
        data.insert(data.end(), vlq.begin(), vlq.end());
        data.insert(data.end(), {static_cast<std::uint8_t>(e.on ? 0x90 : 0x80), static_cast<std::uint8_t>(e.pitch),
                                 static_cast<std::uint8_t>(e.on ? e.velocity : 64)});
    }
    // The end-of-track event, which a track must close with.
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    return test::smf(0, 1, 480, {test::track(data)});
}

// The file lives only as long as `dir`, which deletes its contents when destroyed.
QString writeSmf(const QTemporaryDir& dir, const QString& name, const std::vector<Note>& notes) {
    const auto bytes = smfOf(notes);
    const QString path = dir.filePath(name);
    test::writeFile(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    return path;
}

} // namespace

TEST(SongAnalyzer, TempoVotes) {
    // An interval of 0.5 s is 120 BPM and votes for that, its half and its double, as far as they
    // lie in range. The confidence is the winner's share of all votes, 3 of 6 in the first case.
    // With no candidates the answer is 120 with confidence 0: two intervals are too few, and gaps
    // of 2 s give none either, although twice 30 would be in range.
    struct Case { std::vector<double> onsets; double bpm, confidence; std::vector<BPMCandidate> candidates; };
    const Case cases[] = {
        // Each interval votes for 60 and 120 (240 is out of range); the lower one wins the tie.
        {{0, 0.5, 1.0, 1.5}, 60, 0.5, {{60, 3}, {120, 3}}},
        {{0, 0.5, 1.0}, 120, 0, {}},
        {{0, 2, 4, 6}, 120, 0, {}},
        {{0, 0.1, 0.2, 0.3}, 120, 0, {}},
        {{0, 0, 0, 0}, 120, 0, {}},
        // Out-of-order pairs give negative intervals and are dropped.
        {{0, 1.0, 0.5, 1.5, 2.5}, 60, 0.5, {{60, 3}, {120, 3}}},
        // 0.4 s: 75, 150 (and 300, out of range); 0.5 s: 60, 120 twice.
        {{0, 0.5, 1.0, 1.5, 1.9}, 60, 3.0 / 8, {{60, 3}, {120, 3}, {75, 1}, {150, 1}}},
    };
    for (const auto& c : cases) {
        const auto r = SongAnalyzer::detectBPM(c.onsets, 60, 200);
        EXPECT_EQ(r.bpm, c.bpm);
        EXPECT_DOUBLE_EQ(r.confidence, c.confidence);
        // The order counts too: most votes first, and the lower tempo first among equals.
        EXPECT_EQ(r.candidates, c.candidates);
    }
    // At most five candidates; the confidence counts every vote.
    std::vector<double> onsets{0};
    // Between 100 and 160 each interval has one vote, since halves fall below and doubles above:
    // 0.40 s gives 150, 0.52 s about 115. Seven tempos get a vote each and five are listed, yet
    // the confidence is 1/7, not 1/5.
    for (double d : {0.40, 0.42, 0.44, 0.46, 0.48, 0.50, 0.52}) onsets.push_back(onsets.back() + d);
    const auto many = SongAnalyzer::detectBPM(onsets, 100, 160);
    EXPECT_EQ(many.candidates.size(), 5u);
    EXPECT_DOUBLE_EQ(many.confidence, 1.0 / 7);
    // Note events: their start beats are the onsets.
    EXPECT_EQ(SongAnalyzer::detectBPM(events(run(60, 100, 0, 4, 0.5)), 60, 200).candidates,
              (std::vector<BPMCandidate>{{60, 3}, {120, 3}}));
}

TEST(SongAnalyzer, KeyFromPitchClassWeights) {
    // A negative confidence means that only the name is checked.
    struct Case { std::vector<Note> notes; std::string name; double confidence; };
    std::vector<Note> chromatic;
    // All twelve pitch classes weigh the same, so no key stands out; the expected answer is C
    // major with confidence 0.5.
    for (int p = 60; p < 72; ++p) chromatic.push_back({p, 100, 0, 1});
    const Case cases[] = {
        {{}, "C major", 0},
        {{{60, 100, 0, 0}, {64, 100, 0, 0}}, "C major", 0},
        {{{60, 100, 0, 1}, {64, 100, 0, 1}, {67, 100, 0, 1}}, "C major", 0.917},
        {{{57, 90, 0, 2}, {60, 90, 0, 2}, {64, 90, 0, 2}}, "A minor", 0.944},
        {{{62, 80, 0, 1}, {74, 60, 2, 3}}, "D major", -1},
        {chromatic, "C major", 0.5},
    };
    for (const auto& c : cases) {
        // Notes of zero length carry no weight and give the same answer as no notes. Octaves fold
        // together: 62 and 74 are both D, as both leave 2 when divided by 12.
        const auto r = SongAnalyzer::detectKey(events(c.notes));
        EXPECT_EQ(r.displayName(), c.name);
        if (c.confidence >= 0) {
            EXPECT_NEAR(r.confidence, c.confidence, 0.001) << c.name;
        }
    }
}

TEST(SongAnalyzer, StructureExamples) {
    // Bars count from 1 and both ends are included. The expected spans fit a bar count of the last
    // note's start divided by beatsPerBar, rounded up: a last start at 31.5 in 4/4 gives 8 bars,
    // at 4 it gives 1, and a lone note at 0 gives none, hence no section.
    struct Case { const char* label; std::vector<Note> notes; int beatsPerBar; std::vector<Span> sections; };
    // One note on beat 0, five on beat 4: those start on the final bar line.
    std::vector<Note> chords{{60, 100, 0, 1}};
    for (int p : {60, 62, 64, 65, 67}) chords.push_back({p, 100, 4, 1});
    // In the density cases the first bar holds 10 notes. Three in the next is a fall of 70 % and
    // opens a new section, while five is a fall of 50 % and does not. In the silence case notes
    // fill beats 0 to 7, which are bars 1 and 2, and return at beat 20, the start of bar 6, so
    // bars 3 to 5 are empty. A name gets a number only when it occurs more than once.
    const Case cases[] = {
        {"one note at beat 0", {{60, 100, 0, 1}}, 4, {}},
        {"eight loud bars", run(60, 100, 0, 64, 0.5), 4, {{"chorus", 1, 8}}},
        {"notes stop and begin again", join({run(60, 80, 0, 8), run(60, 80, 20, 12)}), 4,
         {{"verse", 1, 2}, {"silence", 3, 5}, {"bridge", 6, 8}}},
        {"density falls by 70 %", join({run(60, 80, 0, 10, 0.4), run(60, 80, 4, 3)}), 4, {{"verse1", 1, 1}, {"verse2", 2, 2}}},
        {"density falls by 50 %", join({run(60, 80, 0, 10, 0.4), run(60, 80, 4, 5, 0.8)}), 4, {{"verse", 1, 2}}},
        {"roots change after four bars", join({run(60, 80, 0, 16), run(67, 80, 16, 16)}), 4, {{"bridge1", 1, 4}, {"bridge2", 5, 8}}},
        {"repeated root descends", join({run(62, 80, 0, 3), run(62, 80, 4, 3), run(62, 80, 8, 3), run(62, 80, 12, 3)}), 4,
         {{"bridge", 1, 4}}},
        {"notes on the final bar line", chords, 4, {{"transition", 1, 1}}},
        {"repeats are numbered", join({run(60, 80, 0, 8), run(60, 80, 20, 8)}), 4,
         {{"verse1", 1, 2}, {"silence", 3, 5}, {"verse2", 6, 7}}},
        {"3/4 bars", join({run(60, 80, 0, 6), run(60, 80, 15, 9)}), 3, {{"verse", 1, 2}, {"silence", 3, 5}, {"bridge", 6, 8}}},
    };
    for (const auto& c : cases) {
        // The spans alone do not tell which case failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(spans(SongAnalyzer::detectStructure(events(c.notes), 120, c.beatsPerBar)), c.sections);
    }

    const auto loud = SongAnalyzer::detectStructure(events(run(60, 100, 0, 64, 0.5)), 120, 4);
    ASSERT_EQ(loud.size(), 1u);
    EXPECT_EQ(loud[0].dominantRoot, std::optional<std::string>("C"));
    // Density is in notes per bar: 64 notes over 8 bars.
    EXPECT_EQ(loud[0].avgDensity, 8);
    EXPECT_EQ(loud[0].avgVelocity, 100);
    EXPECT_EQ(loud[0].confidence, 0.7);
    EXPECT_EQ(loud[0].toSongSection(), (SongSection{"chorus", 1, 8, 1}));
}

TEST(SongAnalyzer, StructureRefusesImpossibleMetresAndBoundsBars) {
    // These notes are fine in themselves, so an empty result below is due to the tempo or the
    // metre.
    const auto notes = events(run(60, 80, 0, 16));
    // NaN compares false with everything, so a test for bpm <= 0 alone would let it through.
    for (double bpm : {0.0, -120.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(SongAnalyzer::detectStructure(notes, bpm, 4).empty()) << bpm;
    EXPECT_TRUE(SongAnalyzer::detectStructure(notes, 120, 0).empty());
    EXPECT_TRUE(SongAnalyzer::detectStructure(notes, 120, -3).empty());

    // A start at beat 1e12 would mean 2.5e11 bars, more than a 32-bit int can hold. The analysis
    // must stop at maxBars and still return sections.
    const auto far = SongAnalyzer::detectStructure(events({{60, 80, 0, 1}, {60, 80, 1e12, 1}}), 120, 4);
    ASSERT_FALSE(far.empty());
    EXPECT_EQ(far.back().endBar, SongAnalyzer::maxBars);
}

TEST(SongIngestionPipeline, AnalysesFilesAndMakesHybridSongs) {
    QTemporaryDir dir;
    const auto bass = writeSmf(dir, QStringLiteral("bass.mid"), run(45, 90, 0, 16));
    // The three runs sound 57, 60 and 64 together on each beat, an A minor chord; the bass and the
    // vocals add only more A.
    const auto keys = writeSmf(dir, QStringLiteral("keys.mid"), join({run(57, 80, 0, 16), run(60, 80, 0, 16), run(64, 80, 0, 16)}));
    const auto vox = writeSmf(dir, QStringLiteral("vox.mid"), run(69, 70, 0, 12));

    // The parts are deliberately out of alphabetical order, which matters for the output channels
    // below.
    const auto r = SongIngestionPipeline::analyze({{"lead vox", vox}, {"bass", bass}, {"keys", keys}}, std::nullopt, 3);
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    EXPECT_EQ(r->key.displayName(), "A minor");
    EXPECT_EQ(r->midiEvents.at("bass").size(), 16u);
    // Three runs of 16 notes each.
    EXPECT_EQ(r->midiEvents.at("keys").size(), 48u);
    EXPECT_TRUE(r->stemPaths.empty());
    ASSERT_FALSE(r->structure.empty());
    EXPECT_EQ(r->structure.back().endBar, 5); // beats 0-15 in 3/4: beat 15 starts on the last bar line

    const Song song = SongIngestionPipeline::generateSong(*r, "id-1", "Title", "Artist", std::string("Album"), 2024);
    // The three beats a bar given to analyze() shape the sections only; the song is still in
    // common time.
    EXPECT_EQ(song.timeSignature, TimeSignature::common);
    EXPECT_EQ(song.key, std::optional<std::string>("A minor"));
    EXPECT_EQ(song.bpm, r->bpm.bpm);
    EXPECT_EQ(song.duration, 0);
    EXPECT_EQ(song.album, std::optional<std::string>("Album"));
    EXPECT_EQ(song.year, std::optional<std::int64_t>(2024));
    EXPECT_EQ(song.structure.back(), (SongSection{r->structure.back().name, r->structure.back().startBar, 5, 1}));
    struct Expected { const char* key; const char* name; std::int64_t channel; };
    // Channels follow the sorted names, not the order of the input: "lead vox" came first and gets
    // channel 3. Display names have each word capitalised.
    const Expected expected[] = {{"bass", "Bass", 1}, {"keys", "Keys", 2}, {"lead vox", "Lead Vox", 3}};
    ASSERT_EQ(song.instruments.size(), 3u);
    for (const auto& e : expected) {
        const auto& c = song.instruments.at(e.key);
        EXPECT_EQ(c.name, e.name);
        // Paths are made from the part's name, with its space kept, and not from the file
        // analysed: vox.mid becomes "midi/lead vox.mid".
        EXPECT_EQ(c.midiFile, std::optional<std::string>(std::string("midi/") + e.key + ".mid"));
        EXPECT_EQ(c.sampleDir, std::optional<std::string>(std::string("samples/") + e.key));
        EXPECT_FALSE(c.stemFile);
        EXPECT_EQ(c.outputChannel, e.channel);
        EXPECT_EQ(c.humanization, HumanizationProfile::standard);
        EXPECT_EQ(c.playbackMode, PlaybackMode::hybrid);
    }

    const auto given = SongIngestionPipeline::analyze({{"bass", bass}}, 90.0, 4);
    ASSERT_TRUE(given.ok());
    // A tempo passed in replaces detection, so it has full confidence and no candidates.
    EXPECT_EQ(given->bpm, (BPMDetectionResult{90, 1.0, {}}));
}

TEST(SongIngestionPipeline, EmptyInputAndFailures) {
    // No parts is not an error. The result holds the same fallbacks the detectors give for no
    // notes, and a song can still be made from it.
    const auto empty = SongIngestionPipeline::analyze({}, std::nullopt, 4);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->bpm, (BPMDetectionResult{120, 0, {}}));
    EXPECT_EQ(empty->key, (KeyDetectionResult{"C", KeyMode::major, 0}));
    EXPECT_TRUE(empty->structure.empty());
    EXPECT_TRUE(empty->midiEvents.empty());
    const Song song = SongIngestionPipeline::generateSong(*empty, "id", "T", "A");
    EXPECT_TRUE(song.instruments.empty());
    EXPECT_TRUE(song.structure.empty());
    EXPECT_EQ(song.key, std::optional<std::string>("C major"));

    QTemporaryDir dir;
    const auto good = writeSmf(dir, QStringLiteral("good.mid"), run(60, 80, 0, 4));
    const QString notMidi = dir.filePath(QStringLiteral("notes.txt"));
    test::writeFile(notMidi, "these are not notes");
    // One bad file fails the whole analysis even with a good one beside it, whether it is missing
    // or exists without being MIDI.
    for (const QString& bad : {dir.filePath(QStringLiteral("missing.mid")), notMidi}) {
        const auto r = SongIngestionPipeline::analyze({{"a", good}, {"b", bad}}, std::nullopt, 4);
        ASSERT_FALSE(r.ok()) << bad.toStdString();
        EXPECT_FALSE(r.error().isEmpty());
    }
}
