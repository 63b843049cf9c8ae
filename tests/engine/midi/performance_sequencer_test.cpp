#include "engine/MIDI/PerformanceSequencer.h"

#include "platform/core/Scheduler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vellor;

namespace {

constexpr double kRate = 48000;

struct Clock : FrameClockSource {
    std::int64_t frame = 0;
    std::int64_t currentFrame() const override { return frame; }
    double sampleRate() const override { return kRate; }
};

// Records what the sampler would be asked to play, and when it was asked.
struct RecordingSink : NoteSink {
    explicit RecordingSink(const Clock& c) : clock(c) {}
    struct Played {
        int pitch, velocity;
        std::int64_t start, end, askedAt;
    };
    void play(const NoteEvent& n, std::uint8_t velocity, std::int64_t start, std::int64_t end) override {
        notes.push_back({n.pitch, velocity, start, end, clock.frame});
    }
    void cancelAfter(std::int64_t frame) override {
        std::erase_if(notes, [frame](const Played& p) { return p.start > frame; });
        cancels.push_back(frame);
    }
    std::vector<int> pitches() const {
        std::vector<int> v;
        for (const auto& p : notes) v.push_back(p.pitch);
        return v;
    }
    const Clock& clock;
    std::vector<Played> notes;
    std::vector<std::int64_t> cancels;
};

std::int64_t frames(double seconds) { return std::llround(seconds * kRate); }

// A sequencer on a hand-driven frame clock and scheduler, with a humanizer that
// changes nothing (feel 0, no pull), so notes keep their written times.
struct Rig {
    Rig() : sink(clock), seq(std::make_shared<Humanizer>(HumanizationProfile{0, 0, 0, 0, 0}), clock, sched) {
        seq.setSink(&sink);
        seq.setOnNotePlay([this](const NoteEvent& e) { started.push_back({e.pitch, clock.frame}); });
        seq.setOnNoteStop([this](const NoteEvent& e) { stopped.push_back({e.pitch, clock.frame}); });
        seq.setOnBeat([this](std::int64_t bar, std::int64_t beat) { lastBeat = {bar, beat}; });
    }
    // The output plays on while the main thread ticks every millisecond.
    void run(double seconds) {
        for (int i = 0; i < std::lround(seconds * 1000); ++i) {
            clock.frame += frames(0.001);
            sched.advance(std::chrono::milliseconds(1));
        }
    }
    // The output plays on while the main thread is busy; then one tick.
    void stall(double seconds) {
        clock.frame += frames(seconds);
        sched.advance(std::chrono::milliseconds(1));
    }
    void load(std::vector<NoteEvent> notes, double bpm = 120) { ASSERT_TRUE(seq.loadEvents(std::move(notes), bpm)); }

    ManualScheduler sched;
    Clock clock;
    RecordingSink sink;
    PerformanceSequencer seq;
    std::vector<std::pair<int, std::int64_t>> started, stopped; // pitch, frame
    std::pair<std::int64_t, std::int64_t> lastBeat{-1, -1};
};

NoteEvent note(int pitch, double start, double length = 1.0) {
    return NoteEvent(static_cast<std::uint8_t>(pitch), 100, start, length, 0, Articulation::sustain);
}

std::vector<NoteEvent> scale(int count, double spacing = 1.0) {
    std::vector<NoteEvent> v;
    for (int i = 0; i < count; ++i) v.push_back(note(60 + i, i * spacing, spacing / 2));
    return v;
}

} // namespace

TEST(PerformanceSequencer, NotesReachTheSinkAheadOnTheirExactFrames) {
    Rig r;
    r.load({note(62, 2.0, 1.0), note(60, 0.0, 0.5), note(64, 3.0, 0.25)});
    r.clock.frame = 1000;
    r.seq.play();
    r.run(2.0);
    ASSERT_EQ(r.sink.pitches(), (std::vector<int>{60, 62, 64}));
    const std::int64_t expected[][2] = {{1000, 1000 + frames(0.25)},
                                        {1000 + frames(1.0), 1000 + frames(1.5)},
                                        {1000 + frames(1.5), 1000 + frames(1.625)}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.sink.notes[i].start, expected[i][0]);
        EXPECT_EQ(r.sink.notes[i].end, expected[i][1]);
        EXPECT_EQ(r.sink.notes[i].velocity, 100);
        EXPECT_LE(r.sink.notes[i].askedAt, r.sink.notes[i].start);
    }
    // Callbacks follow the clock: the note at beat 2 starts 1.0 s in, and its
    // end is reported half a second after that.
    ASSERT_EQ(r.started.size(), 3u);
    EXPECT_EQ(r.started[1], (std::pair<int, std::int64_t>{62, 1000 + frames(1.0)}));
    ASSERT_GE(r.stopped.size(), 2u);
    EXPECT_EQ(r.stopped[1], (std::pair<int, std::int64_t>{62, 1000 + frames(1.5)}));
}

TEST(PerformanceSequencer, ABusyMainThreadDoesNotMoveNotes) {
    Rig r;
    r.load(scale(16, 0.25)); // a note every 125 ms at 120 BPM
    r.seq.play();
    for (int i = 0; i < 10; ++i) {
        r.run(0.01);
        r.stall(0.085); // shorter than the look-ahead
    }
    r.run(1.0);
    ASSERT_EQ(r.sink.notes.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(r.sink.notes[i].start, frames(i * 0.125)) << i;
        EXPECT_LE(r.sink.notes[i].askedAt, r.sink.notes[i].start) << i;
    }

    // A stall beyond the look-ahead: the missed notes go out at once, in
    // order, still stamped with their own frames.
    Rig late;
    late.load(scale(8, 0.25));
    late.seq.play();
    late.stall(0.6);
    ASSERT_EQ(late.started.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(late.started[i].first, 60 + static_cast<int>(i));
    for (size_t i = 0; i < late.sink.notes.size(); ++i) EXPECT_EQ(late.sink.notes[i].start, frames(i * 0.125));
}

TEST(PerformanceSequencer, BarsAndBeatsCountFromZeroInTheSongsMetre) {
    struct Case {
        int beatsPerBar;
        double position;
        std::pair<std::int64_t, std::int64_t> expected;
    } cases[] = {
        {4, 5.3, {1, 1}}, {4, 3.99, {0, 3}}, {4, 0.2, {0, 0}},
        {3, 5.3, {1, 2}}, {3, 6.1, {2, 0}},  {7, 13.5, {1, 6}},
    };
    for (const auto& c : cases) {
        Rig r;
        r.load({note(60, 0.0), note(61, 100.0)});
        r.seq.setBeatsPerBar(c.beatsPerBar);
        r.seq.play();
        r.run(c.position * 0.5);
        EXPECT_EQ(r.lastBeat, c.expected) << c.beatsPerBar << " " << c.position;
    }
}

TEST(PerformanceSequencer, StopsByItselfAfterTheLastNote) {
    Rig r;
    r.load(scale(3));
    r.seq.play();
    r.run(0.9);
    EXPECT_TRUE(r.seq.isPlaying());
    r.run(0.2);
    EXPECT_FALSE(r.seq.isPlaying());
    EXPECT_EQ(r.stopped.size(), 2u);
    r.run(1.0);
    EXPECT_EQ(r.stopped.size(), 3u); // the last note's end still arrives
    EXPECT_EQ(r.sched.pendingCount(), 0u);
}

TEST(PerformanceSequencer, PauseWithdrawsQueuedNotesAndPlayStartsAtTheTop) {
    Rig r;
    r.load(scale(8, 0.1));
    r.seq.play();
    r.run(0.2); // beats 0..0.8 played, more queued ahead
    r.seq.pause();
    EXPECT_FALSE(r.seq.isPlaying());
    const auto playedBeforePause = r.sink.notes.size();
    EXPECT_EQ(playedBeforePause, r.started.size()); // nothing queued past the pause frame
    r.run(1.0);
    EXPECT_EQ(r.sink.notes.size(), playedBeforePause);

    r.seq.play();
    r.run(0.001);
    EXPECT_EQ(r.sink.notes[playedBeforePause].pitch, 60);
    EXPECT_EQ(r.sink.notes[playedBeforePause].start, r.clock.frame - frames(0.001));
}

TEST(PerformanceSequencer, SeekMovesThePositionWhilePlaying) {
    Rig r;
    r.load({note(60, 0.0, 0.5), note(61, 6.0, 0.5), note(62, 8.0, 0.5), note(63, 9.0, 0.5)});
    r.seq.play();
    r.run(0.1);
    r.seq.seekToBar(2); // beat 8 in 4/4
    const std::int64_t seekFrame = r.clock.frame;
    r.run(0.6);
    EXPECT_EQ(r.sink.pitches(), (std::vector<int>{60, 62, 63}));
    EXPECT_EQ(r.sink.notes[1].start, seekFrame);
    EXPECT_EQ(r.sink.notes[2].start, seekFrame + frames(0.5));
    EXPECT_EQ(r.lastBeat.first, 2);

    // Past the last note: nothing more sounds and the part stops.
    Rig past;
    past.load(scale(4));
    past.seq.play();
    past.run(0.1);
    past.seq.seekToBar(10);
    past.run(0.01);
    EXPECT_FALSE(past.seq.isPlaying());
    EXPECT_EQ(past.sink.pitches(), (std::vector<int>{60}));

    // While stopped only the next note changes; play still starts at the top.
    Rig idle;
    idle.load(scale(4));
    idle.seq.seekToBar(1);
    idle.seq.play();
    EXPECT_EQ(idle.sink.pitches().front(), 60);
}

TEST(PerformanceSequencer, PlayAtAFrameFromABeat) {
    Rig r;
    r.load(scale(8));
    r.clock.frame = 5000;
    const std::int64_t syncFrame = 5000 + frames(0.05);
    r.seq.playAt(syncFrame, 4.0); // continue a paused part at beat 4 on the sync frame
    r.run(0.3);
    ASSERT_FALSE(r.sink.notes.empty());
    EXPECT_EQ(r.sink.notes[0].pitch, 64);
    EXPECT_EQ(r.sink.notes[0].start, syncFrame);
    EXPECT_EQ(r.lastBeat, (std::pair<std::int64_t, std::int64_t>{1, 0}));
}

TEST(PerformanceSequencer, EmptyPartsAndUnusableTemposNeverPlay) {
    Rig r;
    r.seq.play();
    EXPECT_FALSE(r.seq.isPlaying());
    EXPECT_EQ(r.sched.pendingCount(), 0u);

    for (double bpm : {0.0, -90.0, std::nan(""), HUGE_VAL}) {
        Rig bad;
        EXPECT_FALSE(bad.seq.loadEvents(scale(4), bpm)) << bpm;
        bad.seq.play();
        bad.run(0.1);
        EXPECT_FALSE(bad.seq.isPlaying());
        EXPECT_TRUE(bad.sink.notes.empty());
        EXPECT_FALSE(bad.seq.setBpm(bpm));
        EXPECT_EQ(bad.seq.bpm(), 120.0);
    }
}

TEST(PerformanceSequencer, RehumanizeDrawsANewCopy) {
    ManualScheduler sched;
    Clock clock;
    PerformanceSequencer seq(std::make_shared<Humanizer>(HumanizationProfile::loose), clock, sched);
    ASSERT_TRUE(seq.loadEvents(scale(32, 0.5), 100));
    auto starts = [&] {
        std::vector<double> v;
        for (const auto& e : seq.humanizedEvents()) v.push_back(e.startBeat);
        return v;
    };
    const auto first = starts();
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    seq.rehumanize();
    const auto second = starts();
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
    EXPECT_EQ(seq.events().size(), 32u);
    EXPECT_EQ(seq.events()[5].startBeat, 2.5); // the loaded part stays as written
}

TEST(PerformanceSequencer, NoteEndsOutliveNothing) {
    int stops = 0;
    ManualScheduler sched;
    Clock clock;
    {
        PerformanceSequencer seq(std::make_shared<Humanizer>(HumanizationProfile{0, 0, 0, 0, 0}), clock, sched);
        seq.setOnNoteStop([&](const NoteEvent&) { ++stops; });
        ASSERT_TRUE(seq.loadEvents(scale(2, 4.0), 120));
        seq.play();
        clock.frame += frames(0.01);
        sched.advance(std::chrono::milliseconds(10));
    }
    clock.frame += frames(5);
    sched.advance(std::chrono::seconds(5));
    EXPECT_EQ(stops, 0);
}
