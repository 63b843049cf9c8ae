/*
 * Checks what becoming the current item does to the engine, the files on disk and the connected
 * phones. Selecting a song reads its mix, effects, trim and beat sync from its folder, sets the
 * engine from them and sends the phones the new song; a click-only entry mutes the stems and
 * drives the click instead. State of the item before must not leak into the next, which is why
 * most tests load a second one and look again. Files have to be written before the load that reads
 * them, and delayed work runs only when the test moves the clock on.
 */
#include "tests/app/state/AppStateRig.h"

using namespace vellor;
using namespace vellor::test;


class Selection : public AppStateRig {};

TEST_F(Selection, SelectingASongRestoresItsMixEffectsTrimAndBeatSyncAndTellsThePhones) {
    writeSong({"alpha"});
    writeSong({"beta"});
    MixerSnapshot mix;
    // The mutes, click, count-in length and count-in sound here differ from what the app starts
    // with, so each check below shows that the file was read and not that a default was left
    // alone.
    mix.stemVolumes = {{"bass", 0.5f}, {"drums", 0.9f}};
    mix.stemMutes = {{"drums", true}, {"bass", false}};
    mix.masterVolume = 0.7f;
    mix.clickEnabled = true;
    mix.clickVolume = 0.6f;
    mix.countInBars = 1;
    mix.countInAudioEnabled = false;
    ASSERT_TRUE(songfiles::saveMix(folder("alpha"), mix).ok());
    ASSERT_TRUE(songfiles::saveEffects(folder("alpha"), {{"bass", lowsBy(6)}}).ok());
    ASSERT_TRUE((TrimSettings{12.5, 200}).save(folder("alpha")).ok());
    writeFile(file("alpha", "beat_sync.json"), R"({"beatOffset": -0.0125})");
    writeFile(file("alpha", "lyrics.txt"), "First line\nSecond line");
    // Only effects, no mix: the chains still come back.
    ASSERT_TRUE(songfiles::saveEffects(folder("beta"), {{"drums", lowsBy(-3)}}).ok());

    start();
    app->startCompanionServer();
    auto p = phone();
    ASSERT_TRUE(p->waitForMessages(1)); // that no set is live
    // Dropping the greeting makes received[0] the first message that the selection itself causes;
    // the counts waited for below start from here.
    p->received.clear();
    select("alpha");

    auto& engine = app->engine();
    EXPECT_EQ(engine.audioEngine().getVolume("bass_stem"), 0.5f);
    EXPECT_EQ(engine.userMuted(), QSet<QString>{"drums"});
    EXPECT_EQ(engine.audioEngine().masterVolume(), 0.7f);
    EXPECT_TRUE(engine.clickTrack().isEnabled() && app->clickEnabled());
    EXPECT_EQ(engine.clickTrack().volume(), 0.6f);
    EXPECT_EQ(app->countInBars(), 1);
    EXPECT_FALSE(app->countInAudioEnabled());
    EXPECT_EQ(app->effectsChain("bass"), lowsBy(6));
    EXPECT_EQ(lowShelfGain(*app, "bass"), 6.0f);
    EXPECT_EQ(app->activeTrimSettings(), (TrimSettings{12.5, 200}));
    EXPECT_DOUBLE_EQ(app->activeBeatOffset(), -0.0125);
    EXPECT_DOUBLE_EQ(engine.clickTrack().beatOffset(), -0.0125);
    // The beat sync file holds an offset but no clickBpm, so there is no saved click tempo, and
    // the log line says "BPM default".
    EXPECT_EQ(app->activeClickBpm(), std::nullopt);
    EXPECT_EQ(app->lastLoadedInstrumentNames(), (std::vector<std::string>{"bass", "drums"}));

    const char* inOrder[] = {
        "[AppState] ✅ Loaded: Song alpha",
        "[AppState] 🎛️ Applied saved effects chains for: Song alpha",
        "[AppState] 🎚️ Applied saved mix for: Song alpha",
        "[AppState] ✂️ Trim loaded: 12.5s → 200.0s",
        "[AppState] 🎯 Beat sync loaded: offset -12.5ms, BPM default",
    };
    int at = 0;
    // Each search begins where the line before was found, so a line logged too early is not found
    // and gives -1.
    for (const char* line : inOrder) {
        at = logs.indexOf(line, at);
        EXPECT_GE(at, 0) << line;
    }

    ASSERT_TRUE(p->waitForMessages(2));
    EXPECT_EQ(p->received[0]["type"], "song_change");
    EXPECT_EQ(p->received[0]["lyrics"], "First line\nSecond line");
    EXPECT_EQ(p->received[0]["notes"], ""); // no setlist entry, no leader's notes
    EXPECT_EQ(p->received[0]["index"], 0);
    // Then where it stands: stopped at its trim start.
    EXPECT_EQ(p->received[1]["type"], "progress");
    EXPECT_EQ(p->received[1]["elapsed"], 12.5);
    EXPECT_EQ(p->received[1]["playing"], false);

    // The chains came with the load, once: nothing is applied again later.
    const int applied = logs.count("[VellorAudioEngine] 🎛️ Applied effects chain for: bass");
    EXPECT_EQ(applied, 1);
    // Gives a delayed second application the time to show up in the count.
    clock.advanceSeconds(1);
    EXPECT_EQ(logs.count("[VellorAudioEngine] 🎛️ Applied effects chain for: bass"), applied);

    select("beta");
    EXPECT_EQ(app->effectsChain("drums"), lowsBy(-3));
    EXPECT_EQ(app->effectsChain("bass"), EffectsChain{});
    EXPECT_EQ(lowShelfGain(*app, "drums"), -3.0f);
    EXPECT_EQ(app->activeTrimSettings(), std::nullopt);
    EXPECT_EQ(app->activeBeatOffset(), 0.0);
    EXPECT_FALSE(logs.contains("Applied saved mix for: Song beta"));
    // The drums were muted by alpha's mix. Beta has no mix of its own, and the mute must still not
    // carry over.
    EXPECT_TRUE(engine.userMuted().empty());
    ASSERT_TRUE(p->waitForMessages(3));
    EXPECT_EQ(p->received[2]["title"], "Song beta");
    EXPECT_EQ(p->received[2]["lyrics"], "");

    // A trim changed on disk meanwhile: the load reads it into the library's
    // trim, the one the setlist cards count.
    ASSERT_TRUE((TrimSettings{1, 3}).save(folder("alpha")).ok());
    select("alpha");
    EXPECT_EQ(app->activeTrimSettings(), (TrimSettings{1, 3}));
    EXPECT_EQ(engine.songManager().trimOf("alpha"), (TrimSettings{1, 3}));
}

TEST_F(Selection, AFailedLoadKeepsTheSongSelectedAndTellsNoPhone) {
    Song s = writeSong({"bad"});
    // The song keeps its place in the library, but its keys instrument points at a file that is
    // not MIDI, which makes the load fail after the selection.
    s.instruments["keys"] = InstrumentConfig{"keys", "midi/keys.mid", std::nullopt, std::nullopt};
    writeFile(file("bad", "midi/keys.mid"), "not a midi file");
    writeFile(file("bad", "song.json"), json::toBytes(json::pretty(s.toJson())));
    writeSong({"good"});
    start();
    app->startCompanionServer();
    auto p = phone();
    ASSERT_TRUE(p->waitForMessages(1)); // that no set is live
    p->received.clear();
    select("bad");
    EXPECT_EQ(app->selectedSong()->id, "bad");
    EXPECT_NE(app->engineError(), "");
    EXPECT_TRUE(logs.contains("[AppState] ❌ Failed to load song: "));
    EXPECT_FALSE(logs.contains("✅ Loaded: Song bad"));
    select("good");
    // The list was emptied before the bad song was tried, so a message sent for that song would
    // come first here and fail the title check.
    ASSERT_TRUE(p->waitForMessages(1));
    EXPECT_EQ(p->received[0]["title"], "Song good"); // the first and only song the phone heard of
    EXPECT_NE(app->engineError(), ""); // a later success leaves the last failure
}

TEST_F(Selection, DeletingTheSelectedSongLoadsTheFirstRemainingOne) {
    writeSong({"alpha"});
    writeSong({"beta"});
    writeSong({"gamma"});
    MixerSnapshot mix;
    mix.masterVolume = 0.3f;
    // Gives beta a master volume that can be recognised, to tell a real load from a mere change of
    // selection.
    ASSERT_TRUE(songfiles::saveMix(folder("beta"), mix).ok());
    start();
    select("alpha");

    // Not the selected song: only the list changes.
    app->deleteSong(QStringLiteral("gamma"));
    EXPECT_FALSE(QDir(folder("gamma")).exists());
    EXPECT_EQ(app->songs().size(), 2u);
    EXPECT_EQ(app->selectedSong()->id, "alpha");

    // The selected song, with an edit waiting for its debounce.
    app->setEffectsChain(lowsBy(4), "bass");
    app->deleteSong(QStringLiteral("alpha"));
    // Into the desktop's trash, and the log line says where.
    const QString trashed = home.dataHome() + "/Trash/files/alpha.vellor";
    EXPECT_TRUE(QFileInfo(trashed + "/song.json").isFile());
    EXPECT_TRUE(QFileInfo::exists(home.dataHome() + "/Trash/info/alpha.vellor.trashinfo"));
    EXPECT_TRUE(logs.hasLine(("[AppState] 🗑️ Deleted: Song alpha (moved to the trash: " + trashed + ")").toStdString()));
    // Moves past the debounce of the effects edit made just before the deletion. A save still
    // pending would now recreate alpha's folder.
    clock.advanceSeconds(1);
    EXPECT_FALSE(QDir(folder("alpha")).exists()); // nothing written back into it
    ASSERT_TRUE(app->selectedSong());
    EXPECT_EQ(app->selectedSong()->id, "beta");
    EXPECT_EQ(app->engine().songManager().currentSong()->id, "beta");
    EXPECT_EQ(app->engine().audioEngine().masterVolume(), 0.3f); // beta's mix
    // The pending edit belonged to alpha. Had it been saved for whichever song is selected when
    // the debounce ends, it would have landed in beta's package.
    EXPECT_FALSE(QFile::exists(file("beta", "effects.json")));

    // With no song left to fall back on, the selection becomes empty.
    app->deleteSong(QStringLiteral("beta"));
    EXPECT_TRUE(app->songs().empty());
    EXPECT_FALSE(app->selectedSong());
}

TEST_F(Selection, AClickOnlyEntryBecomesTheCurrentItem) {
    writeSong({"alpha"});
    start();
    select("alpha");
    // Set apart from the entry's own count-in of 1, which must replace it.
    app->setCountInBars(3);
    SetlistEntry plain = SetlistEntry::dummy("Intro", "Us", 100, TimeSignature::common, false, std::nullopt, {}, "");
    // Without a time signature the click still counts four to the bar, and the log line reads 4/4.
    plain.timeSignature.reset();
    plain.countInBars = 1;
    app->loadDummyEntry(plain);

    EXPECT_FALSE(app->selectedSong());
    EXPECT_TRUE(app->isDummyMode());
    // Both stems of the song loaded before are muted, so it cannot sound under the click.
    // Selecting a song again has to lift these mutes, as the end of the test checks.
    EXPECT_EQ(app->engine().userMuted(), (QSet<QString>{"bass", "drums"}));
    const auto& click = app->engine().clickTrack();
    EXPECT_EQ(click.bpm(), 100.0);
    EXPECT_EQ(click.beatsPerBar(), 4);
    EXPECT_EQ(click.beatOffset(), 0.0);
    EXPECT_FALSE(click.isEnabled());
    EXPECT_EQ(app->countInBars(), 1);
    EXPECT_TRUE(logs.hasLine("[AppState] 🥁 Loaded dummy (click-only): Intro @ 100 BPM, 4/4"));

    // A mix snapshot decides the click instead of the entry's flag.
    SetlistEntry waltz = SetlistEntry::dummy("Waltz", "Us", 92.6, TimeSignature::waltz, true, std::nullopt, {}, "");
    // The entry asks for the click, but a default snapshot has it off, and the snapshot wins.
    waltz.mixerSnapshot = MixerSnapshot{};
    app->loadDummyEntry(waltz);
    EXPECT_FALSE(click.isEnabled());
    EXPECT_EQ(click.beatsPerBar(), 3);
    // The log drops the fraction and does not round: 92.6 is written as 92.
    EXPECT_TRUE(logs.hasLine("[AppState] 🥁 Loaded dummy (click-only): Waltz @ 92 BPM, 3/4"));

    select("alpha");
    EXPECT_FALSE(app->isDummyMode());
    EXPECT_FALSE(app->activeDummyEntry());
    EXPECT_TRUE(app->engine().userMuted().empty());
}

TEST_F(Selection, LiveModeComesAndGoesWithoutTouchingPlayback) {
    // Twenty seconds long, so that the song does not reach its own end while the test expects it
    // to be playing.
    writeSong({"alpha", 120, 4, 20});
    start();
    select("alpha");
    app->setCountInBars(0);
    app->play();
    // Even a set without entries puts the position at 0 and not at none; only leaving live mode
    // clears it.
    app->enterLiveMode(PerformanceSetlist("Empty"));
    EXPECT_TRUE(app->isLiveMode());
    EXPECT_EQ(app->activeSetlistEntryIndex(), 0);
    EXPECT_EQ(app->currentView(), AppState::AppView::live);
    EXPECT_EQ(app->activeSetlistId(), QString::fromStdString(app->activeSetlist()->id));
    app->exitLiveMode();
    EXPECT_FALSE(app->isLiveMode() || app->activeSetlist() || app->activeSetlistId() || app->activeSetlistEntryIndex());
    // The song plays on, shown on its page where it can be stopped.
    EXPECT_EQ(app->currentView(), AppState::AppView::library);
    EXPECT_TRUE(app->isPlaying());
    EXPECT_EQ(app->selectedSong()->id, "alpha");
    // Stopped, leaving lands on the setlists.
    app->enterLiveMode(PerformanceSetlist("Empty"));
    // The view shown on leaving depends on whether something is playing at that moment, so the
    // stop has to come before the exit.
    app->stop();
    app->exitLiveMode();
    EXPECT_EQ(app->currentView(), AppState::AppView::setlist);
}
