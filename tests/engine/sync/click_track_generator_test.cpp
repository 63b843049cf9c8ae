/*
 * Renders a click generator through an offline graph and checks, to the exact frame, where its
 * ticks sound, at what pitch and how loud, and which callbacks and log lines go with them. Each
 * test builds a fresh rig, sets up the click, starts it and then advances graph and timers
 * together through the rig's runner. The recording and the vectors filled by the callbacks are
 * compared afterwards. Nothing moves between those runs, so the place of a call among them decides
 * the frame on which it takes effect.
 */
#include "engine/Sync/ClickTrackGenerator.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/FilePlayerNode.h"
#include "platform/audio/OfflineSink.h"
#include "platform/core/Log.h"
#include "tests/support/OfflineRun.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vellor;
using test::soundStarts;
using test::tickError;

namespace {

// At 120 BPM a beat is 44100 * 60 / 120 = 22050 frames, the figure most expectations below are
// built from.
constexpr double kRate = 44100.0;
constexpr float kTol = 1e-5f;

// The generator alone on an offline graph, timers driven with the render.
struct ClickRig {
    // The callbacks capture `this`, so a rig has to stay where it was built: a copy's click would
    // still write into the first one's vectors.
    ClickRig() {
        graph.setOutputNode(click.outputNode());
        EXPECT_TRUE(sink.start(graph).ok());
        click.onCountInBeat = [this](int beat, int total) { countInBeats.emplace_back(beat, total); };
        // Notes how far the render had come when the call arrived, which tells a completion
        // announced ahead of its frame from one announced late.
        click.onCountInComplete = [this](std::int64_t frame) {
            completions.push_back(frame);
            renderedAtCompletion = graph.renderedFrames();
        };
        click.onClickBeat = [this](int bar, int beat) { clickBeats.emplace_back(bar, beat); };
    }
    std::int64_t framesPerBeat(double bpm) const { return std::llround(kRate * 60.0 / bpm); }

    // Members are built in this order: the click needs the graph and the clock, and the runner
    // needs the graph, the sink and the clock, so those have to come first.
    ManualScheduler clock;
    audio::AudioGraph graph{kRate};
    ClickTrackGenerator click{graph, clock};
    audio::OfflineSink sink;
    test::OfflineRun run{graph, sink, clock};
    std::vector<std::pair<int, int>> countInBeats, clickBeats;
    std::vector<std::int64_t> completions;
    // Still -1 when nothing completed, which would pass a "before the downbeat" check, so the
    // completions are asserted first.
    std::int64_t renderedAtCompletion = -1;
};

// The peak of a tick: (level * volume)^2 of the accent's at volume 1.
float level(bool accent) { return (accent ? 1.0f : 0.49f) * ClickTrackGenerator::kTickPeak; }

} // namespace

struct CountInCase {
    const char* name;
    int bars, beatsPerBar;
    double bpm;
    std::vector<std::string> logs;
};
// GoogleTest finds this by argument type and shows a failing case by its name instead of its raw
// bytes.
void PrintTo(const CountInCase& c, std::ostream* os) { *os << c.name; }

class CountIn : public ::testing::TestWithParam<CountInCase> {};

TEST_P(CountIn, SoundsEveryBeatOnItsFrameAndCompletesBeforeTheDownbeat) {
    const auto& c = GetParam();
    LogCapture logs(true);
    ClickRig rig;
    // Moves the start off frame 0, so a beat counted from the start of the count-in instead of the
    // graph's frame 0 would land 1000 frames early.
    rig.run.run(1000);
    rig.click.setEnabled(true);
    rig.click.setCountInBars(c.bars);
    rig.click.configure(c.bpm, c.beatsPerBar, 0);
    rig.click.startCountIn();
    const std::int64_t f0 = 1000; // offline: the next start frame is the next frame rendered
    const double perBeat = kRate * 60.0 / c.bpm;
    const int total = c.bars * c.beatsPerBar;
    // Rounds the whole distance once instead of adding up rounded beats, so no error builds up.
    // Six beats at 90 BPM: 6 * 29400 = 176400, downbeat on 177400.
    const std::int64_t downbeat = f0 + std::llround(total * perBeat);
    EXPECT_EQ(rig.click.countInDownbeatFrame(), downbeat);
    // Ends half a second past the downbeat, so a surplus tick would be recorded. No time source is
    // set, and none is expected there although the log ends with the synced click.
    rig.run.run(downbeat - 1000 + 22050);

    const auto starts = soundStarts(rig.run.rec);
    ASSERT_EQ(starts.size(), static_cast<std::size_t>(total));
    for (int n = 0; n < total; ++n) {
        const std::int64_t expected = f0 + std::llround(n * perBeat);
        EXPECT_EQ(starts[n], expected) << "beat " << n + 1;
        // Count-in ticks share one pitch and only the level marks the bar: in two bars of four, n
        // = 0 and 4 are accents and the rest peak at 0.7 squared, 0.49.
        EXPECT_LT(tickError(rig.run.rec, expected, ClickTrackGenerator::kCountInFreq, level(n % c.beatsPerBar == 0)), kTol)
            << "beat " << n + 1;
    }
    ASSERT_EQ(rig.countInBeats.size(), static_cast<std::size_t>(total));
    // The beat number runs on across bars, unlike the log's: in two bars of three the fourth beat
    // is (4, 6) here and "2.1" there.
    for (int n = 0; n < total; ++n) EXPECT_EQ(rig.countInBeats[n], std::make_pair(n + 1, total));
    ASSERT_EQ(rig.completions, std::vector<std::int64_t>{downbeat});
    // The call has to come before its frame is rendered, while a listener can still schedule
    // something on it.
    EXPECT_LT(rig.renderedAtCompletion, downbeat);
    EXPECT_FALSE(rig.click.isCountingIn());
    EXPECT_EQ(logs.lines(), c.logs);
}

INSTANTIATE_TEST_SUITE_P(
    ClickTrack, CountIn,
    ::testing::Values(
        CountInCase{"twoBarsOfFour", 2, 4, 120.0,
                    {"[ClickTrack] 🥁 Count-in: 2 bars at 120.0 BPM", "[ClickTrack] Count-in: 1.1", "[ClickTrack] Count-in: 1.2",
                     "[ClickTrack] Count-in: 1.3", "[ClickTrack] Count-in: 1.4", "[ClickTrack] Count-in: 2.1",
                     "[ClickTrack] Count-in: 2.2", "[ClickTrack] Count-in: 2.3", "[ClickTrack] Count-in: 2.4",
                     "[ClickTrack] ✅ Count-in complete — GO!", "[ClickTrack] 🎵 Synced click at 120.0 BPM"}},
        CountInCase{"twoBarsOfThree", 2, 3, 90.0,
                    {"[ClickTrack] 🥁 Count-in: 2 bars at 90.0 BPM", "[ClickTrack] Count-in: 1.1", "[ClickTrack] Count-in: 1.2",
                     "[ClickTrack] Count-in: 1.3", "[ClickTrack] Count-in: 2.1", "[ClickTrack] Count-in: 2.2",
                     "[ClickTrack] Count-in: 2.3", "[ClickTrack] ✅ Count-in complete — GO!",
                     "[ClickTrack] 🎵 Synced click at 90.0 BPM"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClickTrack, CountInWithTheClickOffIsSilentWithTheSameCallbacks) {
    LogCapture logs(true);
    ClickRig rig;
    rig.click.startCountIn(); // defaults: 2 bars of 4 at 120
    // The count-in lasts 8 * 0.5 = 4 seconds; the rest shows that nothing sounds after it either.
    rig.run.runSeconds(4.5);
    EXPECT_TRUE(soundStarts(rig.run.rec).empty());
    EXPECT_EQ(rig.countInBeats.size(), 8u);
    EXPECT_EQ(rig.completions, std::vector<std::int64_t>{4 * 22050 * 2});
    EXPECT_FALSE(rig.click.isClicking());
}

TEST(ClickTrack, SwitchingTheClickDuringACountInNeverStrandsIt) {
    LogCapture logs(true);
    ClickRig rig;
    rig.click.setEnabled(true);
    rig.click.setTimeSource(ClickTimeSource::frameClockSince(0));
    rig.click.startCountIn();
    rig.run.run(22050 + 100); // two beats sounded
    // Frame 22150, just after the second tick began. The click comes back on at 66250, 100 frames
    // after beat 4 was due, so the next tick is the fifth, on 88200.
    rig.click.setEnabled(false);
    rig.run.run(2 * 22050);   // two silent beats
    rig.click.setEnabled(true);
    rig.click.startClick();   // joins on the downbeat, the count-in goes on
    rig.run.run(6 * 22050);

    const auto starts = soundStarts(rig.run.rec);
    // Beats 3-4 silent; from 8 on the running click, its first tick on the downbeat.
    std::vector<std::int64_t> expected{0, 22050, 4 * 22050, 5 * 22050, 6 * 22050, 7 * 22050, 8 * 22050, 9 * 22050};
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(rig.countInBeats.size(), 8u);
    EXPECT_EQ(rig.completions, std::vector<std::int64_t>{8 * 22050});
    // The downbeat pitch, not the count-in's, proves that this tick comes from the running click.
    EXPECT_LT(tickError(rig.run.rec, 8 * 22050, ClickTrackGenerator::kDownbeatFreq, level(true)), kTol);
    ASSERT_FALSE(rig.clickBeats.empty());
    EXPECT_EQ(rig.clickBeats.front(), std::make_pair(3, 1)); // eight beats after the frame clock's top
}

TEST(ClickTrack, StopDuringACountInEndsItWithoutCompletion) {
    LogCapture logs(true);
    ClickRig rig;
    rig.click.setEnabled(true);
    rig.click.startCountIn();
    // Frame 68150: the fourth tick began on 66150 and the fifth is due on 88200. The run after the
    // stop goes beyond the downbeat on 176400, where a completion would have shown.
    rig.run.run(3 * 22050 + 2000);
    rig.click.stopClick();
    rig.run.run(6 * 22050);
    EXPECT_EQ(soundStarts(rig.run.rec).size(), 4u);
    EXPECT_EQ(rig.countInBeats.size(), 4u);
    EXPECT_TRUE(rig.completions.empty());
    EXPECT_FALSE(rig.click.isCountingIn());
    EXPECT_FALSE(logs.contains("complete"));
}

TEST(ClickTrack, WithoutBarsOrTempoTheCountInCompletesAtOnce) {
    LogCapture logs(true);
    // NaN needs its own case because it passes a plain `bpm <= 0` check as false.
    for (const auto& [bars, bpm] : std::vector<std::pair<int, double>>{{0, 120.0}, {2, 0.0}, {2, std::nan("")}, {2, -90.0}}) {
        ClickRig rig;
        rig.click.setEnabled(true);
        rig.click.setCountInBars(bars);
        rig.click.configure(bpm, 4, 0);
        rig.click.setTimeSource(ClickTimeSource::frameClockSince(0));
        rig.click.startCountIn();
        // Checked before anything is rendered: the completion has to arrive inside startCountIn()
        // itself.
        EXPECT_EQ(rig.completions, std::vector<std::int64_t>{0}) << bars << " bars at " << bpm;
        EXPECT_FALSE(rig.click.isCountingIn());
        EXPECT_TRUE(rig.click.isClicking());
        // 52920 frames, room for the ticks on 0, 22050 and 44100.
        rig.run.runSeconds(1.2);
        // A usable tempo clicks from the top at once; an unusable one stays silent.
        EXPECT_EQ(soundStarts(rig.run.rec).size(), bpm == 120.0 ? 3u : 0u) << bars << " bars at " << bpm;
    }
}

// `ticks` and `accents` run in parallel and need the same length, as the test indexes both by
// tick.
struct ClickCase {
    const char* name;
    double offset;        // beat offset, seconds
    std::int64_t startAt; // frame the click starts on; the frame clock counts from frame 0
    std::vector<std::int64_t> ticks;
    std::vector<bool> accents;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class RunningClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(RunningClick, TicksLandOnTheFramesOfTheBeats) {
    const auto& c = GetParam();
    LogCapture logs(true);
    ClickRig rig;
    rig.click.setEnabled(true);
    rig.click.configure(120, 4, c.offset);
    rig.click.setTimeSource(ClickTimeSource::frameClockSince(0));
    rig.run.run(c.startAt);
    rig.click.startClickAt(c.startAt);
    // The window is 110250 frames from the start, its end excluded: "top" covers 0 to 110249, so
    // its sixth tick, due on 110250, is not listed.
    rig.run.runSeconds(2.5);
    const auto starts = soundStarts(rig.run.rec);
    ASSERT_EQ(starts, c.ticks);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const double hz = c.accents[i] ? ClickTrackGenerator::kDownbeatFreq : ClickTrackGenerator::kUpbeatFreq;
        EXPECT_LT(tickError(rig.run.rec, starts[i], hz, level(c.accents[i])), kTol) << "tick " << i;
    }
    EXPECT_EQ(rig.clickBeats.size(), starts.size());
}

// Beat n falls on (offset + n * 0.5) * 44100. For "earlyOffset" beat 0 would be on -4410 and is
// skipped, beat 1 is on 17640, and the next accent, beat 4, is on 83790.
INSTANTIATE_TEST_SUITE_P(
    ClickTrack, RunningClick,
    ::testing::Values(
        // From the top: beat 0 sounds on frame 0.
        ClickCase{"top", 0.0, 0, {0, 22050, 44100, 66150, 88200}, {true, false, false, false, true}},
        // Started part-way into beat 0: the first tick is beat 1.
        ClickCase{"midBeat", 0.0, 13230, {22050, 44100, 66150, 88200, 110250}, {false, false, false, true, false}},
        // Offset 0.25 s: nothing before it, the downbeat on it.
        ClickCase{"lateOffset", 0.25, 0, {11025, 33075, 55125, 77175, 99225}, {true, false, false, false, true}},
        // Offset -0.1 s: the top is already in beat 0; beat 1 at 0.4 s.
        ClickCase{"earlyOffset", -0.1, 0, {17640, 39690, 61740, 83790, 105840}, {false, false, false, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClickTrack, FollowsAStemThroughSeeksAndStopsWithIt) {
    LogCapture logs(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("silence.wav");
    // A silent stem leaves the ticks as the only sound in the recording.
    ASSERT_TRUE(audio::writeWavFile(path, audio::AudioBuffer(2, 10 * 44100), kRate).ok());
    ClickRig rig;
    auto stem = audio::FilePlayerNode::open(rig.graph, path);
    ASSERT_TRUE(stem.ok());
    auto mix = std::make_shared<audio::MixerNode>(rig.graph);
    mix->addInput(*stem);
    mix->addInput(rig.click.outputNode());
    // Replaces the output set by the rig, so that stem and click are rendered by the same graph.
    rig.graph.setOutputNode(mix);
    rig.click.setEnabled(true);
    rig.click.setTransportStems({*stem});

    rig.run.run(500);
    rig.click.startClick();        // armed before the stem starts: waits for it
    (*stem)->playFrom(0, 1000);    // the stem's top on frame 1000
    // Stops on frame 50600, with the stem at 49600, 5500 frames into beat 2.
    rig.run.run(1000 + 2 * 22050 + 5000);
    // Seek back from beat 2 into the middle of beat 0: that beat sounds at once.
    const std::int64_t seekFrame = rig.graph.renderedFrames();
    (*stem)->stop();
    (*stem)->playFrom(11025, seekFrame);
    // From position 11025 beat 1 is 11025 frames away, on 61625. The stem is paused at 33075,
    // before beat 2 at 44100.
    rig.run.run(22050);
    (*stem)->pause(rig.graph.renderedFrames());
    rig.run.run(3 * 22050); // a paused stem holds the click

    const std::vector<std::int64_t> expected{1000, 1000 + 22050, 1000 + 44100, seekFrame, seekFrame + 11025};
    EXPECT_EQ(soundStarts(rig.run.rec), expected);
    EXPECT_LT(tickError(rig.run.rec, seekFrame, ClickTrackGenerator::kDownbeatFreq, level(true)), kTol);
    // Bar and beat follow the stem's position, so they go back to (1, 1) after the seek instead of
    // counting on.
    EXPECT_EQ(rig.clickBeats, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {1, 1}, {1, 2}}));
}

TEST(ClickTrack, VolumeScalesTicksAndTheOutputNode) {
    LogCapture logs(true);
    ClickRig rig;
    rig.click.setEnabled(true);
    rig.click.setVolume(0.5f);
    rig.run.run(512); // the output node glides to its new level within a block
    rig.click.setTimeSource(ClickTimeSource::frameClockSince(512));
    rig.click.startClickAt(512);
    // Half a beat, so each volume change falls between two ticks and none is altered while it
    // sounds.
    rig.run.run(11025);
    rig.click.setVolume(1.0f);
    // setVolume() reaches the samples as well as the output, as the first tick shows, so the tick
    // volume is set after it.
    rig.click.setTickVolume(0.5f);
    rig.run.run(22050);
    rig.click.setVolume(0.0f);
    rig.run.run(22050);
    // A NaN is refused and the last volume, 0, stays.
    rig.click.setVolume(std::nanf(""));
    EXPECT_EQ(rig.click.volume(), 0.0f);

    // Accent at volume 0.5: (1 * 0.5)^2 in the samples, 0.5 at the output.
    EXPECT_LT(tickError(rig.run.rec, 512, ClickTrackGenerator::kDownbeatFreq, 0.25f * 0.5f * ClickTrackGenerator::kTickPeak), kTol);
    // Tick volume 0.5 with the output at 1: (0.7 * 0.5)^2.
    EXPECT_LT(tickError(rig.run.rec, 512 + 22050, ClickTrackGenerator::kUpbeatFreq, 0.1225f * ClickTrackGenerator::kTickPeak), kTol);
    // The third tick was due on 44612; exact zero is expected up to the end of the render.
    EXPECT_EQ(rig.run.rec.peak(512 + 44100, 11025), 0.0f);
}
