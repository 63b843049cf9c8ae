#include "tests/app/state/AppStateRig.h"

using namespace vellor;
using namespace vellor::test;


class Effects : public AppStateRig {
protected:
    float lowShelf(const char* channel) { return lowShelfGain(*app, channel); }
    std::optional<EffectsChainMap> saved(const std::string& id) { return songfiles::loadEffects(folder(id)).valueOr(std::nullopt); }

    // A song of one stem, "tone": a 1 kHz sine at 0.1.
    void writeToneSong(const std::string& id, double seconds = 6) {
        writeSong({id, 120, 4, seconds, {"tone"}});
        ASSERT_TRUE(writeSineFile(file(id, "stems/tone.wav"), 1000, seconds, kRate, 0.1f, 2, audio::SampleFormat::Float32));
    }
    // The render's level over [from, from + count), in dB of its peak.
    double levelDb(std::int64_t from, std::int64_t count) const {
        return 20.0 * std::log10(std::max(1e-9f, run->rec.peak(from, count)));
    }
    std::int64_t now() { return app->engine().audioEngine().graph().renderedFrames(); }
};

// A chain whose parametric EQ lifts (or cuts) 1 kHz by `gain` dB.
EffectsChain peakAt1k(double gain) {
    EffectsChain c;
    c.eq.isEnabled = true;
    c.eq.mode = EQMode::parametric;
    c.eq.band2 = ParamBand{1000, gain, 1, true};
    return c;
}

// A knob turned through the EQ while the song plays, faster than any pause
// a save waits for: every step is heard within the block after it (the
// level is on its way to the new gain by then), reaches its gain well
// before the next step, and the glide never clicks.
TEST_F(Effects, AnEQSweepIsHeardWhileTheKnobTurns) {
    writeToneSong("sweep");
    start();
    select("sweep");
    app->setCountInBars(0);
    app->openEffectsPanel("tone");
    app->setEffectsChain(peakAt1k(0), "tone");
    app->play();
    seconds(0.5);
    const double flat = levelDb(now() - 2048, 2048);
    ASSERT_GT(flat, -30.0);

    constexpr std::int64_t kBlock = OfflineRun::kBlock;
    constexpr std::int64_t kStep = 16 * kBlock; // 93 ms a step
    std::vector<double> gains;
    for (double g = -12; g <= 12; g += 3) gains.push_back(g);
    for (double g = 9; g >= -12; g -= 3) gains.push_back(g);
    const std::int64_t sweepFrom = now();
    double previous = 0;
    for (const double gain : gains) {
        SCOPED_TRACE(gain);
        const std::int64_t at = now();
        app->setEffectsChain(peakAt1k(gain), "tone");
        run->run(kStep);
        // The end of the first block after the step: moved at least a
        // sixth of the way (in dB) toward the new gain.
        const double firstBlock = levelDb(at + kBlock - 64, 64) - flat;
        EXPECT_GE((firstBlock - previous) * (gain > previous ? 1 : -1), std::fabs(gain - previous) / 6.0)
            << "first block " << firstBlock << " dB";
        // The end of the step: at the new gain.
        EXPECT_NEAR(levelDb(at + kStep - 256, 256) - flat, gain, 0.25);
        previous = gain;
    }
    // No zipper: from sample to sample the output moves no faster than the
    // loudest sine it carries.
    const double loudest = std::pow(10.0, (flat + 12.0) / 20.0);
    const double slope = loudest * 2.0 * M_PI * 1000.0 / kRate;
    float steepest = 0;
    for (std::int64_t f = sweepFrom; f + 1 < now(); ++f)
        steepest = std::max(steepest, std::fabs(run->rec.at(f + 1) - run->rec.at(f)));
    EXPECT_LT(steepest, 1.05 * slope);
    // Saved once, when the hand stopped.
    clock.advanceSeconds(0.2);
    EXPECT_EQ(saved("sweep"), (EffectsChainMap{{"tone", peakAt1k(-12)}}));
}

// A song's chains are set before the graph that plays it reaches the audio
// thread: a song loaded and started at once (as a controller's load and play
// do, with no turn of the main thread between) sounds its chains from its
// very first block.
TEST_F(Effects, ALoadedSongsChainsAreHeardFromItsFirstBlock) {
    writeToneSong("plain");
    writeToneSong("lifted");
    // +12 dB on the channel, -6 dB on the master: +6 dB heard.
    ASSERT_TRUE(songfiles::saveEffects(folder("lifted"), {{"tone", peakAt1k(12)}, {"master", peakAt1k(-6)}}).ok());
    start();
    app->setCountInBars(0);
    auto& engine = app->engine();
    auto firstBlockDb = [&](const std::string& id) {
        const std::int64_t from = now();
        EXPECT_TRUE(engine.loadSong(song(id)).ok());
        engine.play();
        seconds(0.3);
        std::int64_t onset = from;
        while (onset < now() && std::fabs(run->rec.at(onset)) < 1e-6f) ++onset;
        EXPECT_LT(onset, now());
        const double first = levelDb(onset, OfflineRun::kBlock);
        EXPECT_NEAR(first, levelDb(now() - 4096, 4096), 0.1) << "the first block sounds as the rest";
        engine.stopPlayback();
        seconds(0.1);
        return first;
    };
    const double plain = firstBlockDb("plain");
    const double lifted = firstBlockDb("lifted");
    EXPECT_NEAR(lifted - plain, 6.0, 0.2);
    EXPECT_EQ(engine.effectsChain("tone"), peakAt1k(12));
    EXPECT_NEAR(firstBlockDb("plain"), plain, 0.05); // the next song brings its own (none)
    EXPECT_EQ(engine.effectsChains(), EffectsChainMap{});
}

TEST_F(Effects, EditsAreHeardAtOnceAndSavedOnceAfterThePause) {
    writeSong({"alpha"});
    start();
    app->setEffectsChain(lowsBy(2), "bass"); // no song: nothing is written
    clock.advanceSeconds(0.2);
    EXPECT_TRUE(logs.hasLine("[AppState] 🎛️ setEffectsChain for bass — EQ enabled: true"));
    EXPECT_FALSE(logs.contains("Saved effects chains"));

    select("alpha");
    for (int i = 1; i <= 10; ++i) {
        app->setEffectsChain(lowsBy(i), "bass");
        EXPECT_EQ(app->effectsChain("bass"), lowsBy(i)); // the panel reads its edit back at once
        EXPECT_EQ(app->engine().effectsChain("bass"), lowsBy(i)); // one value: the engine's
        EXPECT_EQ(lowShelf("bass"), static_cast<float>(i));       // and the processor holds it at once
        clock.advanceSeconds(0.05);
    }
    EXPECT_FALSE(saved("alpha"));
    clock.advanceSeconds(0.05);
    EXPECT_EQ(saved("alpha"), (EffectsChainMap{{"bass", lowsBy(10)}}));
    EXPECT_EQ(logs.count("[AppState] 🎛️ Saved effects chains for: Song alpha"), 1);

    // Edits on two channels: one save after the last of them.
    app->setEffectsChain(lowsBy(-4), "drums");
    clock.advanceSeconds(0.02);
    app->setEffectsChain(lowsBy(3), "bass");
    clock.advanceSeconds(0.09);
    EXPECT_EQ(lowShelf("drums"), -4.0f);
    EXPECT_EQ(lowShelf("bass"), 3.0f);
    EXPECT_EQ(saved("alpha"), (EffectsChainMap{{"bass", lowsBy(10)}}));
    clock.advanceSeconds(0.02);
    EXPECT_EQ(saved("alpha"), (EffectsChainMap{{"bass", lowsBy(3)}, {"drums", lowsBy(-4)}}));
    EXPECT_EQ(logs.count("[AppState] 🎛️ Saved effects chains for: Song alpha"), 2);

    // From QML: the chain as its typed value; anything else (a map) is refused.
    app->setEffectsChainValue(app->effectsChainValue("drums"), "master");
    EXPECT_EQ(app->effectsChain("master"), lowsBy(-4));
    app->setEffectsChainValue(QVariantMap{{"eq", 3}}, "master");
    EXPECT_EQ(app->effectsChain("master"), lowsBy(-4));
    EXPECT_TRUE(logs.contains("[AppState] ❌ Not an effects chain for master"));
}

TEST_F(Effects, PendingEditsStayWithTheirSong) {
    writeSong({"alpha"});
    writeSong({"beta"});
    start();
    select("alpha");
    app->setEffectsChain(lowsBy(5), "bass");
    select("beta"); // before the edit's debounce ran out
    clock.advanceSeconds(1);
    EXPECT_EQ(saved("alpha"), (EffectsChainMap{{"bass", lowsBy(5)}}));
    EXPECT_FALSE(saved("beta"));
    EXPECT_EQ(lowShelf("bass"), 0.0f); // beta's own bass is untouched
    EXPECT_EQ(app->effectsChain("bass"), EffectsChain{});

    // The same when a click-only entry takes over.
    select("alpha");
    EXPECT_EQ(app->effectsChain("bass"), lowsBy(5));
    app->setEffectsChain(lowsBy(7), "bass");
    app->loadDummyEntry(SetlistEntry::dummy("Click", "Us", 100, TimeSignature::common, true, std::nullopt, {}, ""));
    clock.advanceSeconds(1);
    EXPECT_EQ(saved("alpha"), (EffectsChainMap{{"bass", lowsBy(7)}}));
}

TEST_F(Effects, AnEditStillWaitingIsWrittenWhenTheApplicationEnds) {
    writeSong({"alpha"});
    start();
    select("alpha");
    app->setEffectsChain(lowsBy(6), "bass");
    app.reset(); // Quit: the state goes before the debounce ran out
    EXPECT_EQ(saved("alpha"), (EffectsChainMap{{"bass", lowsBy(6)}}));
}

TEST_F(Effects, OpeningTheMasterPanelKeepsEveryChannelsEffects) {
    writeSong({"alpha", 120, 4, 10});
    ASSERT_TRUE(songfiles::saveEffects(folder("alpha"), {{"bass", lowsBy(6)}}).ok());
    start();
    select("alpha");
    EXPECT_TRUE(std::isnan(lowShelf("master"))); // no master chain saved: none in the graph yet

    // A channel that has its processor: only the panel opens.
    app->openEffectsPanel("bass");
    EXPECT_EQ(app->selectedEffectsChannel(), QStringLiteral("bass"));
    EXPECT_TRUE(logs.hasLine("[AppState] 🎛️ openEffectsPanel for bass"));
    clock.advanceSeconds(0.5);
    EXPECT_FALSE(logs.contains("Engine restarted"));

    app->setCountInBars(0);
    app->play();
    seconds(1.0);
    auto& audio = app->engine().audioEngine();
    const auto* sink = audio.offlineSink();
    const int starts = sink->starts();
    const auto& drums = audio.stemPlayer("drums_stem")->node();
    const std::int64_t opened = audio.graph().renderedFrames();
    const std::int64_t openedAt = drums->positionFrames();
    app->openEffectsPanel("master");
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] ✅ Master effects processor enabled"));
    EXPECT_EQ(lowShelf("master"), 0.0f);
    // Every channel keeps its sound all along: nothing goes back to neutral
    // after the graph changed, and nothing is applied again later.
    bool bassKept = true;
    run->run(std::llround(1.0 * kRate), [&] { bassKept = bassKept && lowShelf("bass") == 6.0f; });
    EXPECT_TRUE(bassKept);
    EXPECT_EQ(lowShelf("master"), 0.0f);
    EXPECT_TRUE(app->isPlaying());
    // The output ran on throughout: never stopped nor started again.
    EXPECT_EQ(audio.offlineSink(), sink);
    EXPECT_EQ(sink->starts(), starts);
    EXPECT_TRUE(audio.isRunning());
    EXPECT_FALSE(logs.contains("Engine stopped"));
    // The stems played on without a gap or a jump, frame for frame.
    EXPECT_EQ(drums->positionFrames() - openedAt, audio.graph().renderedFrames() - opened);
    EXPECT_EQ(audio.stemPlayer("bass_stem")->node()->positionFrames(), drums->positionFrames());
    EXPECT_NEAR(app->playbackTime(), static_cast<double>(drums->positionFrames()) / kRate, 0.06);

    // The master chain edited from here on sounds there at once.
    app->setEffectsChain(lowsBy(-3), "master");
    EXPECT_EQ(lowShelf("master"), -3.0f);
}

TEST_F(Effects, TheSavedMasterChainIsHeardFromTheLoadOn) {
    // Two songs alike but for a master chain that takes the lows (where the
    // slow ramps of the stems lie) down by 18 dB, all the equaliser has.
    writeSong({"plain", 120, 4, 10});
    writeSong({"mastered", 120, 4, 10});
    ASSERT_TRUE(songfiles::saveEffects(folder("mastered"), {{"master", lowsBy(-18)}}).ok());
    start();
    app->setCountInBars(0);
    auto levelOf = [&](const char* id) {
        select(id);
        app->play();
        seconds(1.2);
        // Mean level over the last 0.6 s, before the ramps wrap around.
        double sum = 0;
        for (std::int64_t f = run->rec.frames() - 26460; f < run->rec.frames(); ++f) sum += std::fabs(run->rec.at(f));
        const auto level = static_cast<float>(sum / 26460);
        app->stop();
        seconds(0.2);
        return level;
    };
    const float plain = levelOf("plain");
    const float mastered = levelOf("mastered");
    EXPECT_FALSE(logs.contains("No effects processor for channel: master"));
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] 🎛️ Applied effects chain for: master"));
    EXPECT_EQ(lowShelf("master"), -18.0f);
    ASSERT_GT(plain, 0.1f);
    EXPECT_LT(mastered, 0.3f * plain);
    // The next song without one plays without it.
    EXPECT_NEAR(levelOf("plain"), plain, 0.02f);
}

TEST_F(Effects, TheMixIsCapturedAndAppliedWithSolosFromTheMutes) {
    writeSong({"band", 120, 4, 4, {"bass", "drums", "keys"}});
    writeSong({"solo", 120, 4, 4, {"voice"}});
    start();
    select("band");
    auto& engine = app->engine();
    engine.setVolume("keys", 0.25f);
    engine.setMuted("bass", true);
    engine.setMuted("keys", true);
    engine.clickTrack().setVolume(0.4f);
    app->setCountInBars(3);
    const MixerSnapshot snap = app->captureMixerSnapshot();
    EXPECT_EQ(snap.stemVolumes, (std::map<QString, float>{{"bass", 0.8f}, {"drums", 0.8f}, {"keys", 0.25f}}));
    EXPECT_EQ(snap.stemSolos, (std::map<QString, bool>{{"bass", false}, {"drums", true}, {"keys", false}}));
    EXPECT_EQ(snap.stemMutes.at("keys"), true);
    EXPECT_EQ(snap.clickVolume, 0.4f);
    EXPECT_EQ(snap.countInBars, 3);
    EXPECT_EQ(app->captureMixerSnapshotValue().value<MixerSnapshotValue>().countInBars(), 3);

    // Applied to the same song later: the mutes make the solo.
    ASSERT_TRUE(songfiles::saveMix(folder("band"), snap).ok());
    select("solo");
    EXPECT_TRUE(app->captureMixerSnapshot().stemSolos == (std::map<QString, bool>{{"voice", false}}));
    select("band");
    EXPECT_EQ(engine.userMuted(), (QSet<QString>{"bass", "keys"}));
    EXPECT_EQ(engine.audioEngine().getVolume("keys_stem"), 0.25f);
    EXPECT_EQ(app->captureMixerSnapshot(), snap);

    // Without a song the maps are empty.
    app->loadDummyEntry(SetlistEntry::dummy("Click", "Us", 100, TimeSignature::common, true, std::nullopt, {}, ""));
    const MixerSnapshot none = app->captureMixerSnapshot();
    EXPECT_TRUE(none.stemVolumes.empty() && none.stemMutes.empty() && none.stemSolos.empty());
}
