// The strips' view-models on a host that behaves like the engine and the
// application state: read-backs and their delays, what each press writes,
// and the exclusive solo.
#include "app/mixer/ChannelStripModel.h"
#include "app/mixer/ClickStripModel.h"
#include "app/mixer/MasterStripModel.h"
#include "tests/app/mixer/FakeMixerHost.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vellor::mixer {
namespace {

using test::FakeMixerHost;
using test::makeSong;

class StripModels : public ::testing::Test {
protected:
    // One strip per instrument of the selected song, come on screen.
    void showStrips() {
        strips.clear();
        for (const auto& [name, config] : host.selectedSong()->instruments) {
            auto strip = std::make_unique<ChannelStripModel>();
            strip->setHost(&host);
            strip->setInstrumentName(QString::fromStdString(name));
            strip->appear();
            strips.push_back(std::move(strip));
        }
    }
    ChannelStripModel& strip(const char* name) {
        for (auto& s : strips)
            if (s->instrumentName() == QLatin1String(name)) return *s;
        throw std::runtime_error(name);
    }

    FakeMixerHost host;
    std::vector<std::unique_ptr<ChannelStripModel>> strips;
};

TEST_F(StripModels, ChannelStripReadsBackOnAppearingAndAfterASongChange) {
    host.selectSong(makeSong("a", {"bass", "vocals"}));
    showStrips();
    // A channel the engine holds no volume for reads 0.8.
    EXPECT_EQ(strip("vocals").volumeDB(), QStringLiteral("-1.9"));
    EXPECT_FLOAT_EQ(float(strip("vocals").volume()), 0.8f);
    EXPECT_FALSE(strip("vocals").isMuted());

    // The next song's saved mix reaches the engine; the strip follows 0.15 s later.
    host.storeVolume(QStringLiteral("vocals_stem"), 0.5f);
    host.userMuted.insert(QStringLiteral("vocals"));
    host.selectSong(makeSong("b", {"bass", "vocals"}));
    host.clock.advanceSeconds(0.14);
    EXPECT_EQ(strip("vocals").volumeDB(), QStringLiteral("-1.9"));
    host.clock.advanceSeconds(0.02);
    EXPECT_EQ(strip("vocals").volumeDB(), QStringLiteral("-6.0"));
    EXPECT_TRUE(strip("vocals").isMuted());

    // A changed copy of the same song (same id) reads nothing back; no song does.
    host.storeVolume(QStringLiteral("vocals_stem"), 1.0f);
    host.selectSong(makeSong("b", {"bass", "vocals"}, 97.0));
    host.clock.advanceSeconds(1);
    EXPECT_EQ(strip("vocals").volumeDB(), QStringLiteral("-6.0"));
    host.selectSong(std::nullopt);
    host.clock.advanceSeconds(0.15);
    EXPECT_EQ(strip("vocals").volumeDB(), QStringLiteral("+0.0"));
}

TEST_F(StripModels, FaderWritesTheEngineOneTurnLater) {
    host.selectSong(makeSong("a", {"bass", "vocals"}));
    showStrips();
    strip("bass").faderMoved(0.25);
    EXPECT_FLOAT_EQ(host.channelVolume(QStringLiteral("bass_stem")), 0.8f);
    host.clock.runDue();
    // Both channels of the instrument, in single precision.
    EXPECT_FLOAT_EQ(host.channelVolume(QStringLiteral("bass_stem")), 0.25f);
    EXPECT_FLOAT_EQ(host.channelVolume(QStringLiteral("bass_midi")), 0.25f);
    EXPECT_EQ(strip("bass").volumeDB(), QStringLiteral("-12.0"));
}

// Presses on the strips of a four-stem song, and what follows: the engine's
// user mutes, the strips that show a solo and the strips whose M is lit.
TEST_F(StripModels, SoloAndMuteCombinations) {
    struct Press { char button; const char* strip; };
    struct Row {
        const char* what;
        std::vector<Press> presses;
        QStringList muted;
        QStringList soloLit;
        QStringList muteLit;
    };
    const std::vector<Row> rows = {
        {"solo one", {{'S', "drums"}}, {"bass", "guitar", "vocals"}, {"drums"}, {}},
        {"solo is exclusive", {{'S', "drums"}, {'S', "bass"}}, {"drums", "guitar", "vocals"}, {"bass"}, {}},
        {"unsolo unmutes everything, earlier mutes too",
         {{'M', "vocals"}, {'S', "drums"}, {'S', "drums"}}, {}, {}, {"vocals"}},
        {"muting all others by hand is a solo",
         {{'M', "bass"}, {'M', "guitar"}, {'M', "vocals"}}, {"bass", "guitar", "vocals"}, {"drums"},
         {"bass", "guitar", "vocals"}},
        {"mute on the soloed strip mutes all",
         {{'S', "guitar"}, {'M', "guitar"}}, {"bass", "drums", "guitar", "vocals"}, {}, {"guitar"}},
        {"solo clears the strip's own mute", {{'M', "bass"}, {'S', "bass"}}, {"drums", "guitar", "vocals"},
         {"bass"}, {}},
    };
    for (const Row& row : rows) {
        host.userMuted.clear();
        host.selectSong(makeSong("four", {"bass", "drums", "guitar", "vocals"}));
        showStrips();
        for (const Press& p : row.presses) {
            if (p.button == 'S')
                strip(p.strip).toggleSolo();
            else
                strip(p.strip).toggleMute();
        }
        QStringList muted(host.userMuted.begin(), host.userMuted.end()), soloLit, muteLit;
        muted.sort();
        for (auto& s : strips) {
            if (s->isSoloed()) soloLit << s->instrumentName();
            if (s->isMuted()) muteLit << s->instrumentName();
        }
        EXPECT_EQ(muted, row.muted) << row.what;
        EXPECT_EQ(soloLit, row.soloLit) << row.what;
        // Only a strip's own presses change its M: the others keep their look.
        EXPECT_EQ(muteLit, row.muteLit) << row.what;
    }
}

TEST_F(StripModels, SoloWithOneStemOrNoSong) {
    host.selectSong(makeSong("solo", {"vocals"}));
    showStrips();
    strip("vocals").toggleMute();
    EXPECT_FALSE(strip("vocals").isSoloed());
    strip("vocals").toggleSolo(); // only unmutes it
    EXPECT_TRUE(host.userMuted.isEmpty());
    EXPECT_FALSE(strip("vocals").isMuted());
    EXPECT_FALSE(strip("vocals").isSoloed());

    host.selectSong(std::nullopt);
    host.userMuted.insert(QStringLiteral("bass"));
    strip("vocals").toggleSolo(); // nothing
    EXPECT_EQ(host.userMuted, QSet<QString>{QStringLiteral("bass")});
    EXPECT_FALSE(strip("vocals").isSoloed());
}

TEST_F(StripModels, EqButtonsMoveAndCloseTheEffectsSelection) {
    host.selectSong(makeSong("a", {"bass", "vocals"}));
    showStrips();
    MasterStripModel master;
    master.setHost(&host);
    master.appear();

    struct Step { const char* press; std::optional<QString> selected; };
    for (const Step& s : {Step{"vocals", QStringLiteral("vocals")}, Step{"bass", QStringLiteral("bass")},
                          Step{"master", QStringLiteral("master")}, Step{"master", std::nullopt},
                          Step{"bass", QStringLiteral("bass")}, Step{"bass", std::nullopt}}) {
        if (QLatin1String(s.press) == QLatin1String("master"))
            master.pressEq();
        else
            strip(s.press).pressEq();
        EXPECT_EQ(host.effectsChannel, s.selected) << s.press;
        EXPECT_EQ(master.eqSelected(), s.selected == QStringLiteral("master"));
        EXPECT_EQ(strip("bass").eqSelected(), s.selected == QStringLiteral("bass"));
    }
}

TEST_F(StripModels, LockedMixerLocksStemFadersOnly) {
    host.selectSong(makeSong("a", {"bass", "vocals"}));
    showStrips();
    EXPECT_FALSE(strip("bass").locked());
    host.setMixerLocked(true);
    EXPECT_TRUE(strip("bass").locked());
    // The buttons go on working.
    strip("bass").toggleMute();
    EXPECT_TRUE(host.isUserMuted(QStringLiteral("bass")));
}

TEST_F(StripModels, BeatLightFollowsTransportMuteAndPulse) {
    host.selectSong(makeSong("a", {"bass", "vocals"}, 100.0));
    showStrips();
    auto& bass = strip("bass");
    std::vector<bool> animated;
    QObject::connect(&bass, &ChannelStripModel::lightChanged, [&](bool a) { animated.push_back(a); });
    EXPECT_DOUBLE_EQ(bass.lightOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(bass.pulseSeconds(), 0.36);

    host.setTransport(true, false);
    EXPECT_TRUE(bass.isActive());
    host.flipBeat();
    EXPECT_DOUBLE_EQ(bass.lightScale(), 1.5);
    EXPECT_DOUBLE_EQ(bass.glowRadius(), 10);
    host.flipBeat();
    EXPECT_DOUBLE_EQ(bass.lightScale(), 1.1);
    bass.toggleMute();
    EXPECT_DOUBLE_EQ(bass.lightOpacity(), 0.12);
    host.setTransport(true, true); // paused
    EXPECT_FALSE(bass.isActive());
    // Only the pulse flips animate.
    EXPECT_EQ(animated, (std::vector<bool>{false, true, true, false, false}));
}

TEST_F(StripModels, MasterReadsBackAndWritesTheMasterVolume) {
    host.master = 0.5f;
    MasterStripModel master;
    master.setHost(&host);
    master.appear();
    EXPECT_EQ(master.gainText(), QStringLiteral("-6.0 dB"));
    master.faderMoved(1.0);
    host.clock.runDue();
    EXPECT_FLOAT_EQ(host.master, 1.0f);
    EXPECT_EQ(master.gainText(), QStringLiteral("0.0 dB"));

    // Locking the mixer does not reach the master.
    host.setMixerLocked(true);
    master.faderMoved(0.0);
    host.clock.runDue();
    EXPECT_FLOAT_EQ(host.master, 0.0f);
    EXPECT_EQ(master.gainText(), QStringLiteral("-inf dB"));

    // Another song's mix sets the master; the strip follows 0.15 s later.
    host.master = 0.1f;
    host.selectSong(makeSong("b", {"bass"}));
    host.clock.advanceSeconds(0.15);
    EXPECT_EQ(master.gainText(), QStringLiteral("-20.0 dB"));
}

TEST_F(StripModels, ClickSwitchTurnsTheGeneratorOnAndOff) {
    struct Row { bool playing, paused; bool startsClick; };
    for (const Row& r : {Row{false, false, false}, Row{true, false, true}, Row{true, true, true}}) {
        FakeMixerHost h;
        h.setGenerator(false, 0.6f);
        h.setTransport(r.playing, r.paused);
        ClickStripModel click;
        click.setHost(&h);
        click.appear();
        EXPECT_EQ(click.volumeText(), QStringLiteral("60"));
        click.faderMoved(0.3);
        h.clock.runDue();
        EXPECT_FLOAT_EQ(h.clickVol, 0.3f);

        click.toggleEnabled();
        EXPECT_TRUE(click.isEnabled());
        EXPECT_TRUE(h.clickEnabled);
        EXPECT_TRUE(h.appClickEnabled);
        EXPECT_EQ(h.clickRunning, r.startsClick) << r.playing << r.paused;
        EXPECT_EQ(click.clickActive(), r.playing && !r.paused);

        click.toggleEnabled();
        EXPECT_FALSE(h.clickEnabled);
        EXPECT_FALSE(h.appClickEnabled);
        EXPECT_FALSE(h.clickRunning);
        EXPECT_DOUBLE_EQ(click.lightOpacity(), 0.12);
        EXPECT_DOUBLE_EQ(click.glowAlpha(), 0.0);
    }
}

TEST_F(StripModels, ClickFaderAtTheBottomKeepsTheClickOn) {
    host.setGenerator(true, 1.0f);
    ClickStripModel click;
    click.setHost(&host);
    click.appear();
    EXPECT_EQ(click.volumeText(), QStringLiteral("100"));
    click.faderMoved(0.0);
    host.clock.runDue();
    EXPECT_EQ(click.volumeText(), QStringLiteral("0"));
    EXPECT_FLOAT_EQ(host.clickVol, 0.0f);
    EXPECT_TRUE(host.clickEnabled);
    EXPECT_TRUE(click.isEnabled());
}

TEST_F(StripModels, ClickReadsTheGeneratorBackAfterSongAndEntryChanges) {
    host.setGenerator(false, 0.5f);
    ClickStripModel click;
    click.setHost(&host);
    click.appear();
    EXPECT_FALSE(click.isEnabled());
    EXPECT_FALSE(click.hasSong());

    // Two song changes 0.1 s apart: two read-backs, each 0.3 s after its change.
    host.setGenerator(true, 0.7f);
    host.selectSong(makeSong("a", {"bass"}));
    host.clock.advanceSeconds(0.1);
    host.selectSong(makeSong("b", {"bass"}));
    host.clock.advanceSeconds(0.15);
    host.setGenerator(false, 0.25f);
    host.clock.advanceSeconds(0.05); // the first runs now
    EXPECT_FALSE(click.isEnabled());
    EXPECT_EQ(click.volumeText(), QStringLiteral("25"));
    host.setGenerator(true, 0.875f);
    host.clock.advanceSeconds(0.1); // the second
    EXPECT_TRUE(click.isEnabled());
    EXPECT_TRUE(host.appClickEnabled);
    EXPECT_EQ(click.volumeText(), QStringLiteral("87"));
    EXPECT_TRUE(click.hasSong());

    // A live-setlist entry carries its own mix.
    host.setGenerator(false, 0.5f);
    host.setEntryIndex(3);
    host.clock.advanceSeconds(0.29);
    EXPECT_TRUE(click.isEnabled());
    host.clock.advanceSeconds(0.01);
    EXPECT_FALSE(click.isEnabled());
    EXPECT_FALSE(host.appClickEnabled);
    EXPECT_EQ(click.volumeText(), QStringLiteral("50"));
}

} // namespace
} // namespace vellor::mixer
