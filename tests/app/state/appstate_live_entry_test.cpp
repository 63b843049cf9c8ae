// What live mode asks of the application state: the end of a song reported
// by the position loop, a load that can leave the saved mix out and says
// whether it worked, unloading, and an entry's click tempo beside the song's
// saved one.
#include "tests/app/state/AppStateRig.h"

using namespace vellor;
using namespace vellor::test;

class LiveEntry : public AppStateRig {};

TEST_F(LiveEntry, ThePositionLoopReportsTheEndOfASongButNotAStopFromOutside) {
    writeSong({"a", 120, 4, 3});
    writeSong({"t", 120, 4, 3});
    // The song runs 3 s but its trim ends at 1.0 s, so an end reported for it near 1 s can only
    // come from the trim.
    ASSERT_TRUE((TrimSettings{0.0, 1.0}).save(folder("t")).ok());
    start();
    int ended = 0;
    QObject::connect(app.get(), &AppState::playbackEnded, [&] { ++ended; });
    app->setCountInBars(0);

    select("a");
    app->play();
    seconds(1.0);
    app->stop();
    EXPECT_EQ(ended, 0);

    app->play();
    ASSERT_TRUE(until([&] { return !app->isPlaying(); }, 5));
    EXPECT_EQ(ended, 1);
    // At least 3.8 s must have been rendered by now: the 1.0 s played before the stop plus the
    // whole 3 s song, less 0.1 s of slack for each. An end reported too early would fall short.
    EXPECT_GE(app->engine().audioEngine().graph().renderedFrames(), std::llround((1.0 + 3.0 - 0.1 - 0.1) * kRate));

    select("t"); // ends at its trim end
    app->play();
    const auto from = app->engine().audioEngine().graph().renderedFrames();
    ASSERT_TRUE(until([&] { return !app->isPlaying(); }, 5));
    EXPECT_EQ(ended, 2);
    // Counted from the start of this play alone. Running on to the song's own end would take about
    // 3 s of frames, twice this limit.
    EXPECT_LT(app->engine().audioEngine().graph().renderedFrames() - from, std::llround(1.5 * kRate));
}

TEST_F(LiveEntry, ALoadBringsTheSavedMixAndChainsAndReportsFailure) {
    writeSong({"a"});
    MixerSnapshot mix;
    mix.stemVolumes = {{"bass", 0.3f}};
    mix.countInBars = 4;
    ASSERT_TRUE(songfiles::saveMix(folder("a"), mix).ok());
    ASSERT_TRUE(songfiles::saveEffects(folder("a"), {{"bass", lowsBy(6)}}).ok());
    // The package is first written whole, then its song.json is replaced by one naming a MIDI file
    // of junk bytes. The library can still list the song, and only loading it fails.
    Song bad = writeSong({"bad"});
    bad.instruments["keys"] = InstrumentConfig{"keys", "midi/keys.mid", std::nullopt, std::nullopt};
    writeFile(file("bad", "midi/keys.mid"), "not a midi file");
    writeFile(file("bad", "song.json"), json::toBytes(json::pretty(bad.toJson())));
    start();
    // Differs from the mix's 4, so the count-in checked below can only have come from the saved
    // file.
    app->setCountInBars(1);

    EXPECT_TRUE(app->selectSong(song("a")));
    EXPECT_FLOAT_EQ(lowShelfGain(*app, "bass"), 6.0f);
    EXPECT_FLOAT_EQ(app->engine().audioEngine().getVolume(QStringLiteral("bass_stem")), 0.3f); // "mix.json"'s
    EXPECT_EQ(app->countInBars(), 4);
    seconds(0.5);
    EXPECT_FLOAT_EQ(lowShelfGain(*app, "bass"), 6.0f); // again after the settle step

    EXPECT_FALSE(app->selectSong(song("bad")));
    EXPECT_NE(app->engineError(), "");
}

TEST_F(LiveEntry, UnloadingLeavesNothingToPlay) {
    writeSong({"a"});
    ASSERT_TRUE((TrimSettings{0.5, 2.0}).save(folder("a")).ok());
    writeFile(file("a", "beat_sync.json"), R"({"beatOffset": 0.02, "clickBpm": 118})");
    start();
    select("a");
    app->play();
    seconds(0.5);
    // The text handed over is what engineError then shows.
    app->unloadSong(QStringLiteral("Song not in library: A"));
    EXPECT_FALSE(app->isPlaying());
    EXPECT_FALSE(app->selectedSong());
    EXPECT_FALSE(app->isDummyMode());
    EXPECT_FALSE(app->activeTrimSettings());
    EXPECT_EQ(app->activeBeatOffset(), 0.0);
    EXPECT_FALSE(app->activeClickBpm());
    EXPECT_EQ(app->engineError(), "Song not in library: A");
    // Nor does the engine keep the song for a controller to start.
    EXPECT_FALSE(app->engine().songManager().currentSong());
    EXPECT_FALSE(app->engine().audioEngine().stemPlayer(QStringLiteral("bass_stem")));
    // Both ways in are tried: the app's own toggle, and the engine directly, which does not pass
    // through the app's check for a selected song.
    app->togglePlayback();
    EXPECT_FALSE(app->isPlaying());
    app->engine().play();
    EXPECT_EQ(app->engine().phase(), TransportPhase::stopped);
}

TEST_F(LiveEntry, AnEntryTempoIsClearedByTheNextLoadAndLeavingLiveMode) {
    writeSong({"a", 98});
    writeFile(file("a", "beat_sync.json"), R"({"beatOffset": 0, "clickBpm": 97})");
    start();
    // Each of these must drop the entry's tempo by itself, so the loop sets it anew before every
    // one.
    const std::function<void()> clearers[] = {
        [&] { select("a"); },
        [&] { app->loadDummyEntry(SetlistEntry::dummy("x", "", 90, TimeSignature::common, true, {}, {}, "")); },
        [&] { app->exitLiveMode(); },
    };
    for (const auto& clear : clearers) {
        // Three tempos are told apart: the song's 98, the saved click's 97 and the entry's 100.
        // The reload also brings the song back after a round that ended on a click-only entry.
        select("a");
        app->setEntryClickBpm(100);
        EXPECT_EQ(app->activeClickBpm(), 100.0);
        EXPECT_DOUBLE_EQ(app->engine().clickBpm(), 100.0);
        app->setEntryClickBpm(std::numeric_limits<double>::infinity()); // not a tempo: none
        EXPECT_EQ(app->activeClickBpm(), 97.0);
        app->setEntryClickBpm(100);
        clear();
        EXPECT_FALSE(app->entryClickBpm());
        // Only the entry's 100 is ruled out, because what remains depends on the clearer: a song
        // has its saved 97, a click-only entry does not.
        EXPECT_NE(app->activeClickBpm(), std::optional<double>(100.0));
    }
}
