// Making setlist entries current: songs, a song already loaded, a missing
// song, a song that fails to load and click-only entries, each with or
// without the entry's mix and overrides; what the click, count-in, tempo,
// trim, chains and phones get; and the entry's tempo over the song's saved
// one.
#include "tests/app/live/LiveRig.h"

#include "app/state/SongStateFiles.h"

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
        {"plain song", [] { return songEntry("a"); }, false, false, 0, 120, "a", ""},
        {"song with mix", [&] { return withMix(songEntry("a")); }, false, true, 1, 120, "a", ""},
        {"song with mix and overrides", [&] { return withOverrides(withMix(songEntry("a"))); }, false, true, 4, 100, "a", ""},
        {"loaded song with overrides", [&] { return withOverrides(songEntry("a")); }, true, false, 4, 100, "a", ""},
        {"tempo override not a number", [] { auto e = songEntry("a"); e.bpmOverride = std::nan(""); return e; }, false, false, 0, 120, "a", ""},
        {"missing song", [&] { return withMix(songEntry("gone")); }, true, true, 1, 120, "", "SONG MISSING"},
        {"failing load", [] { return songEntry("bad"); }, true, false, 0, 120, "", "LOAD FAILED"},
        {"click-only 3/4", [] { return clickEntry("Intro", 90, TimeSignature{3, 4}); }, true, true, 0, 90, "", ""},
    };
    writeSong({"a"});
    writeSong({"b"});
    writeBrokenSong("bad");
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->exitLiveMode();
        app->setCountInBars(2);
        app->setClickEnabled(true);
        select(c.preload ? "a" : "b");
        goLive({songEntry("b"), c.entry()}, TransitionMode::manual, 5, 1);
        EXPECT_EQ(app->activeSetlistEntryIndex(), 1);
        EXPECT_EQ(app->clickEnabled(), c.clickOn);
        EXPECT_EQ(app->engine().isClickEnabled(), c.clickOn);
        EXPECT_EQ(app->countInBars(), c.countIn);
        EXPECT_DOUBLE_EQ(clickTempo(), c.clickBpm);
        // The count-in overlay shows the metre and tempo the click counts in with.
        EXPECT_EQ(model->countInDots(), app->engine().clickBeatsPerBar());
        EXPECT_EQ(model->countInTempo(), *c.selected ? QString::number(c.clickBpm) + " BPM" : QString());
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
        const std::int64_t from = app->engine().audioEngine().graph().renderedFrames();
        seconds(1.0);
        EXPECT_EQ(run->rec.peak(from, std::llround(kRate)), 0.0f); // silence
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

} // namespace
} // namespace vellor::live::test
