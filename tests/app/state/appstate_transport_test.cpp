#include "platform/core/MeterScale.h"
#include "tests/app/state/AppStateRig.h"
#include "tests/app/state/CountInWatch.h"

#include <functional>
#include <optional>

using namespace vellor;
using namespace vellor::test;

namespace {

// Frames from a start request to the start itself.
constexpr std::int64_t kLead = 2205;

// Every value a property takes, in order.
template <class T>
struct Trail {
    template <class Signal, class Read>
    Trail(AppState* app, Signal signal, Read read) {
        QObject::connect(app, signal, app, [this, app, read] { values.push_back(read(*app)); });
    }
    std::vector<T> values;
};

} // namespace

class Playback : public AppStateRig {
protected:
    void startWith(const SongSpec& spec) {
        writeSong(spec);
        start();
        select(spec.id);
        app->setCountInBars(0);
    }
    std::int64_t frame() { return app->engine().audioEngine().graph().renderedFrames(); }
    // The position both stems (at the default volume 0.8) play on a rendered
    // frame; position stems repeat every 65536 frames.
    std::int64_t heard(std::int64_t f) { return positionOf(run->rec.at(f) / 1.6f); }
    static std::int64_t wrapped(std::int64_t position) { return position % 65536; }
    // A start in the middle of a song rises over this many frames: its
    // position is read once it has risen.
    std::int64_t rise() { return app->engine().audioEngine().graph().fadeFrames(); }
};

struct BarBeatCase {
    double bpm;
    std::int64_t beats;
    double at; // seconds of song position
    int bar, beat;
};

TEST_F(Playback, BarAndBeatFollowTheStems) {
    const BarBeatCase cases[] = {{120, 4, 2.8, 1, 1}, {90, 3, 4.1, 2, 0}, {60, 7, 9.3, 1, 2}, {150, 4, 0.1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpm);
        app.reset();
        startWith({"s" + std::to_string(static_cast<int>(c.bpm)), c.bpm, c.beats, 12});
        std::vector<bool> pulses;
        QObject::connect(app.get(), &AppState::beatPulseChanged, app.get(), [&] { pulses.push_back(app->beatPulse()); });
        app->play();
        ASSERT_TRUE(until([&] { return app->playbackTime() >= c.at; }));
        EXPECT_LT(app->playbackTime(), c.at + 0.06);
        EXPECT_EQ(app->currentBar(), c.bar);
        EXPECT_EQ(app->currentBeat(), c.beat);
        // The pulse flips on every new beat; the first flip comes with the second beat.
        const auto total = static_cast<std::size_t>(app->playbackTime() * c.bpm / 60.0);
        EXPECT_EQ(pulses.size(), total);
        if (!pulses.empty()) {
            EXPECT_TRUE(pulses.front());
        }
        // The published position is the stems' own.
        EXPECT_NEAR(static_cast<double>(heard(frame() - 1)), static_cast<double>(wrapped(std::llround(app->playbackTime() * kRate))), 0.06 * kRate);
    }
}

TEST_F(Playback, StopsAtTheTrimEndOrAtTheSongsEnd) {
    struct Case {
        std::optional<TrimSettings> trim;
        double stopAt;
        std::map<std::string, double> stemSeconds{}; // stems that end before the song
        std::vector<QString> muted{};
    };
    const Case cases[] = {
        {std::nullopt, 3.0},
        {TrimSettings{0.5, 1.5}, 1.5},
        // The first stem ends after 1 s and stands still there; the song goes on in the other.
        {std::nullopt, 3.0, {{"bass", 1.0}}},
        {TrimSettings{0.5, 2.5}, 2.5, {{"bass", 1.0}}},
        // Once the only unmuted stem has ended, the muted one tells the position.
        {std::nullopt, 3.0, {{"bass", 1.0}}, {"drums"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stopAt << " short stems " << c.stemSeconds.size() << " muted " << c.muted.size());
        app.reset();
        SongSpec spec{"short", 120, 4, 3};
        spec.stemSeconds = c.stemSeconds;
        startWith(spec);
        for (const auto& name : c.muted) app->engine().setMuted(name, true);
        app->setActiveTrimSettings(c.trim);
        Trail<double> times(app.get(), &AppState::playbackTimeChanged, [](AppState& a) { return a.playbackTime(); });
        app->play();
        if (c.trim) {
            EXPECT_EQ(app->playbackTime(), c.trim->startTime); // sought at once without a count-in
        }
        ASSERT_TRUE(until([&] { return !app->isPlaying(); }, 5));
        ASSERT_GE(times.values.size(), 2u);
        const double last = times.values[times.values.size() - 2]; // before the stop put it back
        EXPECT_GE(last, c.stopAt);
        EXPECT_LT(last, c.stopAt + 0.06);
        EXPECT_EQ(app->playbackTime(), c.trim ? c.trim->startTime : 0.0);
        EXPECT_DOUBLE_EQ(app->playbackProgress(), c.trim ? c.trim->startTime / 3 : 0.0);
        EXPECT_EQ(app->engine().state(), TransportState::stopped);
        if (c.trim) { // the stems never played the part before the trim start
            EXPECT_GE(*std::min_element(times.values.begin() + 1, times.values.end() - 1), 0.5);
        }
    }
}

// Stopped, every screen shows where the next start begins: the current
// song's trim start (or its top), with the bar and beat of that place.
TEST_F(Playback, TheStoppedDisplayShowsTheCurrentSongsStart) {
    struct Case {
        const char* what;
        std::function<void()> act;
        double time;
        std::int64_t bar, beat;
    };
    const Case cases[] = {
        {"a trim start at 14 s", [&] { app->setActiveTrimSettings(TrimSettings{14, 18}); }, 14, 7, 0},
        {"the trim start moved", [&] { app->setActiveTrimSettings(TrimSettings{14.5, 18}); }, 14.5, 7, 1},
        {"another song after a seek", [&] { app->seekTo(0.5); select("b"); }, 0, 0, 0},
        {"another song while playing", [&] { app->play(); until([&] { return app->playbackTime() > 0.2; }); select("b"); }, 0, 0, 0},
        {"another song with its own trim", [&] { select("trimmed"); }, 1.25, 0, 2},
        {"a stop at the trim end",
         [&] { app->setActiveTrimSettings(TrimSettings{14, 14.3}); app->play(); until([&] { return !app->isPlaying(); }, 5); },
         14, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.reset();
        writeSong({"b", 90, 3, 20});
        writeSong({"trimmed", 120, 4, 20});
        ASSERT_TRUE((TrimSettings{1.25, 10}.save(folder("trimmed"))));
        startWith({"a", 120, 4, 20});
        c.act();
        EXPECT_FALSE(app->isPlaying());
        EXPECT_DOUBLE_EQ(app->playbackTime(), c.time);
        EXPECT_EQ(app->currentBar(), c.bar);
        EXPECT_EQ(app->currentBeat(), c.beat);
        EXPECT_DOUBLE_EQ(app->playbackProgress(), c.time / 20);
    }
}

// What a screen bound to the transport properties shows: each value as read
// when its change signal last came.
struct Shown {
    explicit Shown(AppState& app) {
        follow(app, &AppState::isPlayingChanged, playing, [](AppState& a) { return a.isPlaying(); });
        follow(app, &AppState::isPausedChanged, paused, [](AppState& a) { return a.isPaused(); });
        follow(app, &AppState::playbackTimeChanged, time, [](AppState& a) { return a.playbackTime(); });
        follow(app, &AppState::currentBarChanged, bar, [](AppState& a) { return a.currentBar(); });
        follow(app, &AppState::currentBeatChanged, beat, [](AppState& a) { return a.currentBeat(); });
        follow(app, &AppState::playbackProgressChanged, progress, [](AppState& a) { return a.playbackProgress(); });
    }
    template <class Signal, class T, class Read>
    void follow(AppState& app, Signal signal, T& value, Read read) {
        value = read(app);
        QObject::connect(&app, signal, &context, [&app, &value, read] { value = read(app); });
    }
    QObject context;
    bool playing = false, paused = false;
    double time = 0, progress = 0;
    int bar = 0, beat = 0;
};

// Whoever moves the transport (a screen, the engine as a remote controller
// drives it, a seek, a trim, a tempo, another song), every screen shows the engine's
// phase and position after each step; a start begins where the transport
// stood, a seek made while stopped included, and a stop puts the next start
// back at the trim start.
TEST_F(Playback, TheTransportShownIsTheEnginesWhoeverMovesIt) {
    writeSong({"b", 90, 3, 20});
    writeSong({"c", 120, 4, 10});
    ASSERT_TRUE((TrimSettings{2.5, 8}.save(folder("c"))));
    startWith({"a", 120, 4, 20});
    VellorEngine& engine = app->engine();
    Shown shown(*app);
    constexpr double kRunning = 0.1; // a running transport's position moves between ticks
    struct Step {
        const char* what;
        std::function<void()> act;
        TransportPhase phase;
        double time;                    // where the transport then stands
        double within = 0;
        std::optional<double> sounds{}; // where the stems begin to sound, for a start
    };
    const Step steps[] = {
        {"screen play", [&] { app->play(); seconds(1.0); }, TransportPhase::playing, 0.95, kRunning, 0.0},
        {"remote pause", [&] { engine.pause(); }, TransportPhase::paused, 0.95, kRunning},
        // The pause's fade ends after the seek: the seek stands.
        {"seek while paused", [&] { app->seekTo(0.5); seconds(0.1); }, TransportPhase::paused, 10.0},
        {"remote play resumes there", [&] { engine.play(); seconds(0.5); }, TransportPhase::playing, 10.45, kRunning, 10.0},
        {"screen stop", [&] { app->stop(); }, TransportPhase::stopped, 0.0},
        {"seek while stopped", [&] { app->seekTo(0.25); }, TransportPhase::stopped, 5.0},
        {"screen play starts there", [&] { app->play(); seconds(0.5); }, TransportPhase::playing, 5.45, kRunning, 5.0},
        {"remote stop", [&] { engine.stopPlayback(); }, TransportPhase::stopped, 0.0},
        {"trim moved while stopped", [&] { app->setActiveTrimSettings(TrimSettings{4.5, 18}); }, TransportPhase::stopped, 4.5},
        {"a stopped seek, then a stop", [&] { app->seekTo(0.75); app->stop(); }, TransportPhase::stopped, 4.5},
        {"tempo set while stopped", [&] { app->setSongTempo(60); }, TransportPhase::stopped, 4.5},
        {"remote seek while stopped", [&] { engine.locate(12.0); }, TransportPhase::stopped, 12.0},
        {"remote play starts there", [&] { engine.play(); seconds(0.5); }, TransportPhase::playing, 12.45, kRunning, 12.0},
        {"key pause", [&] { app->togglePlayback(); }, TransportPhase::paused, 12.45, kRunning},
        {"song switch while paused", [&] { select("b"); }, TransportPhase::stopped, 0.0},
        {"seek in the new song, then the screen plays",
         [&] { app->seekTo(0.5); app->play(); seconds(0.5); }, TransportPhase::playing, 10.45, kRunning, 10.0},
        {"song switch while playing", [&] { select("a"); }, TransportPhase::stopped, 0.0},
        {"remote song change to a trimmed song", [&] { ASSERT_TRUE(engine.loadRemoteSong(song("c"))); },
         TransportPhase::stopped, 2.5},
        {"nothing loaded", [&] { app->seekTo(0.5); app->unloadSong(); }, TransportPhase::stopped, 0.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::int64_t from = frame();
        step.act();
        const TransportPosition& at = engine.position();
        EXPECT_EQ(engine.phase(), step.phase);
        EXPECT_NEAR(at.seconds, step.time, step.within);
        // Shown as the engine has it, read from the last change signals.
        EXPECT_EQ(shown.playing, step.phase != TransportPhase::stopped);
        EXPECT_EQ(shown.paused, step.phase == TransportPhase::paused);
        EXPECT_EQ(shown.time, at.seconds);
        EXPECT_EQ(shown.bar, at.bar);
        EXPECT_EQ(shown.beat, at.beat);
        // Bar and beat at the current song's tempo and metre; progress over its length.
        const auto& song = app->selectedSong();
        if (song) {
            const TransportPosition counted = positionAtSeconds(at.seconds, song->bpm, song->timeSignature.beats);
            EXPECT_EQ(shown.bar, counted.bar);
            EXPECT_EQ(shown.beat, counted.beat);
        }
        EXPECT_DOUBLE_EQ(shown.progress, song ? at.seconds / song->duration : 0.0);
        if (step.sounds) { // the stems' first sounding frame is the place the start began
            std::int64_t first = from + rise(); // past what a stop just asked still falls
            while (first < frame() && run->rec.at(first) == 0.0f) ++first;
            ASSERT_LT(first, frame());
            EXPECT_EQ(heard(first + rise()), wrapped(std::llround(*step.sounds * kRate) + rise()));
        }
    }
}

struct CountInCase {
    std::int64_t beats;
    double bpm;
    std::vector<QString> shown;
};

TEST_F(Playback, CountInShowsBarAndBeatThenGo) {
    const CountInCase cases[] = {
        {4, 120, {"1.1", "1.2", "1.3", "1.4", "2.1", "2.2", "2.3", "2.4", "GO!", ""}},
        {3, 90, {"1.1", "1.2", "1.3", "2.1", "2.2", "2.3", "GO!", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beats);
        app.reset();
        startWith({"ci", c.bpm, c.beats, 10});
        app->setCountInBars(2);
        app->setCountInAudioEnabled(false);
        app->setClickEnabled(true);
        app->engine().setClickVolume(0.8f);
        CountInWatch countIn(*app);
        const double start = clock.nowSeconds();
        const std::int64_t from = frame();
        app->play();
        ASSERT_TRUE(until([&] { return countIn.text() == "GO!"; }, 10));
        // Two bars at the song's tempo, reported just ahead of the downbeat,
        // and silent; the click keeps its volume.
        EXPECT_NEAR(clock.nowSeconds() - start, 2.0 * c.beats * 60.0 / c.bpm, 0.07);
        EXPECT_EQ(run->rec.peak(from, frame() - from), 0.0f);
        EXPECT_EQ(app->engine().clickVolume(), 0.8f);
        EXPECT_EQ(app->playbackTime(), 0.0); // the stems wait for the downbeat
        const double go = clock.nowSeconds();
        ASSERT_TRUE(until([&] { return !countIn.showing(); }, 2));
        EXPECT_NEAR(clock.nowSeconds() - go, 0.4, 0.01);
        EXPECT_EQ(countIn.shown, c.shown);
        EXPECT_EQ(countIn.model.beat(), c.beats);
        EXPECT_EQ(countIn.model.beatsPerBar(), c.beats);
        seconds(0.2);
        EXPECT_GT(app->playbackTime(), 0.0);
    }
}

TEST_F(Playback, GoAndTheTrimSeekFollowTheClicksCountIn) {
    startWith({"slow", 120, 4, 10});
    app->nudgeClickBpm(-60); // the click counts in at 60 BPM: 8 s for two bars
    app->setCountInBars(2);
    app->setActiveTrimSettings(TrimSettings{1.0, 9.0});
    CountInWatch countIn(*app);
    const double start = clock.nowSeconds();
    app->play();
    ASSERT_TRUE(until([&] { return countIn.text() == "GO!"; }, 12));
    EXPECT_DOUBLE_EQ(countIn.model.bpm(), 60.0);
    EXPECT_NEAR(clock.nowSeconds() - start, 8.0, 0.07);
    const std::int64_t from = frame();
    seconds(0.3);
    // The stems start at the trim start, on the count-in's downbeat.
    std::int64_t first = from;
    while (first < frame() && run->rec.at(first) == 0.0f) ++first;
    EXPECT_EQ(heard(first), 44100);
    EXPECT_NEAR(static_cast<double>(first - from) / kRate, 0.05, 0.015);
}

TEST_F(Playback, StopOrPlayDuringASilentCountInKeepsTheClicksVolume) {
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst);
        app.reset();
        startWith({"ci", 120, 4, 10});
        app->setCountInBars(1);
        app->setCountInAudioEnabled(false);
        app->setClickEnabled(true);
        app->engine().setClickVolume(0.8f);
        CountInWatch countIn(*app);
        const std::int64_t from = frame();
        app->play();
        seconds(1.1);
        EXPECT_TRUE(countIn.showing());
        if (stopFirst) {
            app->stop();
            EXPECT_FALSE(countIn.showing());
            EXPECT_EQ(countIn.text(), "");
            seconds(2);
            EXPECT_FALSE(countIn.showing());
            EXPECT_EQ(run->rec.peak(from, frame() - from), 0.0f);
        } else {
            app->play(); // again, while counting in: a fresh count-in, silent too
            const std::int64_t again = frame();
            ASSERT_TRUE(until([&] { return app->playbackTime() > 0; }, 5));
            EXPECT_EQ(run->rec.peak(from, again + 4 * 22050 - from), 0.0f);
        }
        EXPECT_EQ(app->engine().clickVolume(), 0.8f);
    }
}

TEST_F(Playback, PauseDuringTheCountInStartsAFreshOneOnResume) {
    startWith({"ci", 120, 4, 10});
    app->setCountInBars(1);
    CountInWatch countIn(*app);
    app->play();
    seconds(0.8);
    EXPECT_EQ(countIn.text(), "1.2");
    app->pause();
    EXPECT_FALSE(countIn.showing());
    seconds(3.0); // the dropped count-in never starts the stems
    EXPECT_EQ(app->engine().state(), TransportState::paused);
    EXPECT_EQ(run->rec.peak(frame() - 44100, 44100), 0.0f);

    const std::int64_t resumed = frame();
    app->resume();
    EXPECT_FALSE(app->isPaused());
    seconds(0.1);
    EXPECT_EQ(countIn.text(), "1.1");
    ASSERT_TRUE(until([&] { return app->playbackTime() > 0; }, 5));
    std::int64_t first = resumed;
    while (run->rec.at(first) == 0.0f) ++first;
    EXPECT_EQ(first - resumed, 4 * 22050); // a whole bar at 120 BPM after the resume
    EXPECT_EQ(heard(first), 0);
}

TEST_F(Playback, ResumeContinuesWhereThePauseWasOrWhereTheUserSought) {
    startWith({"long", 120, 4, 12});
    app->play();
    seconds(2.0);
    app->pause();
    EXPECT_TRUE(app->isPlaying() && app->isPaused());
    seconds(0.5);

    // No seek while paused: the stems go on from their own position, no jump back.
    const double pausedAt = app->engine().pauseTimeSeconds();
    const std::int64_t resumed = frame();
    app->resume();
    seconds(0.5);
    std::int64_t first = resumed;
    while (run->rec.at(first) == 0.0f) ++first;
    EXPECT_EQ(heard(first + rise()), wrapped(std::llround(pausedAt * kRate) + rise()));
    for (std::int64_t f = first + rise() + 1; f < frame(); ++f) ASSERT_EQ(heard(f), wrapped(heard(f - 1) + 1)) << f;

    // A seek while paused moves the transport at once: the resume's very
    // first frame is the spot sought, with no run of the old one before it.
    app->pause();
    app->seekTo(0.5);
    EXPECT_EQ(app->playbackTime(), 6.0);
    EXPECT_EQ(app->playbackProgress(), 0.5);
    EXPECT_EQ(app->currentBar(), 3);
    EXPECT_EQ(app->engine().pauseTimeSeconds(), 6.0);
    seconds(0.2);
    const std::int64_t again = frame();
    app->resume();
    seconds(0.3);
    std::int64_t restart = again;
    while (run->rec.at(restart) == 0.0f) ++restart;
    EXPECT_EQ(heard(restart + rise()), wrapped(std::llround(6.0 * kRate) + rise()));
    for (std::int64_t f = restart + rise() + 1; f < frame(); ++f) ASSERT_EQ(heard(f), wrapped(heard(f - 1) + 1)) << f;
}

TEST_F(Playback, TheMasterMeterShowsTheMixLevel) {
    struct Case {
        float amplitude;
        float level;
    };
    // One stem at the default fader 0.8: a 0.5 sine peaks at 0.4, -8 dBFS.
    const Case cases[] = {{0.5f, meter::publishedLevel(0.4f)}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amplitude);
        app.reset();
        writeSong({"tone", 120, 4, 3, {"keys"}});
        ASSERT_TRUE(writeSineFile(file("tone", "stems/keys.wav"), 441, 3, kRate, c.amplitude, 2,
                                  audio::SampleFormat::Float32));
        start();
        select("tone");
        app->setCountInBars(0);
        app->play();
        seconds(1.0);
        EXPECT_NEAR(app->outputLevel(), c.level, 1e-3);
        EXPECT_EQ(app->engine().audioEngine().outputLevel(), app->outputLevel());
        // Paused, the output is silent and so is the meter; it comes back on resume.
        app->pause();
        EXPECT_EQ(app->outputLevel(), 0.0f);
        seconds(0.3);
        EXPECT_EQ(app->outputLevel(), 0.0f);
        app->resume();
        seconds(1.0);
        EXPECT_NEAR(app->outputLevel(), c.level, 1e-3);
        app->stop();
        EXPECT_EQ(app->outputLevel(), 0.0f);
    }
}
