#include "tests/engine/transport/EngineRig.h"

#include "tests/engine/network/ControllerClient.h"

#include "platform/core/Format.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

using namespace vellor;
using namespace vellor::test;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kBeat120 = 22050; // frames per beat at 120 BPM
constexpr float kTickTol = 1e-4f;

using Click = ClickTrackGenerator;

// The ticks found in a residual, and whether each matches a tick of `hz` at `gain`.
void expectTicks(const Recording& r, std::int64_t from, const std::vector<std::int64_t>& frames,
                 const std::vector<std::pair<double, float>>& kinds) {
    const auto starts = soundStarts(r, from, 200, kTickTol);
    ASSERT_EQ(starts, frames);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_LT(tickError(r, frames[i], kinds[i].first, kinds[i].second), kTickTol) << "tick " << i;
}

std::pair<double, float> accent() { return {Click::kDownbeatFreq, Click::kTickPeak}; }
std::pair<double, float> beat() { return {Click::kUpbeatFreq, 0.49f * Click::kTickPeak}; }
std::pair<double, float> countInAccent() { return {Click::kCountInFreq, Click::kTickPeak}; }
std::pair<double, float> countInBeat() { return {Click::kCountInFreq, 0.49f * Click::kTickPeak}; }

// The output from `from` on falls into silence without a step and stays
// silent up to `to`: no sample larger than the one before it, none more
// than twice a 5 ms fade's drop below it, the last one below -40 dB of
// `level`. `silentAt` is the first silent frame.
::testing::AssertionResult fallsToSilence(const Recording& r, std::int64_t from, std::int64_t to, float level,
                                          std::int64_t& silentAt) {
    const float greatestDrop = 2.0f * level / (0.005f * static_cast<float>(kRate));
    silentAt = from;
    while (silentAt < to && r.at(silentAt) != 0.0f) ++silentAt;
    for (std::int64_t f = from; f < silentAt; ++f) {
        const float before = std::fabs(r.at(f - 1)), here = std::fabs(r.at(f));
        if (here > before + 1e-6f || before - here > greatestDrop)
            return ::testing::AssertionFailure() << "a step at frame " << f << " (" << f - from << " in): " << before
                                                 << " then " << here;
    }
    if (std::fabs(r.at(silentAt - 1)) > 0.01f * level)
        return ::testing::AssertionFailure() << "cut at " << r.at(silentAt - 1) << " of " << level;
    if (r.peak(silentAt, to - silentAt) != 0.0f) return ::testing::AssertionFailure() << "sound after the silence";
    return ::testing::AssertionSuccess();
}

// The output from `start` on rises out of silence as a stop's fade falls,
// up to `expected`: silent before it, its first frame below -40 dB of what
// it rises to, every frame's share of it no smaller than the one before and
// no more than twice a 5 ms fade's step above it, and whole `fade` frames in.
::testing::AssertionResult risesFromSilence(const Recording& r, std::int64_t start, std::int64_t fade,
                                            const std::function<double(std::int64_t)>& expected) {
    if (r.peak(start - 200, 200) != 0.0f) return ::testing::AssertionFailure() << "sound before the start";
    const double greatestStep = 2.0 / static_cast<double>(fade);
    double before = 0;
    for (std::int64_t f = start; f < start + fade; ++f) {
        const double share = r.at(f) / expected(f);
        if (f == start && share > 0.01) return ::testing::AssertionFailure() << "a step on the first frame: " << share;
        if (share < before - 1e-6 || share - before > greatestStep)
            return ::testing::AssertionFailure() << "a step at frame " << f << " (" << f - start << " in): " << before
                                                 << " then " << share << " of the sound";
        before = share;
    }
    for (std::int64_t f = start + fade; f < start + fade + 2000; ++f)
        if (std::fabs(r.at(f) - expected(f)) > kMixTol)
            return ::testing::AssertionFailure() << "not whole at frame " << f << " (" << f - start << " in)";
    return ::testing::AssertionSuccess();
}

// A reverb and a delay whose tails ring on well after their input stops.
EffectsChain ringingChain() {
    EffectsChain chain;
    chain.reverb.isEnabled = true;
    chain.reverb.mix = 0.5;
    chain.delay.isEnabled = true;
    chain.delay.mix = 0.4;
    chain.delay.feedback = 0.4;
    return chain;
}

} // namespace

class Transport : public EngineRig {};

TEST_F(Transport, PlayStartsEveryStemOnOneFrameWithTheClickOnTheBeats) {
    load(makeSong("one", 120, 4, {{"bass", 3 * 44100}, {"drums", 2 * 44100}}));
    click().setEnabled(true);
    click().setCountInBars(0);
    const std::int64_t from = now();
    engine->play();
    const std::int64_t start = from + kLead;
    EXPECT_EQ(engine->state(), TransportState::playing);
    EXPECT_TRUE(logs.hasLine("[VellorEngine] ▶️ Playing"));
    run->runSeconds(1.2);

    auto stems = [&](std::int64_t f) { return 0.8 * (stemAt(f - start, 3 * 44100) + stemAt(f - start, 2 * 44100)); };
    const Recording clickOnly = residual(from, stems);
    expectTicks(clickOnly, from, {start, start + kBeat120, start + 2 * kBeat120}, {accent(), beat(), beat()});
    // Between the ticks only the stems sound, both from their top on the start frame.
    EXPECT_TRUE(mixIs(start + 2000, start + kBeat120, stems));
    EXPECT_GT(run->rec.peak(start + 2000, 1000), 0.0f);
    EXPECT_EQ(run->rec.peak(from, start - from), 0.0f);
}

struct CountInCase {
    const char* name;
    int bars;
    std::int64_t beats;
    double bpm;
};
void PrintTo(const CountInCase& c, std::ostream* os) { *os << c.name; }

class CountIn : public EngineRig, public ::testing::WithParamInterface<CountInCase> {};

TEST_P(CountIn, StemsStartOnTheDownbeatAfterTheLastCountInBeat) {
    const auto& c = GetParam();
    load(makeSong("ci", c.bpm, c.beats, {{"gtr", 10 * 44100}}));
    click().setEnabled(true);
    click().setCountInBars(c.bars);
    const std::int64_t f0 = now(); // offline the count-in starts on the next frame rendered
    engine->play();
    EXPECT_EQ(engine->state(), TransportState::loading);
    EXPECT_TRUE(logs.hasLine("[VellorEngine] 🥁 Starting count-in..."));
    const double perBeat = kRate * 60.0 / c.bpm;
    const std::int64_t total = c.bars * c.beats;
    const std::int64_t downbeat = f0 + std::llround(static_cast<double>(total) * perBeat);
    run->run(downbeat - f0 + std::llround(1.5 * perBeat));
    EXPECT_EQ(engine->state(), TransportState::playing);

    auto stem = [&](std::int64_t f) { return 0.8 * stemAt(f - downbeat, 10 * 44100); };
    std::vector<std::int64_t> frames;
    std::vector<std::pair<double, float>> kinds;
    for (std::int64_t n = 0; n < total; ++n) {
        frames.push_back(f0 + std::llround(static_cast<double>(n) * perBeat));
        kinds.push_back(n % c.beats == 0 ? countInAccent() : countInBeat());
    }
    // Bar 1 of the song: the click's downbeat on the stems' first frame, then beat 2.
    frames.push_back(downbeat);
    kinds.push_back(accent());
    frames.push_back(downbeat + std::llround(perBeat));
    kinds.push_back(beat());
    expectTicks(residual(f0, stem), f0, frames, kinds);
    EXPECT_EQ(run->rec.peak(downbeat - 2000, 2000), 0.0f); // the last count-in tick has died away, no stem yet
    EXPECT_TRUE(mixIs(downbeat + 2000, downbeat + 5000, stem));
    EXPECT_LT(logs.indexOf("Count-in complete"), logs.indexOf("[VellorEngine] ▶️ Playing"));
}

INSTANTIATE_TEST_SUITE_P(Transport, CountIn,
                         ::testing::Values(CountInCase{"twoBarsOfFourAt120", 2, 4, 120.0},
                                           CountInCase{"oneBarOfThreeAt90", 1, 3, 90.0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GridCase {
    const char* name;
    bool stems;         // the song has a stem-mode stem; otherwise the transport's clock leads
    double offset;      // beat offset, seconds
    bool appClock;      // the application's frame clock since 0.3 s before the start
    std::vector<std::int64_t> ticks; // from the start frame
};
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class ClickGrid : public EngineRig, public ::testing::WithParamInterface<GridCase> {};

TEST_P(ClickGrid, TicksLandOnTheFramesOfTheBeats) {
    const auto& c = GetParam();
    std::vector<Part> parts;
    if (c.stems) parts.push_back({"keys", 10 * 44100});
    load(makeSong("grid", 120, 4, parts));
    click().setEnabled(true);
    click().setCountInBars(0);
    click().setBeatOffset(c.offset);
    const std::int64_t start = now() + kLead;
    if (c.appClock) click().setTimeSource(ClickTimeSource::frameClockSince(start - 13230));
    engine->play();
    run->runSeconds(1.4);
    const Recording r = residual(start - kLead, [&](std::int64_t f) { return c.stems ? 0.8 * stemAt(f - start, 10 * 44100) : 0.0; });
    std::vector<std::int64_t> frames;
    for (auto t : c.ticks) frames.push_back(start + t);
    const auto starts = soundStarts(r, start - kLead, 200, kTickTol);
    EXPECT_EQ(starts, frames);
}

INSTANTIATE_TEST_SUITE_P(
    Transport, ClickGrid,
    ::testing::Values(GridCase{"stems", true, 0.0, false, {0, 22050, 44100}},
                      GridCase{"stemsWithOffset", true, 0.25, false, {11025, 33075, 55125}},
                      GridCase{"noStemsFollowsTheTransportClock", false, 0.0, false, {0, 22050, 44100}},
                      GridCase{"noStemsWithOffset", false, 0.25, false, {11025, 33075, 55125}},
                      // 0.3 s into the application's clock: beat 0 counts as sounded, beat 1 at 0.5 s.
                      GridCase{"applicationClock", true, 0.0, true, {8820, 30870, 52920}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, PauseAndResumeKeepEveryStemAligned) {
    load(makeSong("pr", 120, 4, {{"a", 4 * 44100}, {"b", 5 * 44100}}));
    click().setCountInBars(0);
    engine->play();
    const std::int64_t start = now() + kLead;
    run->run(kLead + 19845); // 0.45 s of song
    const std::int64_t pausedAt = now();
    engine->pause();
    EXPECT_EQ(engine->state(), TransportState::paused);
    EXPECT_DOUBLE_EQ(engine->pauseTimeSeconds(), 19845 / kRate);
    EXPECT_TRUE(logs.hasLine("[VellorEngine] ⏸️ Paused at 0.45s (bar 1.1)"));
    run->run(10000);
    std::int64_t silentAt = 0;
    EXPECT_TRUE(fallsToSilence(run->rec, pausedAt, now(), run->rec.at(pausedAt - 1), silentAt));
    EXPECT_LE(silentAt - pausedAt, graph().fadeFrames());
    EXPECT_DOUBLE_EQ(engine->pauseTimeSeconds(), 19845 / kRate); // where the fade began: nothing faded is lost

    click().setCountInBars(2); // a resume never counts in
    engine->play();
    EXPECT_EQ(engine->state(), TransportState::playing);
    EXPECT_TRUE(logs.hasLine("[VellorEngine] ▶️ Resumed at 0.45s (bar 1)"));
    const std::int64_t resumed = now() + kLead;
    run->run(kLead + 30000);
    const std::int64_t held = pausedAt - start;
    auto both = [&](std::int64_t f) {
        if (f < resumed) return 0.0;
        const std::int64_t p = held + f - resumed;
        return 0.8 * (stemAt(p, 4 * 44100) + stemAt(p, 5 * 44100));
    };
    // (In the middle of the song the resume rises over the first 5 ms.)
    EXPECT_TRUE(mixIs(silentAt, resumed, both));
    EXPECT_TRUE(mixIs(resumed + graph().fadeFrames(), now(), both));
    EXPECT_NEAR(engine->playbackTime(), static_cast<double>(held + now() - resumed) / kRate, 1e-9);
}

TEST_F(Transport, StopResetsAndTheNextPlayStartsAtTheTopWithItsCountIn) {
    load(makeSong("st", 120, 4, {{"a", 4 * 44100}}));
    click().setCountInBars(1);
    engine->play();
    run->run(4 * kBeat120 + 10000);
    ASSERT_EQ(engine->state(), TransportState::playing);
    engine->stopPlayback();
    EXPECT_EQ(engine->state(), TransportState::stopped);
    EXPECT_EQ(engine->pauseTimeSeconds(), 0.0);
    EXPECT_EQ(engine->currentBar(), 0);
    EXPECT_EQ(engine->currentBeat(), 0);
    const std::int64_t stoppedAt = now();
    run->run(3000);
    std::int64_t silentAt = 0;
    EXPECT_TRUE(fallsToSilence(run->rec, stoppedAt, now(), run->rec.at(stoppedAt - 1), silentAt));
    EXPECT_LE(silentAt - stoppedAt, graph().fadeFrames());

    const std::int64_t f0 = now();
    engine->play();
    EXPECT_EQ(engine->state(), TransportState::loading);
    run->run(4 * kBeat120 + 5000);
    const std::int64_t downbeat = f0 + 4 * kBeat120;
    EXPECT_TRUE(mixIs(f0, now(), [&](std::int64_t f) { return 0.8 * stemAt(f - downbeat, 4 * 44100); }));
}

TEST_F(Transport, StatesAndStatusesFollowEveryOperation) {
    Controller controller;
    ASSERT_TRUE(controller.open(engine->controlServer().port()));
    ASSERT_TRUE(controller.waitForMessages(1)); // the status on connecting
    Controller other;
    std::size_t seen = controller.received.size();
    struct Step {
        const char* name;
        std::function<void()> op;
        TransportState state;
        std::vector<std::string> sent; // states of the statuses it sends
    };
    const Song song = makeSong("states", 120, 4, {{"a", 8 * 44100}});
    const std::vector<Step> steps{
        {"load", [&] { load(song); }, TransportState::stopped, {"stopped", "stopped"}},
        {"pause while stopped", [&] { engine->pause(); }, TransportState::stopped, {}},
        {"play with a count-in", [&] { click().setCountInBars(1); engine->play(); }, TransportState::loading, {"loading"}},
        {"pause while counting in", [&] { engine->pause(); }, TransportState::paused, {"paused"}},
        {"play again counts in afresh", [&] { engine->play(); }, TransportState::loading, {"loading"}},
        {"a controller switches the click off while counting in",
         [&] {
             controller.send(R"({"type":"click","action":"toggle"})");
             ASSERT_TRUE(waitFor([&] { return click().isEnabled(); }, kWait));
             controller.send(R"({"type":"click","action":"toggle"})");
             ASSERT_TRUE(waitFor([&] { return !click().isEnabled(); }, kWait));
         },
         TransportState::loading, {"loading", "loading"}},
        {"count-in ends", [&] { run->run(4 * kBeat120 + 4000); }, TransportState::playing, {"playing"}},
        {"play while playing", [&] { engine->play(); }, TransportState::playing, {}},
        {"pause", [&] { run->run(5000); engine->pause(); }, TransportState::paused, {"paused"}},
        {"resume", [&] { engine->play(); }, TransportState::playing, {"playing"}},
        {"stop", [&] { engine->stopPlayback(); }, TransportState::stopped, {"stopped"}},
        {"load while stopped", [&] { load(song); }, TransportState::stopped, {"stopped", "stopped"}},
        {"a controller's play",
         [&] {
             click().setCountInBars(0);
             controller.send(R"({"type":"transport","action":"play"})");
             ASSERT_TRUE(waitFor([&] { return engine->state() == TransportState::playing; }, kWait));
         },
         TransportState::playing, {"playing"}},
        {"another controller connects",
         [&] {
             ASSERT_TRUE(other.open(engine->controlServer().port()));
             ASSERT_TRUE(other.waitForMessages(1));
         },
         TransportState::playing, {"playing"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.name);
        // A quiet spell first: the step's first status goes out at once;
        // statuses close behind it are gathered into one with the latest.
        (void)waitFor([] { return false; }, 50ms);
        step.op();
        EXPECT_EQ(engine->state(), step.state);
        // A marker status with a level of its own closes the step.
        const float marker = 0.01f * static_cast<float>(i + 1);
        engine->setMasterVolume(marker);
        auto isMarker = [&](std::size_t k) { return controller.message(k).at("masterVolume").get<float>() == marker; };
        ASSERT_TRUE(waitFor([&] { return controller.received.size() > seen && isMarker(controller.received.size() - 1); }, kWait));
        std::vector<std::string> sent;
        for (std::size_t k = seen; k < controller.received.size(); ++k)
            sent.push_back(controller.message(k).at("state").get<std::string>());
        EXPECT_EQ(sent.back(), toString(step.state)) << "the last status says how things stand";
        if (step.sent.empty()) {
            EXPECT_EQ(sent.size(), 1u) << "the step sends nothing of its own";
        } else {
            EXPECT_GE(sent.size(), 2u) << "the step's own status and the marker";
            for (const std::string& state : sent)
                EXPECT_NE(std::find(step.sent.begin(), step.sent.end(), state), step.sent.end()) << state;
        }
        seen = controller.received.size();
    }

    const EngineStatus st = engine->status();
    EXPECT_EQ(st.currentSong, "Song states");
    EXPECT_EQ(st.bpm, 120.0);
    ASSERT_EQ(st.instruments.size(), 1u);
    EXPECT_EQ(st.instruments[0].name, "a");
    EXPECT_EQ(st.instruments[0].volume, 0.8f);
    EXPECT_TRUE(st.instruments[0].canPlayStem);
    EXPECT_FALSE(st.instruments[0].canPlayMIDI);
}

// A fader dragged: controllers hear of it while it moves, at most once per
// 30 ms and always with the latest level; the log gets the level it rests at.
TEST_F(Transport, AFaderDragReachesControllersPacedAndEndsOnItsLastLevel) {
    load(makeSong("drag", 120, 4, {{"a", 4 * 44100}}));
    Controller controller;
    ASSERT_TRUE(controller.open(engine->controlServer().port()));
    ASSERT_TRUE(controller.waitForMessages(1));
    (void)waitFor([] { return false; }, 100ms); // the load's statuses are out
    const std::size_t before = controller.received.size();
    logs.clear();

    QElapsedTimer drag;
    drag.start();
    float level = 0.0f;
    int moves = 0;
    // Moves a busy machine held apart for the level log's quiet spell or
    // longer: the fader rested there, so its level may be written too.
    int rests = 0;
    qint64 lastMove = 0;
    while (drag.elapsed() < 400) {
        level = 0.1f + static_cast<float>(drag.nsecsElapsed()) * 1e-9f; // the hand moves on
        engine->setVolume("a", level);
        const qint64 at = drag.elapsed();
        if (moves > 0 && at - lastMove >= 300) ++rests;
        lastMove = at;
        ++moves;
        QCoreApplication::processEvents(); // the controller's socket and the timers run between moves
    }
    const qint64 dragged = drag.elapsed();
    auto lastVolume = [&] {
        const EngineStatus st = EngineStatus::fromJson(controller.message(controller.received.size() - 1));
        return st.instruments.empty() ? -1.0f : st.instruments[0].volume;
    };
    ASSERT_TRUE(waitFor([&] { return controller.received.size() > before && lastVolume() == level; }, kWait));
    (void)waitFor([] { return false; }, 100ms); // nothing more follows
    EXPECT_EQ(lastVolume(), level);

    const auto statuses = static_cast<qint64>(controller.received.size() - before);
    EXPECT_GT(moves, 100);
    EXPECT_GE(statuses, 2) << "controllers follow while the fader moves";
    EXPECT_LE(statuses, dragged / 30 + 2);

    // The level it ends on is the last line; one before it only for a rest.
    const std::string last = "[VellorEngine] 🎚️ a volume: " + fmt::whole(static_cast<double>(level) * 100.0) + "%";
    ASSERT_TRUE(waitFor([&] { return logs.hasLine(last); }, kWait));
    std::vector<std::string> written;
    for (const std::string& line : logs.lines())
        if (line.find("a volume") != std::string::npos) written.push_back(line);
    EXPECT_EQ(written.back(), last);
    EXPECT_LE(written.size(), static_cast<std::size_t>(1 + rests));
}

TEST_F(Transport, LevelsAndMutesAreHeard) {
    load(makeSong("lv", 120, 4, {{"a", 4 * 44100}, {"b", 4 * 44100}}));
    engine->setVolume("a", 0.5f);
    engine->setMuted("b", true);
    engine->setVolume("b", 0.3f); // stored, still muted
    engine->setMasterVolume(0.8f);
    engine->setMasterVolume(1.25f); // past the fader: held at its top
    engine->setVolume("a", std::nanf(""));
    engine->setMasterVolume(INFINITY);
    EXPECT_TRUE(logs.hasLine("[VellorEngine] b: 🔇 MUTED"));
    // Levels are written where they come to rest.
    EXPECT_TRUE(waitFor([&] { return logs.contains("Master volume"); }, kWait));
    EXPECT_TRUE(logs.hasLine("[VellorEngine] 🎚️ a volume: 50%"));
    EXPECT_TRUE(logs.hasLine("[VellorEngine] 🎚️ b volume: 30%"));
    EXPECT_TRUE(logs.hasLine("[VellorEngine] 🔊 Master volume: 100%"));
    EXPECT_EQ(logs.count("Master volume"), 1);
    EXPECT_EQ(engine->userMuted(), QSet<QString>{"b"});

    engine->play();
    const std::int64_t start = now() + kLead;
    run->run(kLead + 5000);
    auto mix = [&](double a, double b) {
        return [=](std::int64_t f) { return 1.0 * (a * stemAt(f - start, 4 * 44100) + b * stemAt(f - start, 4 * 44100)); };
    };
    EXPECT_TRUE(mixIs(start, now(), mix(0.5, 0.0001)));

    engine->setMuted("b", false);
    const std::int64_t unmuted = now();
    run->run(5000);
    EXPECT_TRUE(mixIs(unmuted + 256, now(), mix(0.5, 0.3))); // after the fader's glide

    const EngineStatus st = engine->status();
    EXPECT_EQ(st.masterVolume, 1.0f);
    EXPECT_EQ(st.instruments[0].volume, 0.5f);
    EXPECT_EQ(st.instruments[1].volume, 0.3f);
    EXPECT_FALSE(st.instruments[1].isMuted);
}

// At full click volume an accented tick peaks below -1 dBFS; on top of a
// full-scale stem at unity, through the master, the sum is held there too:
// nothing reaches the rails of a 16-bit output.
TEST_F(Transport, TheClickAloneAndOverAFullScaleStemStaysBelowMinusOneDb) {
    const float minus1dB = std::pow(10.0f, -1.0f / 20.0f);
    const Song song = makeSong("fs", 120, 4, {{"a", 4 * 44100}}); // its stem replaced by a full-scale sine
    ASSERT_TRUE(writeSineFile(package("fs") + "/stems/a.wav", 100, 4, kRate, 1.0f, 2, audio::SampleFormat::Float32));
    engine->audioEngine().setOutputLimited(true);
    load(song);
    engine->setVolume("a", 1.0f);
    engine->setMasterVolume(1.0f);
    engine->setClickVolume(1.0f);
    click().setEnabled(true);

    engine->setMuted("a", true);
    engine->play();
    const std::int64_t start = now() + kLead;
    run->run(kLead + kBeat120);
    const float tickPeak = run->rec.peak(start, kBeat120);
    EXPECT_LE(tickPeak, minus1dB);
    EXPECT_GT(tickPeak, 0.8f * minus1dB); // heard as loud as it may be
    EXPECT_LT(tickError(run->rec, start, Click::kDownbeatFreq, Click::kTickPeak), 1e-3f); // untouched (the muted stem aside)

    engine->setMuted("a", false);
    const std::int64_t loud = now();
    run->run(3 * kBeat120); // an accent on top of the stem at 2 s
    const float sumPeak = std::max(run->rec.peak(loud, 3 * kBeat120, 0), run->rec.peak(loud, 3 * kBeat120, 1));
    EXPECT_LE(sumPeak, minus1dB);
    EXPECT_GT(sumPeak, 0.85f); // held, not silenced
}

TEST_F(Transport, PlaybackModesChooseTheAudibleChannel) {
    load(makeSong("md", 120, 4,
                  {{"keys", 4 * 44100, true, 1.0, true, PlaybackMode::stem}, {"pad", 4 * 44100}, {"lead", 4 * 44100, false, 0, false}}));
    EXPECT_TRUE(engine->hasSequencer("keys"));
    // No sample folder: a switch to MIDI keeps the stem.
    engine->setPlaybackMode("lead", PlaybackMode::midi);
    EXPECT_EQ(engine->instrumentMode("lead"), PlaybackMode::stem);
    EXPECT_TRUE(logs.hasLine("[VellorEngine] lead: switched to 🎵 STEM mode (pos: 0.0s)"));
    engine->setMuted("lead", true);
    // Names without a mode yet take the other mode than the one asked.
    engine->setPlaybackMode("ghost", PlaybackMode::stem);
    EXPECT_EQ(engine->instrumentMode("ghost"), PlaybackMode::midi);

    engine->setPlaybackMode("keys", PlaybackMode::midi);
    EXPECT_TRUE(logs.hasLine("[VellorEngine] keys: switched to 🎹 MIDI mode (pos: 0.0s)"));
    engine->play();
    const std::int64_t start = now() + kLead;
    run->run(kLead + 2 * kBeat120 + 2000);
    // pad at 0.8, the muted lead at 0.0001, keys' stem not started; its note
    // sounds from beat 1 for one beat at 0.8 x velocity 127.
    const std::int64_t note = start + kBeat120;
    auto withNote = [&](std::int64_t f) {
        const double stem = stemAt(f - start, 4 * 44100);
        const double n = f >= note && f < note + kBeat120 ? kSampleLevel * 0.8 : 0.0;
        return 0.8 * stem + 0.0001 * stem + n;
    };
    EXPECT_TRUE(mixIs(start, note + kBeat120 - 1, withNote));
    EXPECT_GE(engine->currentBeat(), 1);

    // Back to the stem while playing: it rejoins on the frame of the others.
    const std::int64_t at = now();
    engine->setPlaybackMode("keys", PlaybackMode::stem);
    EXPECT_TRUE(logs.contains("keys: switched to 🎵 STEM mode (pos: 1."));
    run->run(5000);
    auto twoStems = [&](std::int64_t f) { return 0.8 * 2 * stemAt(f - start, 4 * 44100) + 0.0001 * stemAt(f - start, 4 * 44100); };
    EXPECT_TRUE(mixIs(at + 256, now(), twoStems));
}

TEST_F(Transport, AnUnreadableStemIsLeftOutAndTheOthersPlay) {
    Song s = makeSong("bad", 120, 4, {{"good", 2 * 44100}, {"broken", 2 * 44100}});
    writeFile(package("bad") + "/stems/broken.wav", "not audio at all");
    load(s);
    EXPECT_TRUE(logs.contains("[VellorEngine] ⚠️ broken: stem left out ("));
    EXPECT_TRUE(logs.hasLine("[VellorEngine] 🎵 Loaded: Song bad (2 instruments)"));
    EXPECT_EQ(engine->audioEngine().stemPlayer("broken_stem"), nullptr);
    engine->play();
    const std::int64_t start = now() + kLead;
    run->run(kLead + 4000);
    EXPECT_TRUE(mixIs(start - 100, now(), [&](std::int64_t f) { return 0.8 * stemAt(f - start, 2 * 44100); }));
}

TEST_F(Transport, AFailedLoadLeavesAnEmptyGraphWithAWorkingClick) {
    load(makeSong("prev", 120, 4, {{"old", 4 * 44100}}));
    engine->setMasterVolume(0.6f);
    Song broken = makeSong("brk", 120, 4, {{"ok", 2 * 44100}, {"synth", 0, true}});
    writeFile(package("brk") + "/midi/synth.mid", "RIFF no midi here");
    const auto loaded = engine->loadSong(broken);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(engine->state(), TransportState::stopped);
    EXPECT_EQ(engine->audioEngine().masterVolume(), 0.6f);
    EXPECT_EQ(engine->audioEngine().stemPlayer("old_stem"), nullptr);
    EXPECT_EQ(engine->audioEngine().stemPlayer("ok_stem"), nullptr);
    EXPECT_EQ(engine->songManager().currentSong()->id, "brk");

    click().setEnabled(true);
    click().setCountInBars(0);
    engine->play();
    const std::int64_t start = now() + kLead;
    run->run(kLead + 2000);
    EXPECT_EQ(soundStarts(run->rec, start - kLead), std::vector<std::int64_t>{start});
    EXPECT_LT(tickError(run->rec, start, Click::kDownbeatFreq, 0.6f * Click::kTickPeak), kTickTol);
}

TEST_F(Transport, AnUnusableTempoNeverTimesAnything) {
    for (double bpm : {0.0, -120.0}) {
        SCOPED_TRACE(bpm);
        load(makeSong("t0", bpm, 0, {{"a", 2 * 44100, true, 0, true, PlaybackMode::stem}}));
        EXPECT_FALSE(engine->hasSequencer("a"));
        click().setEnabled(true);
        click().setCountInBars(2);
        engine->play(); // no count-in can be timed: the stems start at once
        EXPECT_EQ(engine->state(), TransportState::playing);
        const std::int64_t start = now();
        run->run(8000);
        EXPECT_TRUE(mixIs(start, now(), [&](std::int64_t f) { return 0.8 * stemAt(f - start, 2 * 44100); }));
        EXPECT_EQ(engine->status().bpm, bpm);
        engine->pause();
        engine->play();
        engine->stopPlayback();
    }
}

TEST(VellorEngine, StartsWithItsLibraryWhenThePortIsBusyAndNoDeviceExists) {
    LogCapture logs(true);
    QTemporaryDir songs;
    QDir().mkpath(songs.filePath("lib.vellor"));
    Song s;
    s.id = "lib";
    s.title = "Library song";
    s.bpm = 100;
    writeFile(songs.filePath("lib.vellor/song.json"), QByteArray::fromStdString(s.toJson().dump()));
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::Any, 0));
    ManualScheduler clock;
    VellorAudioEngine::Options o;
    o.devices = std::make_shared<audio::OfflineDevices>(std::vector<audio::OutputDeviceInfo>{});
    o.scheduler = &clock;
    VellorEngine engine(songs.path(), busy.serverPort(), o);
    ASSERT_TRUE(engine.start().ok());
    EXPECT_EQ(engine.songManager().songs().size(), 1u);
    EXPECT_FALSE(engine.controlServer().isRunning());
    EXPECT_TRUE(engine.audioEngine().isRunning());
    EXPECT_TRUE(logs.hasLine("[VellorEngine] 🎵 1 songs loaded"));
    engine.stop();
    EXPECT_TRUE(logs.hasLine("[VellorEngine] Engine stopped"));
}

TEST(VellorEngine, LoadingSongsKeepsARealTimeOutputRunning) {
    LogCapture logs(true);
    QTemporaryDir songs;
    ManualScheduler clock;
    VellorAudioEngine::Options o;
    o.devices = std::make_shared<audio::OfflineDevices>(std::vector<audio::OutputDeviceInfo>{});
    o.scheduler = &clock;
    VellorEngine engine(songs.path(), quint16(0), o);
    ASSERT_TRUE(engine.start().ok());
    auto& audio = engine.audioEngine();
    ASSERT_TRUE(audio.sink()->isRealTime());
    const auto* sink = audio.sink();
    bool runningChanged = false;
    QObject::connect(&audio, &VellorAudioEngine::isRunningChanged, [&] { runningChanged = true; });

    for (const std::string id : {"one", "two", "one"}) {
        SCOPED_TRACE(id);
        Song s;
        s.id = id;
        s.title = id;
        s.bpm = 120;
        InstrumentConfig bass;
        bass.name = "bass";
        bass.stemFile = "stems/bass.wav";
        s.instruments["bass"] = bass;
        const QString file = songs.filePath(QString::fromStdString(id) + ".vellor/stems/bass.wav");
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(writePositionFile(file, 44100, kRate));
        ASSERT_TRUE(engine.loadSong(s).ok());
        EXPECT_NE(audio.stemPlayer("bass_stem"), nullptr);
        EXPECT_TRUE(audio.isRunning());
        // The frame clock goes on from the same output, with no new start.
        const auto loaded = audio.graph().renderedFrames();
        EXPECT_TRUE(waitFor([&] { return audio.graph().renderedFrames() > loaded + 2048; }));
    }
    EXPECT_FALSE(runningChanged);
    EXPECT_EQ(audio.sink(), sink);
    EXPECT_FALSE(logs.contains("Engine stopped"));
}

TEST_F(Transport, AStemThatHasEndedNoLongerGivesTheSongPosition) {
    // "a" ends after 1 s; the song goes on in "b".
    load(makeSong("end", 120, 4, {{"a", 44100}, {"b", 3 * 44100}}));
    engine->play();
    const std::int64_t start = now() + kLead;
    run->run(kLead + 2 * 44100);
    const std::int64_t pausedAt = now();
    const std::int64_t held = pausedAt - start;
    EXPECT_DOUBLE_EQ(engine->playbackTime(), static_cast<double>(held) / kRate);
    engine->pause();
    EXPECT_DOUBLE_EQ(engine->pauseTimeSeconds(), static_cast<double>(held) / kRate);

    engine->play(); // while the pause fades: what played falls away, the resume rises from silence
    const std::int64_t resumed = now() + kLead;
    run->run(kLead + 10000);
    auto b = [&](std::int64_t f) { return f < resumed ? 0.0 : 0.8 * stemAt(held + f - resumed, 3 * 44100); };
    EXPECT_TRUE(mixIs(pausedAt + graph().fadeFrames(), resumed, b));
    EXPECT_TRUE(mixIs(resumed + graph().fadeFrames(), now(), b));
}

// A move while playing: the stems and the MIDI parts go on from the new place
// together on one frame (the stems crossing over to it in 5 ms); a note past
// it sounds on its frame, one before it never.
TEST_F(Transport, LocateMovesStemsAndMidiPartsTogether) {
    struct Case {
        double to;
        bool noteSounds; // the note sits on beat 4, 2.0 s in
    };
    int n = 0;
    for (const Case c : {Case{1.5, true}, Case{2.5, false}}) {
        SCOPED_TRACE(c.to);
        load(makeSong("loc" + std::to_string(n++), 120, 4,
                      {{"keys", 0, true, 4.0, true, PlaybackMode::midi}, {"pad", 8 * 44100}}));
        engine->play();
        run->run(kLead + 22050);
        const std::int64_t at = graph().startFrameNow(); // the frame the move lands on
        engine->locate(c.to);
        run->run(kLead + 2 * 44100);
        const std::int64_t offset = std::llround(c.to * kRate);
        const std::int64_t note = at + std::llround((2.0 - c.to) * kRate);
        // (Up to the note's end: its release is the sampler's.)
        EXPECT_TRUE(mixIs(at + graph().fadeFrames(), c.noteSounds ? note + kBeat120 - 1 : now(), [&](std::int64_t f) {
            const double pad = 0.8 * stemAt(f - at + offset, 8 * 44100);
            return pad + (c.noteSounds && f >= note && f < note + kBeat120 ? kSampleLevel * 0.8 : 0.0);
        }));
        const auto bar = positionAtSeconds(engine->playbackTime(), 120, 4);
        EXPECT_EQ(engine->status().currentBar, bar.bar);
        EXPECT_EQ(engine->status().currentBeat, bar.beat);
        engine->stopPlayback();
    }
}

// MIDI parts play on the audio clock: with the main thread blocked for half
// a second after the start (the output renders on, no timer and no event
// runs), then free again, every note still starts on the frame of its beat,
// as it does after a move.
TEST_F(Transport, MidiNotesKeepTheirFramesWhileTheMainThreadIsBlocked) {
    Song s = makeSong("blocked", 120, 4, {{"keys", 0, true, 0, true, PlaybackMode::midi}});
    std::vector<double> beats; // a sixteenth every 125 ms, an eighth of a beat long
    for (int i = 0; i < 24; ++i) beats.push_back(0.25 * i);
    writeFile(package("blocked") + "/midi/keys.mid", midiNotes(beats, 0.125));
    load(s);
    auto onsetsFrom = [&](std::int64_t from) {
        std::vector<std::int64_t> onsets;
        for (std::int64_t f = from; f < now(); ++f)
            if (run->rec.at(f) > 0.2f && run->rec.at(f - 1) <= 0.2f) onsets.push_back(f);
        return onsets;
    };
    const std::int64_t from = now();
    engine->play();
    const std::int64_t start = from + kLead;
    run->runBlocked(std::llround(0.5 * kRate));
    run->runSeconds(3.0);
    std::vector<std::int64_t> expected;
    for (const double b : beats) expected.push_back(start + std::llround(b * kBeat120));
    EXPECT_EQ(onsetsFrom(from), expected);
    // Each at the sample's level through the channel, for its eighth of a beat.
    EXPECT_NEAR(run->rec.at(expected[5] + 100), kSampleLevel * 0.8f, 1e-6f);
    EXPECT_EQ(run->rec.at(expected[5] + kBeat120 / 8 + 64), 0.0f);

    // Moved to beat 2 while blocked again: the notes from there on, on their frames.
    const std::int64_t at = graph().startFrameNow();
    engine->locate(1.0);
    run->runBlocked(std::llround(0.5 * kRate));
    run->runSeconds(2.0);
    expected.clear();
    for (const double b : beats)
        if (b >= 2.0) expected.push_back(at + std::llround((b - 2.0) * kBeat120));
    EXPECT_EQ(onsetsFrom(at), expected);
}

// Every status a controller gets carries the bar and beat the transport is at.
TEST_F(Transport, ControllersHearTheTrueBarAndBeat) {
    Controller controller;
    ASSERT_TRUE(controller.open(engine->controlServer().port()));
    load(makeSong("bb", 90, 3, {{"a", 12 * 44100}}));
    engine->play();
    run->run(kLead + std::llround(4.2 * kRate)); // 6.3 beats of 3/4: bar 2, beat 0
    engine->pause();
    // Statuses close together are gathered: the latest says paused.
    ASSERT_TRUE(waitFor([&] {
        return !controller.received.empty() && controller.message(controller.received.size() - 1).at("state") == "paused";
    }, kWait));
    const auto paused = controller.message(controller.received.size() - 1);
    EXPECT_EQ(paused.at("state"), "paused");
    EXPECT_EQ(paused.at("currentBar"), 2);
    EXPECT_EQ(paused.at("currentBeat"), 0);
    EXPECT_EQ(engine->position().bar, 2);

    engine->play();
    run->run(kLead + std::llround(0.7 * kRate)); // 4.9 s: 7.35 beats
    EXPECT_EQ(engine->status().currentBar, 2);
    EXPECT_EQ(engine->status().currentBeat, 1);
}

// A controller's play starts at the loaded song's trim start, as a screen's
// does, and the transport stops at the trim end: offline, frame by frame.
TEST_F(Transport, ARemotePlayStartsAtTheTrimStartAndStopsAtItsEnd) {
    Controller controller;
    ASSERT_TRUE(controller.open(engine->controlServer().port()));
    const Song song = makeSong("tr", 120, 4, {{"a", 6 * 44100}});
    ASSERT_TRUE((TrimSettings{2.0, 3.0}).save(package("tr")).ok());
    load(song);
    EXPECT_EQ(engine->trim(), (TrimSettings{2.0, 3.0}));
    EXPECT_EQ(engine->position().seconds, 2.0);

    const std::int64_t asked = now();
    controller.send(R"({"type":"transport","action":"play"})");
    ASSERT_TRUE(waitFor([&] { return engine->phase() == TransportPhase::playing; }, kWait));
    const std::int64_t start = asked + kLead;
    run->run(kLead + 22050);
    EXPECT_TRUE(mixIs(asked, now(), [&](std::int64_t f) {
        return f < start ? 0.0 : 0.8 * stemAt(2 * 44100 + f - start, 6 * 44100);
    }));

    int ended = 0;
    QObject::connect(engine.get(), &VellorEngine::playbackEnded, [&] { ++ended; });
    run->run(30000); // past 3.0 s of song
    EXPECT_EQ(engine->phase(), TransportPhase::stopped);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(engine->position().seconds, 2.0); // the next start is from the trim start again
}

// A stop, a pause and a trim end are heard as a fade of a few milliseconds
// into silence, never as a step from full level to nothing; a trimmed song's
// last frame heard is its trim end's, and the song stops after it. Nothing
// comes back after the silence, not even the tails of a reverb and a delay
// that the song fed until it stopped.
TEST_F(Transport, AStopAPauseAndATrimEndFallToSilenceWithoutAStep) {
    struct Case {
        const char* name;
        std::optional<TrimSettings> trim;
        void (VellorEngine::*act)();
        bool tails = false; // a reverb and a delay on the stem
    };
    const Case cases[] = {{"stop", std::nullopt, &VellorEngine::stopPlayback},
                          {"pause", std::nullopt, &VellorEngine::pause},
                          {"trimEnd", TrimSettings{1.0, 2.0}, nullptr},
                          {"stopWithTails", std::nullopt, &VellorEngine::stopPlayback, true},
                          {"pauseWithTails", std::nullopt, &VellorEngine::pause, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("fade_") + c.name;
        const Song song = makeSong(id, 120, 4, {{"a", 4 * 44100}});
        if (c.trim) {
            ASSERT_TRUE(c.trim->save(package(id)).ok());
        }
        load(song);
        if (c.tails) engine->setEffectsChain(QStringLiteral("a"), ringingChain());
        int ended = 0;
        const auto counting = QObject::connect(engine.get(), &VellorEngine::playbackEnded, [&] { ++ended; });
        const std::int64_t start = now() + kLead;
        engine->play();
        std::int64_t asked = 0;
        if (c.act) {
            run->run(kLead + 50000);
            asked = now();
            (engine.get()->*c.act)();
        } else {
            asked = start + 44100 - graph().fadeFrames(); // the trim end is 1 s after the trim start
        }
        ASSERT_TRUE(run->runUntil([&] { return engine->phase() != TransportPhase::playing; }, 2 * 44100));
        run->run(4000);
        if (c.tails) {
            // Silent from the fade's end, the parts stopped under it and long after.
            EXPECT_GT(run->rec.peak(asked - graph().fadeFrames(), graph().fadeFrames()), 0.01f);
            EXPECT_EQ(run->rec.peak(asked + graph().fadeFrames(), now() - asked - graph().fadeFrames()), 0.0f);
            QObject::disconnect(counting);
            engine->stopPlayback();
            run->run(2000);
            continue;
        }
        std::int64_t silentAt = 0;
        EXPECT_TRUE(fallsToSilence(run->rec, asked, now(), run->rec.at(asked - 1), silentAt));
        EXPECT_LE(silentAt - asked, graph().fadeFrames());
        // It played at full level up to there.
        EXPECT_NEAR(run->rec.at(asked - 1), 0.8 * stemAt(asked - 1 - start + (c.trim ? 44100 : 0), 4 * 44100), kMixTol);
        if (c.trim) {
            EXPECT_EQ(silentAt, start + 44100);
            EXPECT_EQ(ended, 1);
        }
        QObject::disconnect(counting);
        engine->stopPlayback();
        run->run(2000);
    }
}

// A start in the middle of the music (a resume, a play after a seek, with
// or without a count-in) rises out of silence over the 5 ms a stop falls
// over instead of stepping to full level on its first sample; a start at the
// song's top or its trim start, after a count-in too, is heard whole from
// its first frame. The click is not faded in: a tick on the first frame of a
// rising start is whole.
TEST_F(Transport, AStartInTheMiddleRisesAndOneAtTheTopIsWhole) {
    struct Case {
        const char* name;
        std::optional<TrimSettings> trim;
        std::optional<double> seek; // made while stopped, before the play
        bool resume = false;        // played 0.45 s and paused first
        int countInBars = 0;
        bool rises = false;
        bool click = false; // the stem silent and the click on: what the first frame holds is a tick
    };
    const Case cases[] = {{"top", std::nullopt, std::nullopt},
                          {"trimStart", TrimSettings{1.0, 3.0}, std::nullopt},
                          {"topAfterACountIn", std::nullopt, std::nullopt, false, 1},
                          {"resume", std::nullopt, std::nullopt, true, 0, true},
                          {"afterASeek", std::nullopt, 1.2, false, 0, true},
                          {"afterASeekAndACountIn", std::nullopt, 1.2, false, 1, true},
                          {"aTickOnARisingStart", std::nullopt, 1.0, false, 0, true, true}};
    constexpr std::int64_t kLength = 4 * 44100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("start_") + c.name;
        const Song song = makeSong(id, 120, 4, {{"a", kLength}});
        if (c.trim) {
            ASSERT_TRUE(c.trim->save(package(id)).ok());
        }
        load(song);
        click().setEnabled(c.click);
        click().setCountInBars(c.countInBars);
        if (c.click) engine->setVolume(QStringLiteral("a"), 0.0f);
        if (c.seek) engine->locate(*c.seek);
        if (c.resume) {
            engine->play();
            run->run(kLead + 19845);
            engine->pause();
            run->run(3000); // the pause's fade has ended
        }
        std::int64_t start = now() + kLead;
        if (c.countInBars > 0) start = now() + c.countInBars * 4 * kBeat120;
        const double from = c.resume ? engine->pauseTimeSeconds() : c.seek ? *c.seek : c.trim ? c.trim->startTime : 0.0;
        engine->play();
        run->run(start - now() + 5000);
        ASSERT_EQ(engine->state(), TransportState::playing);
        if (c.click) {
            EXPECT_EQ(run->rec.peak(start - 200, 200), 0.0f);
            EXPECT_LT(tickError(run->rec, start, Click::kUpbeatFreq, 0.49f * Click::kTickPeak), kTickTol);
        } else {
            const std::int64_t pos = std::llround(from * kRate);
            auto stem = [&](std::int64_t f) { return 0.8 * stemAt(pos + f - start, kLength); };
            if (c.rises)
                EXPECT_TRUE(risesFromSilence(run->rec, start, graph().fadeFrames(), stem));
            else
                EXPECT_TRUE(mixIs(start - 200, start + 5000, [&](std::int64_t f) { return f < start ? 0.0 : stem(f); }));
        }
        engine->stopPlayback();
        run->run(2000);
    }
}

// A play that comes while a stop's fade still runs (a double press) starts
// as from silence: the stopped song falls away under the fade without a
// step, its reverb's and delay's tails are cleared before the new start
// sounds, and the new start is heard as the first one was.
TEST_F(Transport, APlayDuringAStopsFadeStartsAsFromSilence) {
    for (const bool tails : {false, true}) {
        SCOPED_TRACE(tails ? "reverb and delay" : "dry");
        const std::string id = tails ? "againWithTails" : "again";
        load(makeSong(id, 120, 4, {{"a", 4 * 44100}}));
        if (tails) engine->setEffectsChain(QStringLiteral("a"), ringingChain());
        const std::int64_t first = now() + kLead;
        engine->play();
        run->run(kLead + 50000);
        const std::int64_t stoppedAt = now();
        engine->stopPlayback();
        engine->play(); // before the render has taken the stop
        const std::int64_t again = now() + kLead;
        EXPECT_EQ(engine->state(), TransportState::playing);
        run->run(kLead + 10000);
        if (tails) {
            EXPECT_GT(run->rec.peak(stoppedAt, graph().fadeFrames()), 0.01f);
            EXPECT_EQ(run->rec.peak(stoppedAt + graph().fadeFrames(), again - stoppedAt - graph().fadeFrames()), 0.0f);
        } else {
            std::int64_t silentAt = 0;
            EXPECT_TRUE(fallsToSilence(run->rec, stoppedAt, again, run->rec.at(stoppedAt - 1), silentAt));
            EXPECT_LE(silentAt - stoppedAt, graph().fadeFrames());
        }
        EXPECT_TRUE(mixIs(again, again + 10000, [&](std::int64_t f) { return run->rec.at(first + f - again); }));
        engine->stopPlayback();
        run->run(2000);
    }
}

// A song with nothing to play (a stem of 0 s, a record of 0 s) ends as
// soon as it starts, so a set moves on.
TEST_F(Transport, ASongOfNoLengthEndsAtOnce) {
    const Song song = makeSong("nothing", 120, 4, {{"a", 1}});
    ASSERT_TRUE(audio::writeWavFile(package("nothing") + "/stems/a.wav", audio::AudioBuffer(2, 0), kRate,
                                    audio::SampleFormat::Float32)
                    .ok());
    load(song);
    ASSERT_TRUE(engine->audioEngine().stemPlayer("a_stem"));
    int ended = 0;
    QObject::connect(engine.get(), &VellorEngine::playbackEnded, [&] { ++ended; });
    engine->play();
    EXPECT_TRUE(run->runUntil([&] { return engine->phase() == TransportPhase::stopped; }, kLead + 44100));
    EXPECT_EQ(ended, 1);
}

// Stems of different lengths: a song lasts as long as its longest stem, and
// the transport plays to its end, not to the end of the stem added first.
TEST_F(Transport, ASongPlaysToTheEndOfItsLongestStem) {
    QTemporaryDir picked;
    // Quiet mono stems at a low rate keep the files small; the engine converts them.
    ASSERT_TRUE(writeSineFile(picked.filePath("bass.wav"), 100, 87.0, 8000, 0.1f, 1));
    ASSERT_TRUE(writeSineFile(picked.filePath("keys.wav"), 100, 100.0, 8000, 0.1f, 1));
    Song song = makeSong("uneven", 120, 4, {});
    writeFile(package("uneven") + "/song.json", json::toBytes(json::pretty(song.toJson())));
    SongManager& library = engine->songManager();
    auto withBass = library.addStem(song, "bass", "Bass", picked.filePath("bass.wav"));
    ASSERT_TRUE(withBass.ok()) << withBass.error().toStdString();
    EXPECT_DOUBLE_EQ(withBass->duration, 87.0);
    auto withKeys = library.addStem(*withBass, "keys", "Keys", picked.filePath("keys.wav"));
    ASSERT_TRUE(withKeys.ok()) << withKeys.error().toStdString();
    EXPECT_DOUBLE_EQ(withKeys->duration, 100.0);
    EXPECT_DOUBLE_EQ(library.readSongFromPackage(package("uneven"))->duration, 100.0);

    load(*withKeys);
    int ended = 0;
    QObject::connect(engine.get(), &VellorEngine::playbackEnded, [&] { ++ended; });
    engine->locate(85.0);
    engine->play();
    run->run(kLead);
    run->runSeconds(14.5); // 99.5 s: the bass ended long ago, the keys play on
    EXPECT_EQ(engine->phase(), TransportPhase::playing);
    EXPECT_NEAR(engine->position().seconds, 99.5, 0.1);
    EXPECT_EQ(ended, 0);
    run->runSeconds(1.0);
    EXPECT_EQ(engine->phase(), TransportPhase::stopped);
    EXPECT_EQ(ended, 1);
}

// A song that plays to its end is heard to the last sample of its longest
// stem (a hit on the last frame is not cut into a click); the stop comes
// after it, on silence, and says so once.
TEST_F(Transport, ASongEndsAfterTheLastSampleOfItsLongestStem) {
    // Lengths on no block or tick boundary.
    constexpr std::int64_t kLong = 44100 + 12345, kShort = 30001;
    load(makeSong("end", 120, 4, {{"long", kLong}, {"short", kShort}}));
    int ended = 0;
    QObject::connect(engine.get(), &VellorEngine::playbackEnded, [&] { ++ended; });
    const std::int64_t start = now() + kLead;
    engine->play();
    ASSERT_TRUE(run->runUntil([&] { return engine->phase() == TransportPhase::stopped; }, kLead + 2 * kLong));
    run->runSeconds(0.5);
    EXPECT_TRUE(mixIs(start, now(), [&](std::int64_t f) { return 0.8 * (stemAt(f - start, kLong) + stemAt(f - start, kShort)); }));
    EXPECT_NE(run->rec.at(start + kLong - 1), 0.0f);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(engine->position().seconds, 0.0);
}

// A record shorter than the song's stems (one from an archive, another
// machine, an older import): the song plays to the end of its longest stem,
// and its song.json and the library's record take that length, once.
TEST_F(Transport, ASongWhoseRecordIsShorterThanItsLongestStemPlaysToTheStemsEnd) {
    Song song = makeSong("short", 120, 4, {});
    for (const auto& [name, seconds] : {std::pair{"bass", 8.7}, std::pair{"keys", 10.0}}) {
        ASSERT_TRUE(writeSineFile(package("short") + "/stems/" + name + ".wav", 100, seconds, 8000, 0.1f, 1));
        song.instruments[name] = InstrumentConfig{name, std::nullopt, std::nullopt, "stems/" + std::string(name) + ".wav"};
    }
    song.duration = 8.7;
    writeFile(package("short") + "/song.json", json::toBytes(json::pretty(song.toJson())));
    SongManager& library = engine->songManager();
    ASSERT_TRUE(library.loadLibrary().ok());
    // Another program names another artist once the library has read it:
    // the length is corrected in what the file holds now, and the song
    // loaded takes that, so no later save brings the old artist back.
    Song outside = song;
    outside.artist = "Outside";
    writeFile(package("short") + "/song.json", json::toBytes(json::pretty(outside.toJson())));

    load(*library.songWithId("short"));
    EXPECT_EQ(library.currentSong()->artist, "Outside");
    const char* corrected = "[SongManager] ✏️ Song short lasts as long as its longest stem: 10.00 s, not 8.70 s as its song.json said";
    EXPECT_TRUE(logs.hasLine(corrected));
    EXPECT_DOUBLE_EQ(library.readSongFromPackage(package("short"))->duration, 10.0);
    EXPECT_DOUBLE_EQ(library.songWithId("short")->duration, 10.0);
    int ended = 0;
    QObject::connect(engine.get(), &VellorEngine::playbackEnded, [&] { ++ended; });
    engine->locate(8.0);
    engine->play();
    run->run(kLead);
    run->runSeconds(1.5); // 9.5 s: the bass has ended, the keys play on
    EXPECT_EQ(engine->phase(), TransportPhase::playing);
    EXPECT_NEAR(engine->position().seconds, 9.5, 0.1);
    run->runSeconds(1.0);
    EXPECT_EQ(engine->phase(), TransportPhase::stopped);
    EXPECT_EQ(ended, 1);

    // Corrected once: the next load finds the record as long as its stems.
    load(*library.songWithId("short"));
    EXPECT_EQ(logs.count(corrected), 1);
    engine->setSongTempo(130);
    EXPECT_EQ(library.readSongFromPackage(package("short"))->artist, "Outside");
}

