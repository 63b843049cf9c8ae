#include "tests/app/state/AppStateRig.h"

using namespace vellor;
using namespace vellor::test;


class Effects : public AppStateRig {
protected:
    float lowShelf(const char* channel) { return lowShelfGain(*app, channel); }
    std::optional<EffectsChainMap> saved(const std::string& id) { return songfiles::loadEffects(folder(id)); }
};

TEST_F(Effects, EditsReachTheProcessorAndTheFileOnceAfterThePause) {
    writeSong({"alpha"});
    start();
    app->setEffectsChain(lowsBy(2), "bass"); // no song: nothing is written
    clock.advanceSeconds(0.2);
    EXPECT_TRUE(logs.hasLine("[AppState] 🎛️ setEffectsChain for bass — EQ enabled: true"));
    EXPECT_FALSE(logs.contains("Saved effects chains"));

    select("alpha");
    clock.advanceSeconds(0.3); // past the selection's settle step
    for (int i = 1; i <= 10; ++i) {
        app->setEffectsChain(lowsBy(i), "bass");
        EXPECT_EQ(app->effectsChain("bass"), lowsBy(i)); // the panel reads its edit back at once
        clock.advanceSeconds(0.05);
    }
    EXPECT_EQ(lowShelf("bass"), 0.0f);
    EXPECT_FALSE(saved("alpha"));
    clock.advanceSeconds(0.05);
    EXPECT_EQ(lowShelf("bass"), 10.0f);
    EXPECT_EQ(saved("alpha"), (EffectsChainMap{{"bass", lowsBy(10)}}));
    EXPECT_EQ(logs.count("[AppState] 🎛️ Saved effects chains for: Song alpha"), 1);

    // Two channels have timers of their own.
    app->setEffectsChain(lowsBy(-4), "drums");
    clock.advanceSeconds(0.02);
    app->setEffectsChain(lowsBy(3), "bass");
    clock.advanceSeconds(0.09);
    EXPECT_EQ(lowShelf("drums"), -4.0f);
    EXPECT_EQ(lowShelf("bass"), 10.0f);
    clock.advanceSeconds(0.02);
    EXPECT_EQ(lowShelf("bass"), 3.0f);
    EXPECT_EQ(saved("alpha"), (EffectsChainMap{{"bass", lowsBy(3)}, {"drums", lowsBy(-4)}}));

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
    ASSERT_TRUE(until([&] { return logs.contains("Applied neutral defaults after restart"); }, 1));
    seconds(0.1);
    EXPECT_TRUE(logs.contains("Engine restarted with updated node graph"));
    EXPECT_EQ(lowShelf("bass"), 6.0f);
    EXPECT_EQ(lowShelf("master"), 0.0f);
    EXPECT_TRUE(logs.contains("[VellorAudioEngine] ▶️ Resumed playback at "));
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
}

TEST_F(Effects, TheSavedMasterChainIsHeardFromTheLoadOn) {
    // Two songs alike but for a master chain that takes the lows (where the
    // slow ramps of the stems lie) down by 20 dB.
    writeSong({"plain", 120, 4, 10});
    writeSong({"mastered", 120, 4, 10});
    ASSERT_TRUE(songfiles::saveEffects(folder("mastered"), {{"master", lowsBy(-20)}}).ok());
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
    EXPECT_EQ(lowShelf("master"), -20.0f);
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
