// The mixer screen over the real application state: its layout for a
// six-stem song and for a click-only entry, the top bar and scrub bar, the
// count-in overlay, and the transport bar's controls. Screenshots of the
// mixer and of the count-in go to the test output folder.
#include "app/effects/EffectsPanelContainer.h"
#include "app/mixer/MixerChannelsModel.h"
#include "app/ui/Palette.h"
#include "tests/app/mixer/MixerScreenRig.h"

namespace vellor::mixer::test {
namespace {

class MixerScreen : public MixerScreenRig {
protected:
    // A six-stem song with a title, an artist and a key.
    Song nightDrive(double bpm = 92.7) {
        Song s = writeSong({"night", bpm, 4, 8, {"bass", "drums", "guitar", "other", "piano", "vocals"}});
        s.title = "Night Drive";
        s.artist = "The Late Shift";
        s.key = "Am";
        writeFile(file("night", "song.json"), json::toBytes(json::pretty(s.toJson())));
        return s;
    }
};

TEST_F(MixerScreen, SixStemSongLaysOutTopBarStripsAndTransport) {
    nightDrive();
    Song untitled = writeSong({"bare", 100, 4, 8});
    untitled.artist.clear();
    writeFile(file("bare", "song.json"), json::toBytes(json::pretty(untitled.toJson())));
    start();
    select("night");
    ASSERT_TRUE(showMixer({1200, 720}));

    // Top bar: title, artist, whole tempo, key, time and bar.beat from 1.
    EXPECT_EQ(text(find("title")), "NIGHT DRIVE");
    EXPECT_EQ(text(find("artist")), "The Late Shift");
    EXPECT_TRUE(find("artistDot")->isVisible());
    EXPECT_EQ(text(find("tempo")), "93 BPM"); // 92.7, rounded
    EXPECT_EQ(text(find("key")), "Am");
    EXPECT_EQ(text(find("time")), "0:00");
    EXPECT_EQ(text(find("bar")), "1");
    EXPECT_EQ(text(find("beat")), "1");
    EXPECT_TRUE(find("scrub")->isVisible());
    EXPECT_FALSE(find("clickOnlyBadge")->isVisible());

    // Strips: six stems in name order, the click and the master, all W / 8 wide.
    const double w = 1200.0 / 8.0;
    const char* order[] = {"bass", "drums", "guitar", "other", "piano", "vocals"};
    for (int i = 0; i < 6; ++i) {
        QQuickItem* slot = find((std::string("slot_") + order[i]).c_str());
        ASSERT_TRUE(slot);
        EXPECT_DOUBLE_EQ(slot->width(), w) << order[i];
        EXPECT_DOUBLE_EQ(slot->x(), i * w) << order[i];
        EXPECT_EQ(findIn(slot, (std::string("strip_") + order[i]).c_str())->property("isAlt").toBool(), i % 2 == 1);
    }
    EXPECT_DOUBLE_EQ(find("clickStrip")->width(), w);
    EXPECT_DOUBLE_EQ(find("masterStrip")->width(), w);
    EXPECT_DOUBLE_EQ(find("masterStrip")->mapToScene({0, 0}).x(), 7 * w + 1);
    EXPECT_FALSE(find("countInOverlay")->isVisible());
    grab("mixer_six_stems.png");

    // Narrow: strips keep 64 and the row scrolls.
    view->rootObject()->setWidth(500);
    settle();
    EXPECT_DOUBLE_EQ(find("slot_bass")->width(), 64.0);

    // A song without an artist: the line starts with its tempo, no stray dot.
    select("bare");
    settle();
    EXPECT_FALSE(find("artist")->isVisible());
    EXPECT_FALSE(find("artistDot")->isVisible());
    EXPECT_EQ(text(find("tempo")), "100 BPM");
}

TEST_F(MixerScreen, EffectsPanelSlidesInForTheChosenChannelAndOut) {
    nightDrive(92.5);
    start();
    select("night");
    ASSERT_TRUE(showMixer({1200, 720}));
    QQuickItem* layer = find("effectsLayer");
    EXPECT_FALSE(layer->isVisible());

    click(findIn(find("strip_vocals"), "eq"));
    EXPECT_EQ(app->selectedEffectsChannel(), QStringLiteral("vocals"));
    QQuickItem* panel = find("effectsPanel");
    ASSERT_TRUE(panel);
    QObject* model = screen->effects()->panel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->property("channelName").toString(), "vocals");
    EXPECT_DOUBLE_EQ(model->property("bpm").toDouble(), 92.5);
    EXPECT_EQ(model->property("channelColor").value<QColor>(), ui::toColor(ui::palette::voxColor));
    ASSERT_TRUE(waitFor([&] { return panel->mapToScene({0, 0}).x() == 1200 - 420; }));
    grab("mixer_effects_panel.png");

    // The chain is the engine's: changed by another hand, the panel shows it.
    auto* eqOn = screen->effects()->panel()->control(QStringLiteral("eq.isEnabled"));
    ASSERT_TRUE(eqOn);
    EXPECT_FALSE(eqOn->isOn());
    EffectsChain lifted;
    lifted.eq.isEnabled = true;
    app->engine().setEffectsChain(QStringLiteral("vocals"), lifted);
    EXPECT_TRUE(eqOn->isOn());

    // Another channel's button while it shows: the same panel, the new channel.
    app->openEffectsPanel("master");
    settle();
    EXPECT_EQ(model->property("channelName").toString(), "master");
    // The panel's close clears the selection and it slides out.
    click(findIn(panel, "closeButton"));
    EXPECT_FALSE(app->selectedEffectsChannel());
    EXPECT_TRUE(waitFor([&] { return !layer->isVisible(); }));
}

TEST_F(MixerScreen, ClickOnlyEntryShowsWiderClickAndMasterCentred) {
    writeSong({"a", 120, 4, 4, {"bass", "drums", "guitar", "keys"}});
    start();
    select("a");
    ASSERT_TRUE(showMixer({1200, 640}));
    app->loadDummyEntry(SetlistEntry::dummy("Warm-up", "", 128.5, {3, 4}, true, std::nullopt, {}, ""));
    settle();

    // w stays that of the last song's four stems: 1200 / 6 = 200, so 300 each.
    QQuickItem* click = find("clickOnlyClickStrip");
    QQuickItem* master = find("clickOnlyMasterStrip");
    ASSERT_TRUE(click && master);
    EXPECT_DOUBLE_EQ(click->width(), 300.0);
    EXPECT_DOUBLE_EQ(master->width(), 300.0);
    EXPECT_NEAR(click->mapToScene({0, 0}).x(), (1200.0 - 601.0) / 2, 0.5);
    EXPECT_FALSE(find("songRow")->isVisible());

    EXPECT_EQ(text(find("title")), "WARM-UP");
    EXPECT_TRUE(find("clickOnlyBadge")->isVisible());
    EXPECT_EQ(text(find("tempo")), "129 BPM"); // 128.5, rounded
    EXPECT_FALSE(find("artist")->isVisible());
    EXPECT_FALSE(find("artistDot")->isVisible());
    EXPECT_FALSE(find("scrub")->isVisible());

    // Stop, play and pause do nothing here and are drawn faint.
    for (const char* name : {"stop", "play", "pause"}) {
        EXPECT_FALSE(find(name)->isEnabled()) << name;
        EXPECT_DOUBLE_EQ(find(name)->opacity(), 0.3) << name;
    }
}

TEST_F(MixerScreen, ScrubBarSeeksOnRelease) {
    writeSong({"a", 120, 4, 8});
    start();
    select("a");
    ASSERT_TRUE(showMixer());
    QQuickItem* scrub = find("scrub");
    ASSERT_TRUE(scrub);
    const auto at = [&](double fraction) {
        return scrub->mapToScene({scrub->width() * fraction, scrub->height() / 2}).toPoint();
    };

    // Pressing moves the knob, not the song; releasing seeks once.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, at(0.75));
    EXPECT_TRUE(app->isScrubbing());
    EXPECT_DOUBLE_EQ(app->playbackProgress(), 0.0);
    EXPECT_DOUBLE_EQ(find("scrubFill")->width(), scrub->width() * 0.75);
    grab("mixer_scrubbing.png");
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at(0.75));
    EXPECT_FALSE(app->isScrubbing());
    EXPECT_DOUBLE_EQ(app->playbackProgress(), 0.75);
    EXPECT_DOUBLE_EQ(app->playbackTime(), 6.0);
    settle();
    EXPECT_EQ(text(find("time")), "0:06");
    EXPECT_EQ(text(find("bar")), "4"); // 6 s at 120 in 4/4: bar 3 from 0, beat 0
    EXPECT_EQ(text(find("beat")), "1");

    // Dragging past the left end seeks to the start.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, at(0.5));
    QTest::mouseMove(view.get(), at(-0.3));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at(-0.3));
    EXPECT_DOUBLE_EQ(app->playbackProgress(), 0.0);
}

TEST_F(MixerScreen, CountInOverlayCountsBarsAndBeatsThenGo) {
    nightDrive(120.0);
    start();
    select("night");
    ASSERT_TRUE(showMixer());
    app->setCountInBars(2);
    click(find("play"));

    QQuickItem* overlay = find("countInOverlay");
    QQuickItem* count = find("countInText");
    ASSERT_TRUE(until([&] { return text(count) == "1.3"; }, 5));
    settle();
    // The overlay fades in over 0.2 s of the scene's own time.
    EXPECT_TRUE(waitFor([&] { return overlay->opacity() == 1.0; })) << overlay->opacity();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(text(find("countInText")), "1.3");
    EXPECT_EQ(text(find("countInTempo")), "120 BPM");
    for (int dot = 1; dot <= 4; ++dot) {
        QQuickItem* d = find(("beatDot" + std::to_string(dot)).c_str());
        const QColor orange = ui::toColor(ui::palette::clickOrange);
        EXPECT_TRUE(waitFor([&] { return (d->property("color").value<QColor>() == orange) == (dot <= 3); })) << dot;
    }
    pumpEvents(std::chrono::milliseconds(300)); // the fade-in and the dot's growth
    grab("mixer_count_in.png");

    ASSERT_TRUE(until([&] { return text(count) == "GO!"; }, 5));
    settle();
    EXPECT_EQ(text(find("countInText")), "GO!");
    EXPECT_FALSE(find("countInDots")->isVisible());
    ASSERT_TRUE(until([&] { return !countInModel()->shown(); }, 2));
    EXPECT_TRUE(waitFor([&] { return !overlay->isVisible(); }));
}

TEST_F(MixerScreen, CountInOverlayShowsTheClicksMetreAndTempo) {
    // A waltz whose click runs at a tempo of its own: three dots, the click's tempo.
    writeSong({"waltz", 90, 3, 8, {"bass", "drums"}});
    start();
    select("waltz");
    app->setActiveClickBpm(96.0);
    ASSERT_TRUE(showMixer());
    app->setCountInBars(1);
    click(find("play"));
    ASSERT_TRUE(until([&] { return text(find("countInText")) == "1.2"; }, 5));
    settle();
    QQuickItem* overlay = find("countInOverlay");
    ASSERT_TRUE(waitFor([&] { return overlay->opacity() == 1.0; })) << overlay->opacity();
    EXPECT_EQ(text(find("countInTempo")), "96 BPM");
    int dots = 0;
    for (QQuickItem* d : find("countInDots")->childItems()) dots += d->objectName().startsWith("beatDot");
    EXPECT_EQ(dots, 3);
    pumpEvents(std::chrono::milliseconds(300)); // the fade-in
    grab("mixer_count_in_waltz.png");
}

// Whatever counts in, the overlay shows the engine's count-in: its beat, the
// click's metre (a click-only waltz after a 4/4 song shows three dots) and
// tempo; it goes when the count-in ends, on stop and on pause.
TEST_F(MixerScreen, CountInOverlayFollowsTheEnginesCountIn) {
    nightDrive(120.0);
    start();
    select("night");
    ASSERT_TRUE(showMixer());
    const auto night = [this] { select("night"); };
    const auto waltzIntro = [this] {
        app->loadDummyEntry(SetlistEntry::dummy("Waltz Intro", "", 90, {3, 4}, true, std::nullopt, {}, ""));
    };
    expectCountInRows({
        {"song in 4/4", night, 2, 4, "120 BPM", CountInEnd::completes, ""},
        {"click-only entry in 3/4", waltzIntro, 1, 3, "90 BPM", CountInEnd::stop, "mixer_count_in_click_only.png"},
        {"the song again", night, 1, 4, "120 BPM", CountInEnd::pause, ""},
    });
}

TEST_F(MixerScreen, StopStaysClickableDuringTheCountIn) {
    nightDrive(120.0);
    start();
    select("night");
    ASSERT_TRUE(showMixer());
    app->setCountInBars(2);
    click(find("play"));
    ASSERT_TRUE(until([&] { return countInModel()->shown(); }, 5));
    settle();
    ASSERT_TRUE(waitFor([&] { return find("countInOverlay")->opacity() == 1.0; })); // fully over the transport
    click(find("stop"));
    EXPECT_FALSE(app->isPlaying());
    EXPECT_FALSE(countInModel()->shown());
}

TEST_F(MixerScreen, TransportControlsDriveTheApplicationState) {
    writeSong({"a", 120, 4, 8});
    start();
    select("a");
    ASSERT_TRUE(showMixer());

    // Count-in: 2 -> 4 -> 0 -> 1 -> 2; without a count-in there is no audio switch.
    const int expected[] = {4, 0, 1, 2};
    for (int bars : expected) {
        click(find("countIn"));
        EXPECT_EQ(app->countInBars(), bars);
        EXPECT_EQ(find("countInAudio")->isVisible(), bars >= 1) << bars;
    }
    click(find("countInAudio"));
    EXPECT_FALSE(app->countInAudioEnabled());

    // Play with its count-in, pause during it: the application state's pause.
    app->setCountInAudioEnabled(true);
    click(find("play"));
    ASSERT_TRUE(until([&] { return countInModel()->shown(); }, 2));
    click(find("pause"));
    EXPECT_TRUE(app->isPaused());
    EXPECT_TRUE(app->isPlaying());
    EXPECT_FALSE(countInModel()->shown());

    // Locked: pause cannot resume; play still plays.
    click(find("lock"));
    EXPECT_TRUE(app->mixerLocked());
    EXPECT_FALSE(find("pause")->isEnabled());
    EXPECT_DOUBLE_EQ(find("pause")->opacity(), 0.4);
    click(find("play"));
    EXPECT_FALSE(app->isPaused());
    click(find("stop"));
    EXPECT_FALSE(app->isPlaying());

    click(find("library"));
    EXPECT_EQ(app->currentView(), AppState::AppView::library);
    click(find("setlist"));
    EXPECT_EQ(app->currentView(), AppState::AppView::setlist);
    EXPECT_FALSE(find("live")->isVisible());

    click(find("routing"));
    EXPECT_TRUE(screen->showRoutingSheet());
}

} // namespace
} // namespace vellor::mixer::test
