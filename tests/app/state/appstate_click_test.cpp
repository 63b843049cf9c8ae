/*
 * Checks that a change to the click's tempo, offset or on/off state, made through the application
 * state or by a remote command, reaches the generator that sounds it and, for a song, its
 * beat_sync.json. Songs go to disk before start(), or are followed by refreshLibrary(), because
 * select() needs them in the library. Time moves by hand: clock.advance() makes a delayed save
 * due, while seconds() lets the engine render, so onsets can be compared frame by frame.
 */
#include "tests/app/state/AppStateRig.h"
#include "tests/app/state/CountInWatch.h"

#include "engine/Network/RemoteCommands.h"

#include <QSignalSpy>

using namespace vellor;
using namespace vellor::test;

class Click : public AppStateRig {
protected:
    // Parses the file anew on each call, so a test sees what is on disk now and not what the state
    // remembers.
    json::Json beatSync(const std::string& id) { return json::parse(readFile(file(id, "beat_sync.json"))); }
    ClickTrackGenerator& click() { return app->engine().clickTrack(); }
};

TEST_F(Click, TempoNudgesAreClampedSavedAndLogged) {
    writeSong({"alpha", 120, 3});
    start();
    select("alpha");
    struct Case {
        std::optional<double> from;
        double delta, to;
    };
    // With no override the nudge starts from the song's own 120, giving 125. The others meet the
    // limits of 20 and 400: 398 + 5 = 403 is held at 400, 22 - 5 = 17 at 20, and 100 - 1000 at 20.
    const Case cases[] = {{std::nullopt, 5, 125}, {398, 5, 400}, {22, -5, 20}, {100, -1000, 20}};
    for (const auto& c : cases) {
        app->setActiveClickBpm(c.from);
        app->nudgeClickBpm(c.delta);
        EXPECT_EQ(app->activeClickBpm(), c.to);
        EXPECT_EQ(click().bpm(), c.to);
        // The metre comes from the song and must survive a change of tempo.
        EXPECT_EQ(click().beatsPerBar(), 3);
        EXPECT_EQ(beatSync("alpha")["clickBpm"], c.to);
    }
    EXPECT_TRUE(logs.hasLine("[AppState] 🎵 Click BPM: 125.0 (song: 120.0, Δ+5.0)"));
    // The logged Δ is the distance from the song's tempo, not the nudge asked for: 20 - 120 =
    // -100, though the nudge was -1000.
    EXPECT_TRUE(logs.hasLine("[AppState] 🎵 Click BPM: 20.0 (song: 120.0, Δ-100.0)"));

    app->resetClickBpm();
    EXPECT_EQ(app->activeClickBpm(), std::nullopt);
    EXPECT_EQ(click().bpm(), 120.0);
    // Resetting removes the clickBpm key instead of storing 120, so the file says nothing about
    // tempo and the song's own applies.
    EXPECT_EQ(readFile(file("alpha", "beat_sync.json")), R"({"beatOffset":0.0})");
    EXPECT_TRUE(logs.hasLine("[AppState] 🎵 Click BPM reset to song default"));

    // A tempo that is no tempo counts as no override.
    app->setProperty("activeClickBpm", 0.0);
    EXPECT_TRUE(app->property("activeClickBpm").isNull());
}

TEST_F(Click, BeatOffsetNudgesMoveTheClickAndAreKept) {
    writeSong({"alpha"});
    start();
    select("alpha");
    app->nudgeBeatOffset(0.01);
    app->nudgeBeatOffset(0.01);
    // Nudges add up, 0.01 + 0.01 s, whereas setBeatOffset() below replaces the value outright.
    EXPECT_DOUBLE_EQ(app->activeBeatOffset(), 0.02);
    EXPECT_DOUBLE_EQ(click().beatOffset(), 0.02);
    EXPECT_DOUBLE_EQ(beatSync("alpha")["beatOffset"].get<double>(), 0.02);
    EXPECT_FALSE(beatSync("alpha").contains("clickBpm"));
    EXPECT_TRUE(logs.hasLine("[AppState] 🎯 Beat offset: +20.0ms"));

    app->setBeatOffset(-0.1);
    EXPECT_EQ(click().beatOffset(), -0.1);
    EXPECT_EQ(beatSync("alpha")["beatOffset"], -0.1);
    // Setting an offset directly is saved like a nudge but leaves out the nudge's log line.
    EXPECT_FALSE(logs.contains("Beat offset: -100.0ms"));

    // The next selection reads it back.
    writeSong({"beta"});
    // beta was written after start(), so the library has to be read again before it can be
    // selected.
    app->refreshLibrary();
    EXPECT_TRUE(logs.hasLine("[AppState] Refreshed library: 2 songs"));
    select("beta");
    EXPECT_EQ(app->activeBeatOffset(), 0.0);
    select("alpha");
    EXPECT_EQ(app->activeBeatOffset(), -0.1);
    EXPECT_TRUE(logs.hasLine("[AppState] 🎯 Beat sync loaded: offset -100.0ms, BPM default"));
}

// A controller's burst of offsets: each holds at once, and the song's beat
// sync is written once, with the last, a moment after the burst.
TEST_F(Click, AControllersBurstOfOffsetsWritesTheBeatSyncOnceWithTheLast) {
    writeSong({"alpha"});
    start();
    select("alpha");
    // Watching starts before the burst, so a write made too early would be counted as well.
    QSignalSpy written(&app->engine(), &VellorEngine::songFileWritten);
    double last = 0;
    for (int i = 1; i <= 2000; ++i) {
        // At 120 BPM a beat is half a second.
        handleRemoteCommand(app->engine(), ControlCommand::fromJson(json::parse(
                                               std::string_view(R"({"type":"click","action":"offset","value":)" +
                                                                std::to_string(i % 100) + "}"))));
        // The command's value is in beats and the generator's in seconds, hence the halving: the
        // 1999th command sends 99 beats, 49.5 s, and the 2000th sends 0, which is the value the
        // file must end with.
        last = (i % 100) / 2.0;
        ASSERT_DOUBLE_EQ(click().beatOffset(), last);
    }
    // The test clock has not moved during the burst, so the save's delay cannot have run out yet.
    EXPECT_EQ(written.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(file("alpha", "beat_sync.json")));

    clock.advance(VellorEngine::kRemoteSaveDelay);
    ASSERT_TRUE(waitFor([&] { return written.count() > 0; }));
    EXPECT_EQ(beatSync("alpha")["beatOffset"], last);
    // Gives a second write, had one been queued, the time and the event loop turn it would need to
    // show up in the count.
    clock.advanceSeconds(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(written.first().at(1).toString(), QString());
}

// A controller's offset whose package went, while the write waited, to
// another song (the song's own moved aside, the other's put at its name):
// the other song's package gets nothing, the write is held with its reason
// on the banner and in the log, and Retry writes it once the song's own
// package is back.
TEST_F(Click, AControllersOffsetIsNotWrittenIntoAPackageThatNowHoldsAnotherSong) {
    writeSong({"alpha"});
    writeSong({"beta"});
    start();
    select("alpha");
    QSignalSpy written(&app->engine(), &VellorEngine::songFileWritten);
    handleRemoteCommand(app->engine(),
                        ControlCommand::fromJson(json::parse(std::string_view(R"({"type":"click","action":"offset","value":3})"))));
    ASSERT_DOUBLE_EQ(click().beatOffset(), 1.5);

    const QString aside = folder("alpha") + QStringLiteral(".aside");
    // alpha has to leave its name before beta can take it; the way back further down runs in the
    // opposite order for the same reason.
    ASSERT_TRUE(QDir().rename(folder("alpha"), aside));
    ASSERT_TRUE(QDir().rename(folder("beta"), folder("alpha")));
    // Hidden and system entries are listed too, so a temporary file left behind in the package
    // would also show as a difference.
    const auto entries = [](const QString& path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    // Taken after the swap and before the save falls due, so it records beta's package as the
    // refused write finds it.
    const QStringList betaHeld = entries(folder("alpha"));
    const QByteArray betaRecord = readFile(file("alpha", "song.json"));

    clock.advance(VellorEngine::kRemoteSaveDelay);
    ASSERT_TRUE(waitFor([&] { return written.count() > 0; }));
    // The signal's second argument carries the reason a write failed.
    EXPECT_EQ(written.first().at(1).toString(), SongManager::kFolderHoldsAnother);
    EXPECT_EQ(entries(folder("alpha")), betaHeld);
    EXPECT_EQ(readFile(file("alpha", "song.json")), betaRecord);
    EXPECT_EQ(app->saveProblem(), "The click sync of \"Song alpha\" was not saved: The song's folder now holds another song.");
    EXPECT_TRUE(app->saveProblemRetryable());
    EXPECT_TRUE(logs.hasLine("[VellorEngine] ❌ Failed to save beat sync: The song's folder now holds another song"));
    EXPECT_TRUE(logs.hasLine("[SongManager] ⚠️ Nothing written into alpha.vellor: it now holds the song 'beta'"));

    ASSERT_TRUE(QDir().rename(folder("alpha"), folder("beta")));
    ASSERT_TRUE(QDir().rename(aside, folder("alpha")));
    EXPECT_TRUE(app->retryFailedSaves());
    // Read straight after the retry without waiting, so retryFailedSaves() must have finished the
    // write by the time it returns.
    EXPECT_EQ(beatSync("alpha")["beatOffset"], 1.5);
    EXPECT_EQ(entries(folder("beta")), betaHeld);
    EXPECT_EQ(app->saveProblem(), QString());
}

// alpha is selected first so that there is a song package into which a nudge of the entry could
// wrongly be written.
TEST_F(Click, AClickOnlyEntryNudgesFromItsOwnTempoAndMetreAndWritesNothing) {
    writeSong({"alpha"});
    start();
    select("alpha");
    SetlistEntry waltz = SetlistEntry::dummy("Waltz", "Us", 90, TimeSignature::waltz, true, std::nullopt, {}, "");
    app->loadDummyEntry(waltz);
    app->nudgeClickBpm(1);
    EXPECT_EQ(app->activeClickBpm(), 91.0);
    EXPECT_EQ(click().bpm(), 91.0);
    EXPECT_EQ(click().beatsPerBar(), 3);
    EXPECT_TRUE(logs.hasLine("[AppState] 🎵 Click BPM: 91.0 (song: 90.0, Δ+1.0)"));
    app->nudgeBeatOffset(0.05);
    app->resetClickBpm();
    // The reset goes back to the entry's own 90, not to the tempo of the song selected before it.
    EXPECT_EQ(click().bpm(), 90.0);
    EXPECT_FALSE(QFile::exists(file("alpha", "beat_sync.json")));
}

TEST_F(Click, ToggleWhilePausedWaitsForTheResume) {
    writeSong({"alpha", 120, 4, 10});
    start();
    select("alpha");
    app->setCountInBars(0);
    app->play();
    seconds(0.5);
    app->pause();
    app->toggleClick();
    // Enabled and clicking are separate states: the toggle sets the first at once, but ticks need
    // a running transport, so the second follows only on resume.
    EXPECT_TRUE(app->clickEnabled() && click().isEnabled());
    EXPECT_FALSE(click().isClicking());
    app->resume();
    EXPECT_TRUE(click().isClicking());
    app->toggleClick();
    EXPECT_FALSE(app->clickEnabled() || click().isClicking());
    app->setProperty("clickEnabled", true); // the click strip, while playing
    EXPECT_TRUE(click().isClicking());
}

TEST_F(Click, AClickOnlyEntryCountsInAndClicksWithoutAnySongLoaded) {
    start();
    SetlistEntry e = SetlistEntry::dummy("Click", "Us", 120, TimeSignature::common, true, std::nullopt, {}, "");
    e.countInBars = 1;
    app->loadDummyEntry(e);
    ASSERT_TRUE(click().isEnabled());
    // The frame at which play() is called; the expected onsets below are counted from it.
    const std::int64_t f0 = app->engine().audioEngine().graph().renderedFrames();
    // Has to exist before play(), or the first text, 1.1, would be missed.
    CountInWatch countIn(*app);
    app->play();
    seconds(4.7);
    EXPECT_EQ(countIn.shown, (std::vector<QString>{"1.1", "1.2", "1.3", "1.4", "GO!", ""}));
    // Four count-in beats, then the click from the downbeat on, every half second.
    std::vector<std::int64_t> beats;
    // 22050 frames are half a second, one beat at 120 BPM. In 4.7 s beats 0 to 9 fall, the last at
    // 4.5 s: four of the count-in and six of the click.
    for (int n = 0; n < 10; ++n) beats.push_back(f0 + n * 22050);
    EXPECT_EQ(soundStarts(run->rec, f0, 200, 1e-4f), beats);
    EXPECT_LT(tickError(run->rec, f0, ClickTrackGenerator::kCountInFreq, ClickTrackGenerator::kTickPeak), 1e-4f);
    EXPECT_LT(tickError(run->rec, f0 + 4 * 22050, ClickTrackGenerator::kDownbeatFreq, ClickTrackGenerator::kTickPeak), 1e-4f);
    // Bars count from the downbeat too: 2.7 s in is bar 1, beat 1.
    EXPECT_NEAR(app->playbackTime(), 2.7, 0.06);
    // Bars and beats are numbered from zero: 2.7 s is 5.4 beats, so beat 5 is under way, which in
    // four-four is bar 1, beat 1.
    EXPECT_EQ(app->currentBar(), 1);
    EXPECT_EQ(app->currentBeat(), 1);
    EXPECT_EQ(app->playbackProgress(), 0.0);
    app->seekTo(0.5); // a click-only entry cannot seek
    EXPECT_NEAR(app->playbackTime(), 2.7, 0.06);

    // A song afterwards: the click follows its stems again.
    app->stop();
    writeSong({"alpha"});
    app->refreshLibrary();
    select("alpha");
    app->setCountInBars(0);
    app->play();
    EXPECT_EQ(click().timeSource(), ClickTimeSource::transport());
}
