// The strips on the application state itself (offline audio, manual clock):
// a song's saved mix reaches the stem, click and master strips after their
// read-back delays, mutes set by the mix show as a solo, the master meter
// lights from the playing mix, the sync controls drive the click's beat
// offset and tempo, and a controller's command reaches the strip of the
// channel it names.
#include "app/mixer/AppStateMixerHost.h"
#include "app/mixer/ChannelStripModel.h"
#include "app/mixer/ClickStripModel.h"
#include "app/mixer/ClickSyncModel.h"
#include "app/mixer/MasterStripModel.h"
#include "app/mixer/MixerModule.h"
#include "app/state/SongStateFiles.h"
#include "app/ui/SegmentMeter.h"
#include "tests/app/state/AppStateRig.h"
#include "tests/engine/network/ControllerClient.h"
#include "tests/support/QuickPage.h"

#include <QQmlContext>

#include <functional>
#include <map>
#include <memory>

namespace vellor::mixer {
namespace {

class StripsOnTheApp : public vellor::test::AppStateRig {
protected:
    static void SetUpTestSuite() {
        vellor::test::useSoftwareRenderer();
        initialize();
    }

    void SetUp() override {
        writeSong({.id = "first", .stems = {"bass", "drums", "vocals"}});
        writeSong({.id = "second", .bpm = 96, .stems = {"bass", "drums", "vocals"}});
        start();
        host = std::make_unique<AppStateMixerHost>(*app);
    }
    void TearDown() override {
        strips.clear();
        host.reset();
        AppStateRig::TearDown();
    }

    void showStrips() {
        for (const char* name : {"bass", "drums", "vocals"}) {
            auto strip = std::make_unique<ChannelStripModel>();
            strip->setHost(host.get());
            strip->setInstrumentName(QString::fromLatin1(name));
            strip->appear();
            strips[name] = std::move(strip);
        }
    }

    std::unique_ptr<AppStateMixerHost> host;
    std::map<std::string, std::unique_ptr<ChannelStripModel>> strips;
};

TEST_F(StripsOnTheApp, ASongsSavedMixReachesTheStripsAtOnce) {
    MixerSnapshot mix;
    mix.stemVolumes = {{"bass", 0.5f}, {"drums", 0.25f}, {"vocals", 1.0f}};
    mix.stemMutes = {{"bass", true}, {"drums", true}, {"vocals", false}};
    mix.stemSolos = {{"bass", false}, {"drums", false}, {"vocals", true}};
    mix.masterVolume = 0.5f;
    mix.clickEnabled = true;
    mix.clickVolume = 0.75f;
    mix.countInBars = 1;
    ASSERT_TRUE(songfiles::saveMix(folder("second"), mix).ok());

    select("first");
    showStrips();
    MasterStripModel master;
    master.setHost(host.get());
    master.appear();
    ClickStripModel click;
    click.setHost(host.get());
    click.appear();
    EXPECT_EQ(strips["vocals"]->volumeDB(), QStringLiteral("-1.9"));
    EXPECT_FALSE(click.isEnabled());

    select("second");
    // The mix shows at once: the strips follow the engine.
    EXPECT_TRUE(strips["vocals"]->isSoloed());
    EXPECT_EQ(strips["bass"]->volumeDB(), QStringLiteral("-6.0"));
    EXPECT_EQ(strips["vocals"]->volumeDB(), QStringLiteral("+0.0"));
    EXPECT_TRUE(strips["drums"]->isMuted());
    EXPECT_FALSE(strips["vocals"]->isMuted());
    EXPECT_EQ(master.gainText(), QStringLiteral("-6.0 dB"));
    EXPECT_TRUE(click.isEnabled());
    EXPECT_EQ(click.volumeText(), QStringLiteral("75"));
    EXPECT_TRUE(app->clickEnabled());

    // Pressing S on the soloed vocals brings every stem back.
    strips["vocals"]->toggleSolo();
    EXPECT_TRUE(app->engine().userMuted().empty());
    EXPECT_FALSE(strips["vocals"]->isSoloed());
}

TEST_F(StripsOnTheApp, TheMasterMeterLightsFromThePlayingMix) {
    select("first");
    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("mixerHost"), host.get());
    QQuickItem* root = vellor::test::showQml(
        view, "import QtQuick\nimport Vellor.Mixer\nItem { width: 120; height: 360\n"
              "  MasterStrip { host: mixerHost; width: 104 } }");
    ASSERT_TRUE(root);
    auto* meter = qobject_cast<ui::SegmentMeter*>(vellor::test::findItem(root, QStringLiteral("meter")));
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->litCount(), 0);

    app->setCountInBars(0);
    app->play();
    // Position stems climb to full scale within a second and a half.
    seconds(1.5);
    EXPECT_TRUE(vellor::test::waitFor([&] { return meter->litCount() >= 12; })) << meter->litCount();
    app->stop();
    EXPECT_TRUE(vellor::test::waitFor([&] { return meter->litCount() == 0; }));
}

TEST_F(StripsOnTheApp, TheClickSwitchStartsTheClickOnceWhilePlaying) {
    select("first"); // 120 BPM
    ClickStripModel strip;
    strip.setHost(host.get());
    strip.appear();
    app->setCountInBars(0);
    app->play();
    seconds(0.2);

    logs.clear();
    strip.toggleEnabled();
    EXPECT_TRUE(app->clickEnabled());
    EXPECT_TRUE(app->engine().clickTrack().isEnabled());
    EXPECT_EQ(logs.count("[ClickTrack] 🎵 Synced click at 120.0 BPM"), 1);
    strip.toggleEnabled();
    EXPECT_FALSE(app->clickEnabled());
    EXPECT_FALSE(app->engine().clickTrack().isEnabled());
    app->stop();
}

TEST_F(StripsOnTheApp, SyncControlsDriveTheClickOffsetAndTempo) {
    select("second"); // 96 BPM
    ClickSyncModel sync;
    sync.setHost(host.get());
    EXPECT_EQ(sync.tempoText(), QStringLiteral("96.0"));
    for (double step : {0.01, 0.01, -0.001}) sync.nudgeBeatOffset(step);
    sync.nudgeClickBpm(1);
    sync.nudgeClickBpm(-0.1);
    EXPECT_EQ(sync.offsetText(), QStringLiteral("+19ms"));
    EXPECT_EQ(sync.tempoText(), QStringLiteral("96.9"));
    EXPECT_EQ(sync.tempoDifferenceText(), QStringLiteral("+0.9"));
    EXPECT_NEAR(app->engine().clickTrack().beatOffset(), 0.019, 1e-12);
    EXPECT_NEAR(app->engine().clickTrack().bpm(), 96.9, 1e-9);
    // Kept with the song, and read again when it is selected.
    select("first");
    EXPECT_EQ(sync.offsetText(), QStringLiteral("+0ms"));
    EXPECT_FALSE(sync.tempoOverridden());
    select("second");
    EXPECT_EQ(sync.offsetText(), QStringLiteral("+19ms"));
    EXPECT_EQ(sync.tempoText(), QStringLiteral("96.9"));

    sync.resetBeatOffset();
    sync.resetClickBpm();
    EXPECT_FALSE(sync.offsetSet());
    EXPECT_FALSE(sync.tempoOverridden());
    EXPECT_DOUBLE_EQ(app->engine().clickTrack().bpm(), 96.0);
}

// A controller names a channel as the song does, in any script: its level
// and mute reach the control the channel's strip reads (and no other), the
// status it gets back names the channel, and a saved mix keeps it.
TEST_F(StripsOnTheApp, ARemoteCommandReachesTheStripOfItsChannelWhateverItsName) {
    const std::string sung = "Gesang 2 ä";
    const QString name = QString::fromStdString(sung);
    writeSong({.id = "names", .stems = {sung, "bass"}});
    host.reset();
    app.reset();
    start();
    host = std::make_unique<AppStateMixerHost>(*app);
    select("names");
    ChannelStripModel strip, bass;
    for (ChannelStripModel* s : {&strip, &bass}) s->setHost(host.get());
    strip.setInstrumentName(name);
    bass.setInstrumentName(QStringLiteral("bass"));
    strip.appear();
    bass.appear();
    vellor::test::Controller controller;
    ASSERT_TRUE(controller.open(app->engine().controlServer().port()));

    struct Row {
        const char* command;
        std::function<bool()> shows;
    };
    const Row rows[] = {
        {R"({"type":"mixer","instrument":"Gesang 2 ä","value":0.25})",
         [&] { return strip.volume() == 0.25 && bass.volume() == double(VellorAudioEngine::kDefaultVolume); }},
        {R"({"type":"mixer","instrument":"Gesang 2 ä","boolValue":true})", [&] { return strip.isMuted() && !bass.isMuted(); }},
    };
    for (const Row& row : rows) {
        controller.send(QString::fromUtf8(row.command));
        EXPECT_TRUE(vellor::test::waitFor(row.shows, vellor::test::kWait)) << row.command;
    }

    const auto statusNames = [&] {
        if (controller.received.empty()) return false;
        const json::Json status = controller.message(controller.received.size() - 1);
        for (const auto& i : status["instruments"])
            if (i["name"] == sung) return i["volume"] == 0.25 && i["isMuted"] == true;
        return false;
    };
    EXPECT_TRUE(vellor::test::waitFor(statusNames, vellor::test::kWait));
    ASSERT_TRUE(songfiles::saveMix(folder("names"), app->captureMixerSnapshot()).ok());
    const auto saved = songfiles::loadMix(folder("names"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->stemVolumes.at(name), 0.25f);
    EXPECT_TRUE(saved->stemMutes.at(name));
}

} // namespace
} // namespace vellor::mixer
