#include "engine/MIDI/PerformanceSequencer.h"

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

// Keeps every schedule the sampler would be handed.
struct RecordingSink : NoteSink {
    void schedule(std::vector<TimedNote> notes) override { schedules.push_back(std::move(notes)); }
    const std::vector<TimedNote>& last() const { return schedules.back(); }
    std::vector<int> pitches() const {
        std::vector<int> v;
        for (const auto& n : last()) v.push_back(n.pitch);
        return v;
    }
    std::vector<std::vector<TimedNote>> schedules;
};

std::int64_t frames(double seconds) { return std::llround(seconds * kRate); }

// A sequencer on a hand-driven frame clock, with a humanizer that changes
// nothing (feel 0, no pull), so notes keep their written times.
struct Rig {
    Rig() : seq(std::make_shared<Humanizer>(HumanizationProfile{0, 0, 0, 0, 0}), clock) { seq.setSink(&sink); }
    void load(std::vector<NoteEvent> notes, double bpm = 120) { ASSERT_TRUE(seq.loadEvents(std::move(notes), bpm)); }

    Clock clock;
    RecordingSink sink;
    PerformanceSequencer seq;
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

// The whole part goes to the sink at the start, each note with its own
// frames: nothing is left for the main thread to do while it plays.
TEST(PerformanceSequencer, TheWholePartReachesTheSinkAtTheStartOnItsFrames) {
    Rig r;
    r.load({note(62, 2.0, 1.0), note(60, 0.0, 0.5), note(64, 3.0, 0.25)});
    r.clock.frame = 1000;
    r.seq.play();
    ASSERT_EQ(r.sink.schedules.size(), 1u);
    const std::vector<TimedNote> expected = {
        {60, 100, Articulation::sustain, 1000, 1000 + frames(0.25)},
        {62, 100, Articulation::sustain, 1000 + frames(1.0), 1000 + frames(1.5)},
        {64, 100, Articulation::sustain, 1000 + frames(1.5), 1000 + frames(1.625)},
    };
    EXPECT_EQ(r.sink.last(), expected);
    EXPECT_EQ(r.seq.scheduled(), expected);

    // Playing until the clock passes the last note's end.
    r.clock.frame = 1000 + frames(1.62);
    EXPECT_TRUE(r.seq.isPlaying());
    r.clock.frame = 1000 + frames(1.625);
    EXPECT_FALSE(r.seq.isPlaying());
    EXPECT_EQ(r.sink.schedules.size(), 1u);
}

TEST(PerformanceSequencer, PauseWithdrawsTheRestAndPlayStartsAtTheTop) {
    Rig r;
    r.load(scale(8, 0.1));
    r.seq.play();
    r.clock.frame += frames(0.2);
    r.seq.pause();
    EXPECT_FALSE(r.seq.isPlaying());
    EXPECT_TRUE(r.sink.last().empty()); // nothing more starts; what sounds ends on its frame
    r.seq.pause();
    EXPECT_EQ(r.sink.schedules.size(), 2u); // a pause while paused hands nothing over

    r.seq.play();
    EXPECT_EQ(r.sink.last().front().pitch, 60);
    EXPECT_EQ(r.sink.last().front().startFrame, r.clock.frame);
    EXPECT_EQ(r.sink.last().size(), 8u);
}

TEST(PerformanceSequencer, SeekMovesThePositionWhilePlaying) {
    Rig r;
    r.load({note(60, 0.0, 0.5), note(61, 6.0, 0.5), note(62, 8.0, 0.5), note(63, 9.0, 0.5)});
    r.seq.play();
    r.clock.frame += frames(0.1);
    r.seq.seekToBar(2); // beat 8 in 4/4
    const std::int64_t seekFrame = r.clock.frame;
    EXPECT_EQ(r.sink.pitches(), (std::vector<int>{62, 63}));
    EXPECT_EQ(r.sink.last()[0].startFrame, seekFrame);
    EXPECT_EQ(r.sink.last()[1].startFrame, seekFrame + frames(0.5));

    // Past the last note: nothing more sounds and the part is over.
    Rig past;
    past.load(scale(4));
    past.seq.play();
    past.clock.frame += frames(0.1);
    past.seq.seekToBar(10);
    EXPECT_TRUE(past.sink.last().empty());
    EXPECT_FALSE(past.seq.isPlaying());

    // While stopped nothing is handed over; play still starts at the top.
    Rig idle;
    idle.load(scale(4));
    idle.seq.seekToBar(1);
    EXPECT_TRUE(idle.sink.schedules.empty());
    idle.seq.play();
    EXPECT_EQ(idle.sink.pitches().front(), 60);
}

TEST(PerformanceSequencer, PlayAtAFrameFromABeat) {
    Rig r;
    r.load(scale(8));
    r.clock.frame = 5000;
    const std::int64_t syncFrame = 5000 + frames(0.05);
    r.seq.playAt(syncFrame, 4.0); // continue a paused part at beat 4 on the sync frame
    ASSERT_FALSE(r.sink.last().empty());
    EXPECT_EQ(r.sink.last()[0].pitch, 64);
    EXPECT_EQ(r.sink.last()[0].startFrame, syncFrame);
    EXPECT_EQ(r.sink.last()[1].startFrame, syncFrame + frames(0.5));
}

TEST(PerformanceSequencer, EmptyPartsAndUnusableTemposNeverPlay) {
    Rig r;
    r.seq.play();
    EXPECT_FALSE(r.seq.isPlaying());
    EXPECT_TRUE(r.sink.schedules.empty());

    for (double bpm : {0.0, -90.0, std::nan(""), HUGE_VAL}) {
        Rig bad;
        EXPECT_FALSE(bad.seq.loadEvents(scale(4), bpm)) << bpm;
        bad.seq.play();
        EXPECT_FALSE(bad.seq.isPlaying());
        EXPECT_TRUE(bad.sink.schedules.empty());
        EXPECT_FALSE(bad.seq.setBpm(bpm));
        EXPECT_EQ(bad.seq.bpm(), 120.0);
    }
}

TEST(PerformanceSequencer, RehumanizeDrawsANewCopy) {
    Rig r;
    PerformanceSequencer seq(std::make_shared<Humanizer>(HumanizationProfile::loose), r.clock);
    seq.setSink(&r.sink);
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

    // Playing, a new copy takes over from where the part stands: its notes
    // from beat 5 on (3 s at 100 BPM).
    seq.play();
    r.clock.frame += frames(3.0);
    seq.rehumanize();
    ASSERT_EQ(r.sink.schedules.size(), 2u);
    const auto& copy = seq.humanizedEvents();
    const auto rest = std::count_if(copy.begin(), copy.end(), [](const NoteEvent& e) { return e.startBeat >= 5.0; });
    EXPECT_EQ(static_cast<std::ptrdiff_t>(r.sink.last().size()), rest);
    for (const auto& n : r.sink.last()) EXPECT_GE(n.startFrame, r.clock.frame);
}
