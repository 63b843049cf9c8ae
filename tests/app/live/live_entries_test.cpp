// Making setlist entries current: songs, a song already loaded, a missing
// song, a song that fails to load and click-only entries, each with or
// without the entry's mix and overrides; what the click, count-in, tempo,
// trim, chains and phones get; and the entry's tempo over the song's saved
// one.
#include "tests/app/live/LiveRig.h"

#include "app/state/SongStateFiles.h"
#include "tests/engine/network/ControllerClient.h"

namespace vellor::live::test {
namespace {

class LiveEntries : public LiveRig {};

MixerSnapshot snapshot(bool click, std::int64_t countIn) {
    MixerSnapshot m;
    m.stemVolumes = {{"bass", 0.25f}, {"drums", 0.5f}};
    m.stemMutes = {{"bass", false}, {"drums", false}};
    m.clickEnabled = click;
    m.countInBars = countIn;
    return m;
}

TEST_F(LiveEntries, EachKindOfEntryWithItsMixAndOverrides) {
    struct Case {
        const char* name;
        std::function<SetlistEntry()> entry;
        bool preload;       // the song plays already when the entry is made current
        bool clickOn;
        int countIn;
        double clickBpm;    // the generator's tempo
        const char* selected; // "" for none
        const char* problem;
    };
    const auto withMix = [](SetlistEntry e) {
        e.mixerSnapshot = snapshot(true, 1);
        return e;
    };
    const auto withOverrides = [](SetlistEntry e) {
        e.bpmOverride = 100;
        e.countInBars = 4;
        return e;
    };
    const Case cases[] = {
        {"plain song", [] { return songEntry("a"); }, false, true, 2, 120, "a", ""},
        {"song with mix", [&] { return withMix(songEntry("a")); }, false, true, 1, 120, "a", ""},
        {"song with mix and overrides", [&] { return withOverrides(withMix(songEntry("a"))); }, false, true, 4, 100, "a", ""},
        {"loaded song with overrides", [&] { return withOverrides(songEntry("a")); }, true, true, 4, 100, "a", ""},
        {"tempo override not a number", [] { auto e = songEntry("a"); e.bpmOverride = std::nan(""); return e; }, false, true, 2, 120, "a", ""},
        {"missing song", [&] { return withMix(songEntry("gone")); }, true, true, 1, 120, "", "SONG MISSING"},
        {"failing load", [] { auto e = songEntry("bad"); e.clickEnabled = false; return e; }, true, false, 2, 120, "", "LOAD FAILED"},
        {"click-only 3/4", [] { return clickEntry("Intro", 90, TimeSignature{3, 4}); }, true, true, 2, 90, "", ""},
    };
    writeSong({"a"});
    writeSong({"b"});
    writeBrokenSong("bad");
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->exitLiveMode();
        app->setCountInBars(3);
        app->setClickEnabled(!c.clickOn);
        select(c.preload ? "a" : "b");
        goLive({songEntry("b"), c.entry()}, TransitionMode::manual, 5, 1);
        EXPECT_EQ(app->activeSetlistEntryIndex(), 1);
        EXPECT_EQ(app->clickEnabled(), c.clickOn);
        EXPECT_EQ(app->engine().isClickEnabled(), c.clickOn);
        EXPECT_EQ(app->countInBars(), c.countIn);
        EXPECT_DOUBLE_EQ(clickTempo(), c.clickBpm);
        EXPECT_EQ(app->selectedSong() ? app->selectedSong()->id : "", c.selected);
        EXPECT_EQ(model->problem(), c.problem);
        if (*c.problem) {
            EXPECT_NE(model->problemReason(), "");
            EXPECT_EQ(model->statusText(), c.problem);
        }
    }
}

TEST_F(LiveEntries, ASongComesWithItsTrimChainsAndOwnMixNotTheSavedOne) {
    writeSong({"a", 120, 4, 6});
    start();
    const QString dir = folder("a");
    ASSERT_TRUE((TrimSettings{1.0, 3.0}.save(dir)));
    ASSERT_TRUE(songfiles::saveEffects(dir, {{"bass", lowsBy(6)}}));
    MixerSnapshot saved = snapshot(false, 0);
    saved.stemVolumes = {{"bass", 0.9f}, {"drums", 0.9f}};
    ASSERT_TRUE(songfiles::saveMix(dir, saved));

    auto entry = songEntry("a");
    entry.mixerSnapshot = snapshot(true, 1);
    goLive({entry});
    auto& audio = app->engine().audioEngine();
    EXPECT_FLOAT_EQ(audio.getVolume(QStringLiteral("bass_stem")), 0.25f); // the entry's mix, not "mix.json"
    ASSERT_TRUE(app->activeTrimSettings());
    EXPECT_EQ(app->activeTrimSettings()->endTime, 3.0);
    EXPECT_FLOAT_EQ(lowShelfGain(*app, "bass"), 6.0f);
    seconds(0.5); // the settle step applies the chains once more
    EXPECT_FLOAT_EQ(lowShelfGain(*app, "bass"), 6.0f);
    EXPECT_FLOAT_EQ(audio.getVolume(QStringLiteral("bass_stem")), 0.25f);
}

TEST_F(LiveEntries, AMissingOrUnloadableSongLeavesNothingPlayingAndTellsThePhones) {
    for (const char* id : {"gone", "bad"}) {
        SCOPED_TRACE(id);
        writeSong({"a", 120, 4, 30});
        writeBrokenSong("bad");
        start();
        app->startCompanionServer();
        auto p = phone();
        goLive({songEntry("a"), songEntry(id)});
        model->togglePlayback();
        seconds(0.5);
        ASSERT_TRUE(app->isPlaying());
        const std::size_t heard = p->received.size();

        model->nextSong();
        EXPECT_FALSE(app->isPlaying());
        EXPECT_FALSE(app->selectedSong());
        model->togglePlayback(); // Play does nothing
        EXPECT_FALSE(app->isPlaying());
        // The song that played fades out over the next block, then silence.
        const auto& graph = app->engine().audioEngine().graph();
        const std::int64_t from = graph.renderedFrames() + OfflineRun::kBlock + graph.fadeFrames();
        seconds(1.0);
        EXPECT_EQ(run->rec.peak(from, std::llround(kRate) - OfflineRun::kBlock - graph.fadeFrames()), 0.0f); // silence
        // The phones get the setlist at its new position.
        EXPECT_TRUE(waitFor(
            [&] {
                for (std::size_t i = heard; i < p->received.size(); ++i)
                    if (p->received[i].value("type", "") == "setlist" && p->received[i].value("currentIndex", -1) == 1)
                        return true;
                return false;
            },
            kNetWait));
        EXPECT_NE(app->engineError(), "");
        p.reset();
        app.reset();
    }
}

TEST_F(LiveEntries, TheEntryTempoRulesTheClickWhileTheSongKeepsItsSavedOne) {
    writeSong({"a", 98});
    start();
    ASSERT_TRUE((songfiles::BeatSync{0.0, 98.0}.save(folder("a"))));
    auto over = songEntry("a", 98);
    over.bpmOverride = 100;
    goLive({over, songEntry("a", 98)});
    const auto saved = [&] { return songfiles::BeatSync::load(folder("a"))->clickBpm; };

    EXPECT_EQ(app->activeClickBpm(), 100.0);
    EXPECT_DOUBLE_EQ(clickTempo(), 100.0);
    EXPECT_FALSE(model->clickBpmDiffers());
    model->nudgeClickBpm(0.1);
    EXPECT_NEAR(*app->activeClickBpm(), 100.1, 1e-9);
    EXPECT_NEAR(clickTempo(), 100.1, 1e-9);
    EXPECT_TRUE(model->clickBpmDiffers());
    EXPECT_EQ(saved(), 98.0);
    model->nudgeBeatOffset(0.01);
    EXPECT_EQ(saved(), 98.0);
    EXPECT_NEAR(songfiles::BeatSync::load(folder("a"))->beatOffset, 0.01, 1e-9);
    model->resetClickBpm();
    EXPECT_EQ(app->activeClickBpm(), 100.0);
    model->nudgeClickBpm(0.1);

    // To the mixer and back: the same entry keeps its nudged tempo.
    model->openMixer();
    app->setCurrentView(AppState::AppView::live);
    appear();
    EXPECT_NEAR(*app->activeClickBpm(), 100.1, 1e-9);
    EXPECT_NEAR(clickTempo(), 100.1, 1e-9);

    // The next entry, same song without an override: the song's saved tempo.
    model->nextSong();
    EXPECT_EQ(app->activeClickBpm(), 98.0);
    EXPECT_DOUBLE_EQ(clickTempo(), 98.0);
    EXPECT_EQ(saved(), 98.0);
}

// Every kind of entry brings its own click and count-in, however it became
// current (the stage's Next, the end of the song before it with
// auto-advance, a controller's "nextSong"): its click switch, its count-in
// override or else the 2 bars its row shows, its mix where it has one. What
// the stage changed for the entry before is gone.
TEST_F(LiveEntries, EachEntryBringsItsClickAndCountInHoweverItBecomesCurrent) {
    struct Entry {
        const char* name;
        std::function<SetlistEntry()> make;
        bool click;
        int countIn;
    };
    const Entry entries[] = {
        {"song without override", [] { return songEntry("b"); }, true, 2},
        {"song with a count-in override", [] { auto e = songEntry("b"); e.countInBars = 4; return e; }, true, 4},
        {"song with the click off", [] { auto e = songEntry("b"); e.clickEnabled = false; return e; }, false, 2},
        {"song with a mix", [] { auto e = songEntry("b"); e.mixerSnapshot = snapshot(false, 1); return e; }, false, 1},
        {"click-only entry", [] { return clickEntry("Intro", 90); }, true, 2},
        {"click-only entry, click off, 1 bar",
         [] { auto e = clickEntry("Intro", 90); e.clickEnabled = false; e.countInBars = 1; return e; }, false, 1},
    };
    std::unique_ptr<Controller> controller;
    struct Actor {
        const char* name;
        std::function<void()> act;
        bool plays; // the new entry starts (with its count-in)
    };
    const Actor actors[] = {
        {"next", [&] { model->nextSong(); }, false},
        {"auto-advance",
         [&] {
             app->play();
             ASSERT_TRUE(until([&] { return app->engine().phase() == TransportPhase::playing; }, 5));
             app->seekTo(0.9);
             ASSERT_TRUE(until([&] { return app->isInGap(); }, 5));
             ASSERT_TRUE(until([&] { return !app->isInGap(); }, 5));
         },
         true},
        {"remote next",
         [&] {
             controller->send(R"({"type":"transport","action":"nextSong"})");
             ASSERT_TRUE(waitFor([&] { return app->activeSetlistEntryIndex() == 1; }, kNetWait));
         },
         false},
    };
    writeSong({"a", 120, 4, 2});
    writeSong({"b"});
    start();
    controller = std::make_unique<Controller>();
    ASSERT_TRUE(controller->open(app->engine().controlServer().port()));
    for (const auto& actor : actors)
        for (const auto& e : entries) {
            SCOPED_TRACE(std::string(actor.name) + " to a " + e.name);
            app->stop();
            app->exitLiveMode();
            goLive({songEntry("a", 120, 2), e.make()}, TransitionMode::autoAdvance, 0.5);
            // The stage changes the first entry's click and count-in.
            if (app->clickEnabled() == e.click) model->toggleClick();
            app->setCountInBars(0);
            ASSERT_NE(app->engine().isClickEnabled(), e.click);

            actor.act();
            EXPECT_EQ(app->activeSetlistEntryIndex(), 1);
            EXPECT_EQ(app->engine().isClickEnabled(), e.click);
            EXPECT_EQ(app->engine().countInBars(), e.countIn);
            EXPECT_EQ(app->engine().phase(), actor.plays ? TransportPhase::countingIn : TransportPhase::stopped);
        }
}

// An entry without a count-in override really counts in 2 bars: eight
// count-in ticks half a beat-second apart at 120 BPM, then the song on the
// downbeat 4 s after the first tick.
TEST_F(LiveEntries, AnEntryWithoutOverrideCountsInTwoBars) {
    writeSong({"a", 120, 4, 2});
    writeSong({"b", 120, 4, 8});
    start();
    goLive({songEntry("a", 120, 2), songEntry("b", 120, 8)});
    model->nextSong();
    std::optional<std::int64_t> downbeat;
    QObject::connect(&app->engine(), &VellorEngine::countInCompleted, [&](qint64 frame) { downbeat = frame; });
    const std::int64_t from = app->engine().audioEngine().graph().renderedFrames();
    model->togglePlayback();
    ASSERT_TRUE(until([&] { return app->engine().phase() == TransportPhase::playing; }, 10));
    seconds(0.5);
    ASSERT_TRUE(downbeat);

    const std::int64_t perBeat = std::llround(kRate * 0.5);
    std::vector<std::int64_t> ticks;
    for (const auto start : soundStarts(run->rec, from))
        if (start < *downbeat - perBeat / 2) ticks.push_back(start);
    ASSERT_EQ(ticks.size(), 8u);
    for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_NEAR(static_cast<double>(ticks[i] - ticks[i - 1]), perBeat, 2.0) << i;
    EXPECT_NEAR(static_cast<double>(*downbeat - ticks.front()), 8.0 * static_cast<double>(perBeat), 2.0);
    // The song sounds from the downbeat on.
    EXPECT_GT(run->rec.peak(*downbeat + 2, perBeat / 4), 0.0f);
}

// A click or count-in changed on the stage for the current entry stays
// while the entry is current (play, pause, the mixer and back, the song's
// end) and goes when the next entry is made current, the same one again
// included.
TEST_F(LiveEntries, AStageChangeStaysUntilTheNextEntryIsMadeCurrent) {
    writeSong({"a", 120, 4, 2});
    writeSong({"b"});
    start();
    goLive({songEntry("a", 120, 2), songEntry("b")});
    ASSERT_TRUE(app->engine().isClickEnabled());
    ASSERT_EQ(app->engine().countInBars(), 2);
    model->toggleClick();
    model->cycleCountIn(); // 4
    model->cycleCountIn(); // off
    const auto stays = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(app->activeSetlistEntryIndex(), 0);
        EXPECT_FALSE(app->engine().isClickEnabled());
        EXPECT_EQ(app->engine().countInBars(), 0);
    };

    model->togglePlayback();
    ASSERT_TRUE(until([&] { return app->engine().phase() == TransportPhase::playing; }, 5));
    model->togglePlayback(); // pause
    model->togglePlayback(); // resume
    stays("played, paused and resumed");
    model->openMixer();
    app->setCurrentView(AppState::AppView::live);
    appear();
    stays("to the mixer and back");
    ASSERT_TRUE(until([&] { return !app->isPlaying(); }, 5));
    stays("at the song's end");
    model->togglePlayback();
    seconds(0.2);
    model->stop();
    stays("played again and stopped");

    model->nextSong();
    EXPECT_TRUE(app->engine().isClickEnabled());
    EXPECT_EQ(app->engine().countInBars(), 2);
    model->toggleClick();
    model->previousSong();
    EXPECT_EQ(app->activeSetlistEntryIndex(), 0);
    EXPECT_TRUE(app->engine().isClickEnabled());
    EXPECT_EQ(app->engine().countInBars(), 2);
}

// The song on stage gets a new tempo (the song editor's save, a tapped
// tempo): the stage, the phones and the click have it at once.
TEST_F(LiveEntries, ANewTempoOfTheSongOnStageReachesTheStageAndThePhonesAtOnce) {
    struct Case {
        const char* name;
        std::string id;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"the song editor's save", "a",
         [&] {
             Song s = song("a");
             s.bpm = 110;
             ASSERT_TRUE(app->saveEditedSong(song("a"), s));
         }},
        {"a tapped tempo", "b", [&] { app->setSongTempo(110); }},
    };
    for (const auto& c : cases) writeSong({c.id, 96.13});
    start();
    app->startCompanionServer();
    auto p = phone();
    const auto lastShownBpm = [&](std::size_t from) {
        double shown = 0;
        for (std::size_t i = from; i < p->received.size(); ++i)
            if (p->received[i].value("type", "") == "song_change") shown = p->received[i].value("shownBpm", 0.0);
        return shown;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->exitLiveMode();
        goLive({songEntry(c.id, 96.13)});
        EXPECT_EQ(model->bpmText(), "96");
        const std::size_t heard = p->received.size();

        c.edit();
        EXPECT_EQ(model->bpmText(), "110");
        EXPECT_DOUBLE_EQ(clickTempo(), 110);
        EXPECT_TRUE(waitFor([&] { return lastShownBpm(heard) == 110; }, kNetWait)) << lastShownBpm(heard);
    }
}

// Another song of the set edited while the first entry plays (the song
// editor's save of the next entry, its stems or its trim from its page): the
// stage, the selection and the engine stay with the song that plays.
TEST_F(LiveEntries, AnotherSongsEditLeavesTheSongOnStage) {
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"the song editor's save",
         [&] {
             Song b = song("b");
             b.title = "Edited";
             b.bpm = 110;
             ASSERT_TRUE(app->saveEditedSong(song("b"), b));
         }},
        {"its stems' new order", [&] { ASSERT_TRUE(app->saveStemOrder(song("b"), {"drums", "bass"})); }},
        {"one of its stems deleted",
         [&] {
             ASSERT_TRUE(app->library().deleteStem(song("b"), "drums"));
             app->reloadSong("b");
         }},
        {"its trim", [&] { ASSERT_TRUE(app->saveTrim(song("b"), {1, 2})); }},
    };
    writeSong({"a", 120, 4, 60});
    writeSong({"b", 100, 4, 150});
    start();
    goLive({songEntry("a", 120, 60), songEntry("b", 100, 150)});
    model->togglePlayback();
    ASSERT_TRUE(until([&] { return app->engine().phase() == TransportPhase::playing; }, 5));
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        edit();
        ASSERT_TRUE(app->selectedSong());
        EXPECT_EQ(app->selectedSong()->id, "a");
        EXPECT_EQ(model->statusText(), "NOW PLAYING");
        EXPECT_EQ(model->title(), "Song a");
        EXPECT_EQ(model->bpmText(), "120");
        EXPECT_EQ(model->durationText(), "1:00");
        EXPECT_EQ(app->engine().phase(), TransportPhase::playing);
        EXPECT_EQ(app->engine().songManager().currentSong()->id, "a");
        EXPECT_FALSE(app->activeTrimSettings());
    }
    EXPECT_EQ(model->nextTitle(), "Edited");
    EXPECT_EQ(model->nextBpmText(), "110 BPM");
}

} // namespace
} // namespace vellor::live::test
