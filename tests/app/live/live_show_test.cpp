// A live setlist driven through the stage screen by every actor that moves
// it (the stage's buttons, the window's keys, a remote controller on its
// socket, the end of a song with auto-advance), over every kind of entry (a
// song with and without overrides, a click-only entry, a trimmed song, a
// missing one). Per row: what the engine plays, the notes panel, what a
// phone on the local companion server receives and the controller's status.
#include "app/library/SidebarModel.h"
#include "tests/app/live/LiveRig.h"
#include "app/state/SongStateFiles.h"
#include "tests/engine/network/ControllerClient.h"

#include <QPainter>
#include <QPdfWriter>

namespace vellor::live::test {
namespace {

constexpr int kA = 0, kClick = 1, kB = 2, kTrimmed = 3, kMissing = 4;

class LiveShow : public LiveRig {
protected:
    void SetUp() override {
        titled({"a", 120, 4, 4}, "June Waltz");
        titled({"b", 100, 3, 6}, "Fast Lane");
        titled({"c", 90, 4, 8}, "Short Cut");
        writeFile(file("a", "lyrics.txt"), "June Waltz lyrics\n");
        {
            QPdfWriter pdf(file("b", "chart.pdf"));
            QPainter p(&pdf);
            p.drawText(100, 100, QStringLiteral("Fast Lane chart"));
        }
        ASSERT_TRUE((TrimSettings{0.0, 2.0}.save(folder("c"))));
    }

    void titled(const SongSpec& spec, const std::string& title) {
        Song s = writeSong(spec);
        s.title = title;
        writeFile(file(spec.id, "song.json"), json::toBytes(json::pretty(s.toJson())));
    }

    // The running order every row plays: song, click-only, song with
    // overrides, trimmed song, missing song.
    static std::vector<SetlistEntry> entries() {
        auto a = songEntry("a", 120, 4);
        a.songTitle = "June Waltz";
        a.notes = "Note for June Waltz";
        auto click = clickEntry("Warm-up", 140);
        click.notes = "Click-only note";
        auto b = songEntry("b", 100, 6);
        b.songTitle = "Fast Lane";
        b.bpmOverride = 104;
        b.notes = "Note for Fast Lane";
        auto c = songEntry("c", 90, 8);
        c.songTitle = "Short Cut";
        auto gone = songEntry("gone");
        gone.songTitle = "Lost Highway";
        gone.notes = "Note for Lost Highway";
        return {a, click, b, c, gone};
    }

    void goLiveOnScreen(int index) {
        start();
        app->startCompanionServer();
        app->enterLiveMode(PerformanceSetlist("Friday Gig", entries(), TransitionMode::autoAdvance, 1.0));
        app->setActiveSetlistEntryIndex(index);
        showScreen();
        ph = phone();
        controller = std::make_unique<Controller>();
        ASSERT_TRUE(controller->open(app->engine().controlServer().port()));
        ASSERT_TRUE(controller->waitForMessages(1));
    }

    void remote(const char* action) {
        controller->send(QStringLiteral(R"({"type":"transport","action":"%1"})").arg(QLatin1String(action)));
    }
    // Waits for the controller's status to name `title` (none: no song).
    bool statusNames(const std::string& title) {
        return waitFor(
            [&] {
                for (auto it = controller->received.rbegin(); it != controller->received.rend(); ++it) {
                    const auto m = json::parse(it->toUtf8());
                    if (m.contains("type")) continue; // not a status
                    return m.value("currentSong", std::string()) == title;
                }
                return false;
            },
            kNetWait);
    }
    // Waits for a "song_change" with this title at the phone.
    bool phoneTold(const std::string& title) {
        return waitFor(
            [&] {
                for (const auto& m : ph->received)
                    if (m.value("type", "") == "song_change" && m.value("title", "") == title) return true;
                return false;
            },
            kNetWait);
    }
    // Plays the current song until its end starts the gap.
    void playIntoGap() {
        click(find("playButton"));
        ASSERT_TRUE(until([&] { return app->engine().phase() == TransportPhase::playing; }, 10)); // after its count-in
        app->seekTo(0.9);
        ASSERT_TRUE(until([&] { return app->isInGap(); }, 5));
    }
    // To the mixer and back: the window drops the live screen and makes a new one.
    void mixerAndBack() {
        screen->openMixer();
        view.reset();
        settle();
        app->setCurrentView(AppState::AppView::live);
        showScreen();
    }

    std::unique_ptr<Phone> ph;
    std::unique_ptr<Controller> controller;
};

TEST_F(LiveShow, EveryActorOverEveryKindOfEntry) {
    struct Case {
        const char* name;
        int from;
        std::function<void()> act;
        int index;            // the entry current after it
        const char* plays;    // the engine's item: a song id, "click" or "" (nothing loaded)
        bool running;         // the transport runs
        const char* title;    // the screen's title, the phone's song and the controller's status
        const char* notes;    // the notes panel's text
        const char* chart;    // the chart's file name, "" for none
    };
    const Case cases[] = {
        {"next button to a click-only entry", kA, [this] { click(find("nextButton")); },
         kClick, "click", false, "Warm-up", "Click-only note", ""},
        {"next button from a click-only entry", kClick, [this] { click(find("nextButton")); },
         kB, "b", false, "Fast Lane", "Note for Fast Lane", "chart.pdf"},
        {"arrow key from a click-only entry", kClick, [this] { ASSERT_TRUE(app->goToEntry(kB)); },
         kB, "b", false, "Fast Lane", "Note for Fast Lane", "chart.pdf"},
        {"remote next from a click-only entry", kClick, [this] { remote("nextSong"); },
         kB, "b", false, "Fast Lane", "Note for Fast Lane", "chart.pdf"},
        {"remote previous to a click-only entry", kB, [this] { remote("prevSong"); },
         kClick, "click", false, "Warm-up", "Click-only note", ""},
        {"previous button from a trimmed song", kTrimmed, [this] { click(find("previousButton")); },
         kB, "b", false, "Fast Lane", "Note for Fast Lane", "chart.pdf"},
        {"remote next to a missing song", kTrimmed, [this] { remote("nextSong"); },
         kMissing, "", false, "Lost Highway", "Note for Lost Highway", ""},
        {"arrow key back from a missing song", kMissing, [this] { ASSERT_TRUE(app->goToEntry(kA)); },
         kA, "a", false, "June Waltz", "June Waltz lyrics\n", ""},
        {"auto-advance to a click-only entry", kA,
         [this] {
             playIntoGap();
             clock.advance(std::chrono::milliseconds(1200));
         },
         kClick, "click", true, "Warm-up", "Click-only note", ""},
        {"auto-advance to a missing song", kTrimmed,
         [this] {
             playIntoGap();
             clock.advance(std::chrono::milliseconds(1200));
         },
         kMissing, "", false, "Lost Highway", "Note for Lost Highway", ""},
        {"play button in the gap", kA,
         [this] {
             playIntoGap();
             click(find("playButton"));
         },
         kClick, "click", true, "Warm-up", "Click-only note", ""},
        {"space bar in the gap", kA,
         [this] {
             playIntoGap();
             app->togglePlayback();
         },
         kClick, "click", true, "Warm-up", "Click-only note", ""},
        {"remote play in the gap", kA,
         [this] {
             playIntoGap();
             remote("play");
             ASSERT_TRUE(waitFor([&] { return !app->isInGap(); }, kNetWait));
         },
         kClick, "click", true, "Warm-up", "Click-only note", ""},
        {"stop in the gap", kA,
         [this] {
             playIntoGap();
             click(find("stopButton"));
             clock.advance(std::chrono::milliseconds(1500));
         },
         kA, "a", false, "June Waltz", "June Waltz lyrics\n", ""},
        {"mixer and back while a click-only entry plays", kClick,
         [this] {
             click(find("playButton"));
             mixerAndBack();
         },
         kClick, "click", true, "Warm-up", "Click-only note", ""},
        {"mixer and back while a song plays", kB,
         [this] {
             click(find("playButton"));
             mixerAndBack();
         },
         kB, "b", true, "Fast Lane", "Note for Fast Lane", "chart.pdf"},
        {"a controller's song while another plays", kA,
         [this] {
             click(find("playButton"));
             controller->send(R"({"type":"setlist","songId":"c"})");
             ASSERT_TRUE(waitFor([&] { return app->selectedSong() && app->selectedSong()->id == "c"; }, kNetWait));
         },
         kA, "c", false, "Short Cut", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        goLiveOnScreen(c.from);
        c.act();
        settle();
        EXPECT_EQ(app->activeSetlistEntryIndex(), c.index);
        const std::string plays = app->engine().isClickOnly() ? "click"
                                  : app->selectedSong()        ? app->selectedSong()->id
                                                               : "";
        EXPECT_EQ(plays, c.plays);
        EXPECT_EQ(app->isPlaying() && !app->isPaused(), c.running);
        EXPECT_EQ(text(find("title")), c.title);
        EXPECT_EQ(screen->notesContent(), c.notes);
        EXPECT_EQ(QFileInfo(screen->pdfUrl().toLocalFile()).fileName(), c.chart);
        if (*c.plays) {
            EXPECT_TRUE(phoneTold(c.title));
            EXPECT_TRUE(statusNames(c.title));
        }
        ph.reset();
        controller.reset();
        view.reset();
        app.reset();
    }
}

// A trimmed song shows, and the phones are told, the length it plays.
TEST_F(LiveShow, ATrimmedSongShowsItsPlayedLength) {
    goLiveOnScreen(kB);
    click(find("nextButton"));
    EXPECT_EQ(text(find("duration")), "0:02");
    ASSERT_TRUE(phoneTold("Short Cut"));
    for (const auto& m : ph->received)
        if (m.value("type", "") == "song_change" && m.value("title", "") == "Short Cut") EXPECT_EQ(m["duration"], 2.0);
}

// A controller's step onto an entry that plays nothing moves the setlist
// as the stage's does, and is answered with the reason.
TEST_F(LiveShow, ARemoteStepOntoAMissingSongIsAnsweredWithAnError) {
    goLiveOnScreen(kTrimmed);
    remote("nextSong");
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QString& m : controller->received)
                if (json::parse(m.toUtf8()).value("type", "") == "error") return true;
            return false;
        },
        kNetWait));
    for (const QString& m : controller->received) {
        if (const auto j = json::parse(m.toUtf8()); j.value("type", "") == "error") {
            EXPECT_EQ(j.value("payload", ""), "Song not in library: Lost Highway");
        }
    }
    EXPECT_EQ(app->activeSetlistEntryIndex(), kMissing);
}

// Remote stepping with no live setlist steps through nothing and answers
// with an error; the status of a click-only entry names it and its tempo.
TEST_F(LiveShow, RemoteSteppingNeedsALiveSetlist) {
    start();
    select("a");
    controller = std::make_unique<Controller>();
    ASSERT_TRUE(controller->open(app->engine().controlServer().port()));
    ASSERT_TRUE(controller->waitForMessages(1));
    remote("nextSong");
    // The answer: the first message that is not a status (the load's status
    // may come first, as statuses are paced).
    const auto answer = [&]() -> std::optional<json::Json> {
        for (const QString& m : controller->received)
            if (auto j = json::parse(m.toUtf8()); j.contains("type")) return j;
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return answer().has_value(); }, kNetWait));
    EXPECT_EQ(answer()->value("type", ""), "error");
    EXPECT_EQ(answer()->value("payload", ""), "No setlist is live");
    EXPECT_EQ(app->selectedSong()->id, "a");

    app->enterLiveMode(PerformanceSetlist("Friday Gig", entries()));
    appear();
    remote("nextSong");
    ASSERT_TRUE(waitFor([&] { return app->activeSetlistEntryIndex() == kClick; }, kNetWait));
    ASSERT_TRUE(statusNames("Warm-up"));
    const auto status = json::parse(controller->received.back().toUtf8());
    EXPECT_EQ(status.value("bpm", 0.0), 140.0);
    EXPECT_TRUE(status.value("instruments", json::Json::array()).empty());
}

} // namespace
} // namespace vellor::live::test

namespace vellor::live::test {
namespace {

// What a phone hears while an entry plays: the count-in as count-in, the
// song's first downbeat, one message a beat (a click-only entry too), each
// sent as the output plays its beat, and every pause, resume and stop at once.
TEST_F(LiveShow, APhoneHearsEveryBeatAndEveryStop) {
    goLiveOnScreen(kClick);
    std::optional<std::int64_t> downbeat;
    std::vector<std::int64_t> heardLate; // frames from each beat's own frame to its message
    QObject::connect(&app->engine(), &VellorEngine::countInCompleted, [&](qint64 frame) { downbeat = frame; });
    bool firstRun = true; // beats until the pause, on the count-in's grid
    QObject::connect(&app->engine(), &VellorEngine::beatPlayed, [&](qint64 bar, qint64 beat, double) {
        if (!firstRun) return;
        const double perBeat = kRate * 60.0 / 140.0;
        const auto due = *downbeat + std::llround(static_cast<double>(bar * 4 + beat) * perBeat);
        heardLate.push_back(app->engine().audioEngine().graph().renderedFrames() - due);
    });
    app->setCountInBars(1);
    click(find("playButton"));
    ASSERT_TRUE(until([&] { return heardLate.size() >= 8; }, 10));
    firstRun = false;
    click(find("playButton")); // pause
    seconds(1);
    click(find("playButton")); // resume
    seconds(0.5);
    click(find("stopButton"));
    ASSERT_TRUE(waitFor(
        [&] {
            return !ph->received.empty() && ph->received.back().value("type", "") == "progress" &&
                   ph->received.back().value("playing", true) == false;
        },
        kNetWait));

    // Each beat left within one render block of its frame (an offline render
    // has no clock of its own to place it closer).
    for (const auto late : heardLate) EXPECT_LE(std::abs(late), OfflineRun::kBlock);
    std::vector<std::string> kinds;
    std::vector<std::pair<int, int>> beats;
    bool started = false; // from the count-in on (before it: where the entry stands)
    for (const auto& m : ph->received) {
        const std::string type = m.value("type", "");
        started = started || type == "count_in";
        if (!started || type == "song_change" || type == "setlist") continue;
        if (type == "beat") beats.emplace_back(m.value("bar", -1), m.value("beat", -1));
        const bool paused = type == "progress" && m.value("paused", false);
        const bool stopped = type == "progress" && !m.value("playing", true);
        if (type == "count_in" || (type == "beat" && beats.size() == 1) || paused || stopped ||
            (type == "progress" && kinds.size() && kinds.back() == "paused"))
            kinds.push_back(type == "count_in" ? "count_in" : type == "beat" ? "first beat" : paused ? "paused" : stopped ? "stopped" : "resumed");
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"count_in", "count_in", "count_in", "count_in", "first beat", "paused",
                                               "resumed", "stopped"}));
    ASSERT_FALSE(beats.empty());
    EXPECT_EQ(beats.front(), std::make_pair(0, 0));
    // One message a beat, never the same beat twice in a row.
    for (std::size_t i = 1; i < beats.size(); ++i) EXPECT_NE(beats[i], beats[i - 1]) << i;
    EXPECT_LE(beats.size(), 14u);
}

// A stop while the count-in runs reaches the phone as every stop does,
// whoever stops: the stage's button, a controller, or an arrow key that
// steps to another entry. The count-in ends there; no beat follows.
TEST_F(LiveShow, AStopDuringTheCountInReachesThePhone) {
    struct Case {
        const char* name;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"the stage's stop", [this] { click(find("stopButton")); }},
        {"a controller's stop", [this] { remote("stop"); }},
        {"an arrow key", [this] { ASSERT_TRUE(app->goToEntry(kB)); }},
    };
    const auto countIns = [&] {
        return std::count_if(ph->received.begin(), ph->received.end(),
                             [](const json::Json& m) { return m.value("type", "") == "count_in"; });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        goLiveOnScreen(kA);
        app->setCountInBars(2);
        click(find("playButton"));
        ASSERT_TRUE(until([&] { return app->engine().countIn() && app->engine().countIn()->beat >= 2; }, 10));
        ASSERT_TRUE(waitFor([&] { return countIns() >= 2; }, kNetWait));
        const std::size_t counted = ph->received.size();
        c.stop();
        ASSERT_TRUE(waitFor([&] { return ph->received.size() > counted; }, kNetWait));
        const auto& next = ph->received[counted];
        EXPECT_EQ(next.value("type", ""), "progress") << next.dump();
        EXPECT_EQ(next.value("playing", true), false);
        EXPECT_EQ(next.value("paused", true), false);
        EXPECT_EQ(next.value("elapsed", -1.0), 0.0);
        seconds(3); // longer than the count-in was to last
        settle();
        EXPECT_EQ(app->engine().phase(), TransportPhase::stopped);
        for (std::size_t i = counted; i < ph->received.size(); ++i) {
            const std::string type = ph->received[i].value("type", "");
            EXPECT_TRUE(type != "count_in" && type != "beat") << ph->received[i].dump();
        }
        ph.reset();
        controller.reset();
        view.reset();
        app.reset();
    }
}

} // namespace
} // namespace vellor::live::test

namespace vellor::live::test {
namespace {

// A song's saved mix ("mix.json") comes with it however the live set
// reaches it: the levels and mutes the previous song left behind do not.
TEST_F(LiveShow, ASongsSavedMixComesWithItByEveryRoute) {
    MixerSnapshot saved;
    saved.stemVolumes = {{"bass", 0.668f}, {"drums", 0.8f}};
    saved.stemMutes = {{"bass", false}, {"drums", true}};
    saved.clickEnabled = true;
    saved.clickVolume = 1.0f;
    saved.countInBars = 2;
    ASSERT_TRUE(songfiles::saveMix(folder("c"), saved).ok());
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"next button", [this] { click(find("nextButton")); }},
        {"arrow key", [this] { ASSERT_TRUE(app->goToEntry(kTrimmed)); }},
        {"remote next", [this] { remote("nextSong"); }},
        {"auto-advance",
         [this] {
             playIntoGap();
             clock.advance(std::chrono::milliseconds(1200));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        goLiveOnScreen(kB);
        // What the song before leaves: its bass down, its drums open.
        app->engine().setVolume(QStringLiteral("bass"), 0.3f);
        app->engine().setMuted(QStringLiteral("drums"), false);
        c.act();
        ASSERT_TRUE(waitFor([&] { return app->activeSetlistEntryIndex() == kTrimmed; }, kNetWait));
        settle();
        ASSERT_TRUE(app->selectedSong());
        EXPECT_EQ(app->selectedSong()->id, "c");
        EXPECT_FLOAT_EQ(app->engine().volume(QStringLiteral("bass")), 0.668f);
        EXPECT_TRUE(app->engine().isMuted(QStringLiteral("drums")));
        EXPECT_FALSE(app->engine().isMuted(QStringLiteral("bass")));
        ph.reset();
        controller.reset();
        view.reset();
        app.reset();
    }
}

} // namespace
} // namespace vellor::live::test

// ---------------------------------------------------------------- entries that cannot play, and what phones hear
namespace vellor::live::test {
namespace {

// The controller's answers that are errors, in order.
std::vector<std::string> errorsAt(const Controller& c) {
    std::vector<std::string> out;
    for (const QString& m : c.received)
        if (const auto j = json::parse(m.toUtf8()); j.value("type", "") == "error") out.push_back(j.value("payload", ""));
    return out;
}

// Play on an entry whose song is missing, from every actor and whatever was
// loaded before it: refused with its reason (on the stage, and to the
// controller that asked); nothing plays, and nothing stays loaded to play.
TEST_F(LiveShow, PlayOnAnEntryThatCannotPlayIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        int from; // the entry before the missing one: what was loaded
        std::function<void()> play;
        bool answered; // the controller that asked hears why
    };
    const Case cases[] = {
        {"a controller's play after a song", kTrimmed, [this] { remote("play"); }, true},
        {"a controller's play after a click-only entry", kClick, [this] { remote("play"); }, true},
        {"a controller's pause toggle", kA, [this] { remote("togglePause"); }, true},
        {"the space bar", kA, [this] { app->play(); }, false},
        {"the stage's play button", kClick, [this] { click(find("playButton")); }, false},
    };
    const QString why = QStringLiteral("Cannot play: Song not in library: Lost Highway");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        goLiveOnScreen(c.from);
        ASSERT_TRUE(app->goToEntry(kMissing));
        settle();
        c.play();
        if (c.answered) {
            ASSERT_TRUE(waitFor([&] { return !errorsAt(*controller).empty(); }, kNetWait));
        }
        settle();
        seconds(1);
        EXPECT_EQ(app->engine().phase(), TransportPhase::stopped);
        EXPECT_FALSE(app->engine().songManager().currentSong());
        EXPECT_FALSE(app->engine().isClickOnly());
        EXPECT_EQ(text(find("title")), "Lost Highway");
        EXPECT_EQ(text(find("refusalText")), why);
        EXPECT_EQ(errorsAt(*controller), c.answered ? std::vector<std::string>{why.toStdString()} : std::vector<std::string>{});
        EXPECT_TRUE(statusNames(""));
        for (const auto& m : ph->received) EXPECT_NE(m.value("type", ""), "beat");
        // The reason stays a while, then the stage shows the entry alone.
        clock.advance(LivePerformanceModel::kRefusalShown);
        settle();
        EXPECT_EQ(text(find("refusalText")), "");
        ph.reset();
        controller.reset();
        view.reset();
        app.reset();
    }
}

// What a phone on the local server hears, message by message: every entry
// made current (one that plays nothing too, also for a phone that connects
// then), every stop of any kind of entry (with the bar the stage then shows),
// and lyrics the moment the stage's notes panel saves them.
TEST_F(LiveShow, APhoneHearsEveryEntryEveryStopAndNewLyrics) {
    // The last message of this type at `p`.
    const auto last = [](const Phone& p, const std::string& type) -> std::optional<json::Json> {
        for (auto it = p.received.rbegin(); it != p.received.rend(); ++it)
            if (it->value("type", "") == type) return *it;
        return std::nullopt;
    };
    const auto stopHeard = [&] {
        return waitFor([&] {
            return !ph->received.empty() && ph->received.back().value("type", "") == "progress" &&
                   ph->received.back().value("playing", true) == false;
        }, kNetWait);
    };
    struct Case {
        const char* name;
        int from;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a missing-song entry made current", kTrimmed, [this] { click(find("nextButton")); },
         [&] {
             ASSERT_TRUE(phoneTold("Lost Highway"));
             const auto late = phone(); // connects now
             for (const Phone* p : {ph.get(), late.get()}) {
                 ASSERT_TRUE(waitFor([&] { return last(*p, "song_change").has_value(); }, kNetWait));
                 const auto m = *last(*p, "song_change");
                 EXPECT_EQ(m.value("title", ""), "Lost Highway");
                 EXPECT_EQ(m.value("problem", ""), "SONG MISSING");
                 EXPECT_EQ(m.value("notes", ""), "Note for Lost Highway");
                 EXPECT_EQ(m.value("index", -1), kMissing);
                 EXPECT_EQ(m.value("nextTitle", "?"), "");
             }
             EXPECT_EQ(text(find("status")), "SONG MISSING");
         }},
        {"a click-only entry stopped from a controller in bar 3", kClick,
         [this] {
             click(find("playButton"));
             ASSERT_TRUE(until([&] { return app->currentBar() == 2; }, 10));
             remote("stop");
         },
         [&] {
             ASSERT_TRUE(stopHeard());
             // Told without a beat: the last beat is one that played.
             EXPECT_EQ(ph->received.at(ph->received.size() - 2).value("type", ""), "progress");
             EXPECT_EQ(last(*ph, "beat")->value("bar", -1), 2);
             EXPECT_EQ(last(*ph, "progress")->value("elapsed", -1.0), 0.0);
             EXPECT_EQ(find("barBadge")->property("value").toString(), "1");
             EXPECT_EQ(app->currentBar(), 0);
         }},
        {"a song stopped on the stage", kA,
         [this] {
             click(find("playButton"));
             ASSERT_TRUE(until([&] { return app->currentBar() == 1; }, 10));
             click(find("stopButton"));
         },
         [&] {
             ASSERT_TRUE(stopHeard());
             EXPECT_EQ(ph->received.at(ph->received.size() - 2).value("type", ""), "progress");
             EXPECT_EQ(last(*ph, "beat")->value("bar", -1), 1);
             EXPECT_EQ(last(*ph, "progress")->value("elapsed", -1.0), 0.0);
         }},
        {"lyrics imported on the stage while the song plays", kB,
         [this] {
             click(find("playButton"));
             const QString lyrics = scratch.filePath("fast-lane.txt");
             writeFile(lyrics, "Fast Lane, first line\nSecond line\n");
             NotesPanelModel panel;
             panel.setApp(app.get());
             panel.setLive(screen);
             panel.importLyrics(QUrl::fromLocalFile(lyrics));
         },
         [&] {
             ASSERT_TRUE(waitFor([&] {
                 const auto m = last(*ph, "song_change");
                 return m && m->value("lyrics", "") == "Fast Lane, first line\nSecond line\n";
             }, kNetWait));
             const auto m = *last(*ph, "song_change");
             EXPECT_EQ(m.value("title", ""), "Fast Lane");
             EXPECT_EQ(m.value("notes", ""), "Note for Fast Lane"); // the leader's note stays a note
             // The entry's tempo, as on stage; the song's own times the beats.
             EXPECT_EQ(m.value("shownBpm", 0.0), 104.0);
             EXPECT_EQ(m.value("bpm", 0.0), 100.0);
             EXPECT_EQ(find("bpmBadge")->property("value").toString(), "104");
             EXPECT_TRUE(app->isPlaying());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        goLiveOnScreen(c.from);
        c.act();
        settle();
        c.check();
        ph.reset();
        controller.reset();
        view.reset();
        app.reset();
    }
}

// A song chosen in the library while the set stands stopped waits: the
// stage, the engine and the phones stay on the entry; the song's page says it
// waits, and leaving live mode loads it.
TEST_F(LiveShow, ASongChosenDuringTheSetWaitsForItsEnd) {
    goLiveOnScreen(kB);
    library::SidebarModel sidebar;
    sidebar.setApp(app.get());
    const std::size_t heard = ph->received.size();
    for (const auto choose : {&library::SidebarModel::open, &library::SidebarModel::openInMixer}) {
        (sidebar.*choose)(QStringLiteral("c"));
        settle();
        EXPECT_EQ(app->currentView(), AppState::AppView::library);
        ASSERT_TRUE(app->waitingSong());
        EXPECT_EQ(app->waitingSong()->id, "c");
        EXPECT_EQ(app->selectedSong()->id, "b");
        EXPECT_EQ(app->engine().songManager().currentSong()->id, "b");
        EXPECT_EQ(app->activeSetlistEntryIndex(), kB);
    }
    app->setCurrentView(AppState::AppView::live);
    showScreen();
    EXPECT_EQ(text(find("title")), "Fast Lane");
    EXPECT_EQ(text(find("position")), "3 / 5");
    settle();
    for (std::size_t i = heard; i < ph->received.size(); ++i)
        EXPECT_NE(ph->received[i].value("type", ""), "song_change") << ph->received[i].dump();
    // The set's own song waits for nothing.
    sidebar.open(QStringLiteral("b"));
    EXPECT_FALSE(app->waitingSong());
    sidebar.open(QStringLiteral("c"));

    app->exitLiveMode();
    settle();
    EXPECT_FALSE(app->waitingSong());
    EXPECT_EQ(app->selectedSong()->id, "c");
    EXPECT_EQ(app->engine().songManager().currentSong()->id, "c");
    EXPECT_EQ(app->currentView(), AppState::AppView::library);
    EXPECT_TRUE(phoneTold("Short Cut"));
}

// Leaving live mode: a song that plays on is shown on its page, where it
// can be stopped; a click-only entry, which lives only in its set, stops with
// it, and nothing is left that a key or a controller could start unseen.
TEST_F(LiveShow, LeavingLiveModeLeavesNothingSoundingUnseen) {
    struct Case {
        const char* name;
        int entry;
        bool playsOn;
        AppState::AppView landsOn;
    };
    const Case cases[] = {
        {"a click-only entry playing", kClick, false, AppState::AppView::setlist},
        {"a song playing", kA, true, AppState::AppView::library},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        goLiveOnScreen(c.entry);
        click(find("playButton"));
        ASSERT_TRUE(until([&] { return app->engine().phase() == TransportPhase::playing; }, 10));
        click(find("exitLive"));
        settle();
        EXPECT_EQ(app->currentView(), c.landsOn);
        EXPECT_EQ(app->engine().phase() == TransportPhase::playing, c.playsOn);
        EXPECT_FALSE(app->isDummyMode());
        // Space, then a controller's play, act on what the screen shows:
        // the song pauses and plays on; after the click-only entry nothing
        // is there to start.
        app->togglePlayback();
        settle();
        EXPECT_EQ(app->isPaused(), c.playsOn);
        EXPECT_EQ(app->isPlaying(), c.playsOn);
        remote("play");
        if (c.playsOn) {
            EXPECT_TRUE(waitFor([&] { return app->engine().phase() == TransportPhase::playing; }, kNetWait));
        }
        settle();
        seconds(0.5);
        EXPECT_EQ(app->engine().phase() == TransportPhase::playing, c.playsOn);
        EXPECT_FALSE(app->engine().isClickOnly());
        ph.reset();
        controller.reset();
        view.reset();
        app.reset();
    }
}

} // namespace
} // namespace vellor::live::test
