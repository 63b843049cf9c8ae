// The end of a song by the setlist's transition mode, the auto-advance gap,
// the events that cancel a running gap and play, which ends it early.
#include "tests/app/live/LiveRig.h"

namespace vellor::live::test {
namespace {

class LiveTransitions : public LiveRig {
protected:
    // Plays the current entry from `from` seconds until its end stops it
    // (no count-in: the stage turned it off).
    void playToEnd(double from) {
        model->cycleCountIn(); // 2 bars: 4
        model->cycleCountIn(); // off
        ASSERT_EQ(app->countInBars(), 0);
        model->togglePlayback();
        seconds(0.2);
        app->seekTo(from / app->selectedSong()->duration);
        const auto index = app->activeSetlistEntryIndex();
        ASSERT_TRUE(until([&] { return !app->isPlaying() || app->activeSetlistEntryIndex() != index; }, 10));
    }
};

TEST_F(LiveTransitions, ASongEndsByTheSetlistsMode) {
    struct Case {
        const char* name;
        TransitionMode mode;
        int start;            // entry that plays
        bool trimmed;         // "a" trimmed to end at 2 s of its 4
        int index;            // current entry once it has ended
        bool playing;         // and the transport runs
        bool gap;
    };
    const Case cases[] = {
        {"manual", TransitionMode::manual, 0, false, 0, false, false},
        {"last entry, immediate", TransitionMode::immediate, 1, false, 1, false, false},
        {"last entry, auto-advance", TransitionMode::autoAdvance, 1, false, 1, false, false},
        {"immediate", TransitionMode::immediate, 0, false, 1, true, false},
        {"auto-advance", TransitionMode::autoAdvance, 0, false, 0, false, true},
        {"trimmed, immediate", TransitionMode::immediate, 0, true, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSong({"a", 120, 4, 4});
        writeSong({"b", 120, 4, 4});
        if (c.trimmed) {
            QDir().mkpath(folder("a"));
            ASSERT_TRUE((TrimSettings{0.0, 2.0}.save(folder("a"))));
        }
        start();
        goLive({songEntry("a"), songEntry("b")}, c.mode, 1.0, c.start);
        playToEnd(c.trimmed ? 1.5 : 3.5);
        if (c.trimmed) EXPECT_LT(app->engine().audioEngine().graph().renderedFrames(), std::llround(3.0 * kRate));
        EXPECT_EQ(app->activeSetlistEntryIndex(), c.index);
        EXPECT_EQ(app->isPlaying(), c.playing);
        EXPECT_EQ(model->isInGap(), c.gap);
        if (c.playing) EXPECT_EQ(app->selectedSong()->id, "b");
        if (c.gap) {
            // 1 s counts down in 100 ms steps (11 of them), then the next entry plays.
            EXPECT_EQ(model->gapText(), "1");
            clock.advance(std::chrono::milliseconds(1000));
            EXPECT_TRUE(model->isInGap());
            clock.advance(std::chrono::milliseconds(100));
            EXPECT_FALSE(model->isInGap());
            EXPECT_EQ(app->activeSetlistEntryIndex(), 1);
            EXPECT_TRUE(app->isPlaying());
        }
        model.reset();
        app.reset();
        QDir(folder("a")).removeRecursively();
    }
}

TEST_F(LiveTransitions, ASongIsNotCutShortOfItsEnd) {
    writeSong({"a", 120, 4, 30});
    writeSong({"b"});
    start();
    goLive({songEntry("a", 120, 30), songEntry("b")}, TransitionMode::immediate);
    app->setCountInBars(0);
    model->togglePlayback();
    seconds(0.2);
    app->seekTo(29.0 / 30.0);
    // Less than two position ticks short of its end, it still plays.
    ASSERT_TRUE(until([&] { return app->playbackTime() >= 29.93; }, 3));
    EXPECT_TRUE(app->isPlaying());
    EXPECT_EQ(app->activeSetlistEntryIndex(), 0);
    EXPECT_GE(app->playbackProgress(), 0.99);
    ASSERT_TRUE(until([&] { return app->activeSetlistEntryIndex() == 1; }, 3));
}

TEST_F(LiveTransitions, GapCancellingEvents) {
    struct Case {
        const char* name;
        std::function<void()> event;
        std::optional<int> index; // after the gap would have ended
        bool playing;
    };
    const Case cases[] = {
        {"stop", [this] { model->stop(); }, 0, false},
        // Play starts the next entry now.
        {"play button", [this] { model->togglePlayback(); }, 1, true},
        {"space bar", [this] { app->togglePlayback(); }, 1, true},
        {"another entry by the keys", [this] { app->setActiveSetlistEntryIndex(2); }, 2, false},
        {"next", [this] { model->nextSong(); }, 1, false},
        {"mixer", [this] { model->openMixer(); }, 0, false},
        {"setlists", [this] { model->openSetlists(); }, 0, false},
        {"leaving live mode", [this] { model->exitLive(); }, std::nullopt, false},
        {"the view goes", [this] { model.reset(); }, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSong({"a", 120, 4, 8});
        writeSong({"b"});
        start();
        goLive({songEntry("a", 120, 8), songEntry("b"), songEntry("b")}, TransitionMode::autoAdvance, 2.0);
        playToEnd(7.5);
        ASSERT_TRUE(model->isInGap());
        c.event();
        EXPECT_FALSE(app->isInGap());
        seconds(3.0);
        EXPECT_EQ(app->activeSetlistEntryIndex(), c.index);
        EXPECT_EQ(app->isPlaying(), c.playing);
        model.reset();
        app.reset();
    }
}

} // namespace
} // namespace vellor::live::test
