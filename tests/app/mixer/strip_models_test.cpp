// The strips' view-models on a host that behaves like the engine and the
// application state: what they show follows every change at once, whoever
// made it; what each press writes; and the exclusive solo.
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

// GoogleTest builds a new fixture for each test, so songs, mutes and queued fader writes never
// carry over from one test to the next.
class StripModels : public ::testing::Test {
protected:
    // One strip per instrument of the selected song, come on screen.
    void showStrips() {
        // Destroys the strips of an earlier call, so a reference taken from strip() is valid only
        // until the next showStrips().
        strips.clear();
        for (const auto& [name, config] : host.selectedSong()->instruments) {
            auto strip = std::make_unique<ChannelStripModel>();
            strip->setHost(&host);
            strip->setInstrumentName(QString::fromStdString(name));
            strip->appear();
            strips.push_back(std::move(strip));
        }
    }
    // Finds a strip by its instrument name. An unknown name throws, which fails the test with that
    // name instead of handing back an invalid reference.
    ChannelStripModel& strip(const char* name) {
        for (auto& s : strips)
            if (s->instrumentName() == QLatin1String(name)) return *s;
        throw std::runtime_error(name);
    }

    // Its clock is moved by hand: a fader write waits there until a test calls clock.runDue().
    FakeMixerHost host;
    // Declared after the host so that the strips are destroyed first, while the host they point to
    // still exists.
    std::vector<std::unique_ptr<ChannelStripModel>> strips;
};

TEST_F(StripModels, ChannelStripShowsTheEnginesValuesWhoeverSetsThem) {
    host.selectSong(makeSong("a", {"bass", "vocals"}));
    showStrips();
    // A channel the engine holds no volume for reads 0.8.
    EXPECT_EQ(strip("vocals").volumeDB(), QStringLiteral("-1.9"));
    // The engine keeps volumes in single precision, and 0.8f widened to double is not 0.8, so the
    // comparison is made in float.
    EXPECT_FLOAT_EQ(float(strip("vocals").volume()), 0.8f);
    EXPECT_FALSE(strip("vocals").isMuted());

    // A saved mix or a controller changes the engine: the strip shows it at
    // once, and says so.
    int volumeSignals = 0, muteSignals = 0;
    // Both counters listen to the vocals strip alone and start after it has appeared. The change
    // to the bass below must therefore leave them at 1.
    QObject::connect(&strip("vocals"), &ChannelStripModel::volumeChanged, [&] { ++volumeSignals; });
    QObject::connect(&strip("vocals"), &ChannelStripModel::mutedChanged, [&] { ++muteSignals; });
    host.setVolume(QStringLiteral("vocals"), 0.5f);
    host.setVolume(QStringLiteral("bass"), 0.1f);
    host.setMuted(QStringLiteral("vocals"), true);
    EXPECT_EQ(strip("vocals").volumeDB(), QStringLiteral("-6.0"));
    EXPECT_TRUE(strip("vocals").isMuted());
    EXPECT_EQ(volumeSignals, 1);
    EXPECT_EQ(muteSignals, 1);
    EXPECT_EQ(strip("bass").volumeDB(), QStringLiteral("-20.0"));
    EXPECT_FALSE(strip("bass").isMuted());
}

TEST_F(StripModels, FaderWritesTheEngineOneTurnLater) {
    host.selectSong(makeSong("a", {"bass", "vocals"}));
    showStrips();
    strip("bass").faderMoved(0.25);
    // The drag has only queued its write, so the engine still holds the default until runDue()
    // runs it.
    EXPECT_FLOAT_EQ(host.channelVolume(QStringLiteral("bass_stem")), 0.8f);
    host.clock.runDue();
    // Both channels of the instrument, in single precision.
    EXPECT_FLOAT_EQ(host.channelVolume(QStringLiteral("bass_stem")), 0.25f);
    EXPECT_FLOAT_EQ(host.channelVolume(QStringLiteral("bass_midi")), 0.25f);
    // 20 x log10(0.25) is -12.04, shown with one decimal.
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
    };
    // A solo shows when exactly one strip of several is unmuted, however the mutes came about. The
    // first S press remembers the mutes it found and a moved solo keeps that memory: with vocals
    // muted, S on drums, S on bass and S on bass again ends with only vocals muted. A solo made by
    // hand has nothing remembered, so ending it clears every mute.
    const std::vector<Row> rows = {
        {"solo one", {{'S', "drums"}}, {"bass", "guitar", "vocals"}, {"drums"}},
        {"solo is exclusive", {{'S', "drums"}, {'S', "bass"}}, {"drums", "guitar", "vocals"}, {"bass"}},
        {"unsolo gives back the mutes from before", {{'M', "vocals"}, {'S', "drums"}, {'S', "drums"}}, {"vocals"}, {}},
        {"a moved solo gives back the mutes from before the first",
         {{'M', "vocals"}, {'S', "drums"}, {'S', "bass"}, {'S', "bass"}}, {"vocals"}, {}},
        {"unsolo of a solo made by hand unmutes all",
         {{'M', "bass"}, {'M', "guitar"}, {'M', "vocals"}, {'S', "drums"}}, {}, {}},
        {"muting all others by hand is a solo",
         {{'M', "bass"}, {'M', "guitar"}, {'M', "vocals"}}, {"bass", "guitar", "vocals"}, {"drums"}},
        {"mute on the soloed strip mutes all",
         {{'S', "guitar"}, {'M', "guitar"}}, {"bass", "drums", "guitar", "vocals"}, {}},
        {"solo clears the strip's own mute", {{'M', "bass"}, {'S', "bass"}}, {"drums", "guitar", "vocals"}, {"bass"}},
    };
    for (const Row& row : rows) {
        // Every row starts without user mutes, cleared before the new strips are built and read
        // them.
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
        // A QSet has no fixed order, so the names are sorted to match the rows, which list them
        // alphabetically.
        muted.sort();
        // The strips stand in the order of the song's instruments, so these lists are compared
        // without sorting.
        for (auto& s : strips) {
            if (s->isSoloed()) soloLit << s->instrumentName();
            if (s->isMuted()) muteLit << s->instrumentName();
        }
        EXPECT_EQ(muted, row.muted) << row.what;
        EXPECT_EQ(soloLit, row.soloLit) << row.what;
        // Every strip the engine silences shows its M lit, a solo's too.
        EXPECT_EQ(muteLit, row.muted) << row.what;
    }
}

TEST_F(StripModels, SoloWithOneStemOrNoSong) {
    // With a single stem, "all the others are muted" holds trivially. The strip must still not
    // show a solo, whether it is muted or not.
    host.selectSong(makeSong("solo", {"vocals"}));
    showStrips();
    strip("vocals").toggleMute();
    EXPECT_FALSE(strip("vocals").isSoloed());
    strip("vocals").toggleSolo(); // only unmutes it
    EXPECT_TRUE(host.userMuted.isEmpty());
    EXPECT_FALSE(strip("vocals").isMuted());
    EXPECT_FALSE(strip("vocals").isSoloed());

    // The strip stays alive although its song is gone, so its button can still be pressed.
    host.selectSong(std::nullopt);
    // Gives the press a mute that it could wrongly clear or replace.
    host.userMuted.insert(QStringLiteral("bass"));
    strip("vocals").toggleSolo(); // nothing
    EXPECT_EQ(host.userMuted, QSet<QString>{QStringLiteral("bass")});
    EXPECT_FALSE(strip("vocals").isSoloed());
}

TEST_F(StripModels, EqButtonsMoveAndCloseTheEffectsSelection) {
    host.selectSong(makeSong("a", {"bass", "vocals"}));
    showStrips();
    // The master shares the host with the stem strips, so all of them read and write the one
    // effectsChannel.
    MasterStripModel master;
    master.setHost(&host);
    master.appear();

    struct Step { const char* press; std::optional<QString> selected; };
    // The steps build on each other: pressing another strip moves the selection, and pressing the
    // selected one again empties it.
    for (const Step& s : {Step{"vocals", QStringLiteral("vocals")}, Step{"bass", QStringLiteral("bass")},
                          Step{"master", QStringLiteral("master")}, Step{"master", std::nullopt},
                          Step{"bass", QStringLiteral("bass")}, Step{"bass", std::nullopt}}) {
        if (QLatin1String(s.press) == QLatin1String("master"))
            master.pressEq();
        else
            strip(s.press).pressEq();
        EXPECT_EQ(host.effectsChannel, s.selected) << s.press;
        // An empty optional equals no string, so after a closing press both strips must read as
        // not selected.
        EXPECT_EQ(master.eqSelected(), s.selected == QStringLiteral("master"));
        EXPECT_EQ(strip("bass").eqSelected(), s.selected == QStringLiteral("bass"));
    }
}

TEST_F(StripModels, LockedMixerLocksStemFadersOnly) {
    host.selectSong(makeSong("a", {"bass", "vocals"}));
    showStrips();
    EXPECT_FALSE(strip("bass").locked());
    // The strips are already on screen and must pick up the lock without appearing again.
    host.setMixerLocked(true);
    EXPECT_TRUE(strip("bass").locked());
    // The buttons go on working.
    strip("bass").toggleMute();
    EXPECT_TRUE(host.isUserMuted(QStringLiteral("bass")));
}

TEST_F(StripModels, BeatLightFollowsTransportMuteAndPulse) {
    // A tempo of 100 makes the pulse 36 / 100 = 0.36 seconds.
    host.selectSong(makeSong("a", {"bass", "vocals"}, 100.0));
    showStrips();
    auto& bass = strip("bass");
    std::vector<bool> animated;
    // The signal's argument tells whether the change of look is to be animated.
    QObject::connect(&bass, &ChannelStripModel::lightChanged, [&](bool a) { animated.push_back(a); });
    EXPECT_DOUBLE_EQ(bass.lightOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(bass.pulseSeconds(), 0.36);

    host.setTransport(true, false);
    EXPECT_TRUE(bass.isActive());
    // The first flip turns the pulse on and gives the bright look, the second turns it off and
    // gives the soft one.
    host.flipBeat();
    EXPECT_DOUBLE_EQ(bass.lightScale(), 1.5);
    EXPECT_DOUBLE_EQ(bass.glowRadius(), 10);
    host.flipBeat();
    EXPECT_DOUBLE_EQ(bass.lightScale(), 1.1);
    // The transport is still running here, so the dim look shows that mute outranks activity.
    bass.toggleMute();
    EXPECT_DOUBLE_EQ(bass.lightOpacity(), 0.12);
    host.setTransport(true, true); // paused
    EXPECT_FALSE(bass.isActive());
    // Only the pulse flips animate.
    EXPECT_EQ(animated, (std::vector<bool>{false, true, true, false, false}));
}

TEST_F(StripModels, MasterShowsAndWritesTheMasterVolume) {
    // Set before the strip has a host, so the strip has to read the value itself rather than hear
    // of a change.
    host.master = 0.5f;
    MasterStripModel master;
    master.setHost(&host);
    master.appear();
    EXPECT_EQ(master.gainText(), QStringLiteral("-6.0 dB"));
    master.faderMoved(1.0);
    host.clock.runDue();
    EXPECT_FLOAT_EQ(host.master, 1.0f);
    // Unlike a stem's "+0.0", the master's text has no plus sign and carries its unit.
    EXPECT_EQ(master.gainText(), QStringLiteral("0.0 dB"));

    // Locking the mixer does not reach the master.
    host.setMixerLocked(true);
    master.faderMoved(0.0);
    host.clock.runDue();
    EXPECT_FLOAT_EQ(host.master, 0.0f);
    EXPECT_EQ(master.gainText(), QStringLiteral("-inf dB"));

    // Another song's mix or a controller sets the master; the strip follows at once.
    host.setMaster(0.1f);
    EXPECT_EQ(master.gainText(), QStringLiteral("-20.0 dB"));
}

TEST_F(StripModels, ClickSwitchTurnsTheGeneratorOnAndOff) {
    struct Row { bool playing, paused; };
    // Stopped, playing and paused: the switch works in each state, but the click counts as active
    // only while playing and not paused.
    for (const Row& r : {Row{false, false}, Row{true, false}, Row{true, true}}) {
        // A host of its own for each row keeps the switch, volume and queued writes of the row
        // before out of this one.
        FakeMixerHost h;
        h.setGenerator(false, 0.6f);
        h.setTransport(r.playing, r.paused);
        ClickStripModel click;
        click.setHost(&h);
        click.appear();
        EXPECT_EQ(click.volumeText(), QStringLiteral("60"));
        // The fader is moved while the click is still off, and its volume must reach the generator
        // all the same.
        click.faderMoved(0.3);
        h.clock.runDue();
        EXPECT_FLOAT_EQ(h.clickVol, 0.3f);

        click.toggleEnabled();
        EXPECT_TRUE(click.isEnabled());
        EXPECT_TRUE(h.clickEnabled);
        EXPECT_EQ(click.clickActive(), r.playing && !r.paused);

        click.toggleEnabled();
        EXPECT_FALSE(h.clickEnabled);
        // Switched off, the click takes the look of a muted stem, even while the transport plays.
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
    // Volume and switch are separate: a volume of 0 silences the click but must not turn it off,
    // or raising the fader again would not bring it back.
    click.faderMoved(0.0);
    host.clock.runDue();
    EXPECT_EQ(click.volumeText(), QStringLiteral("0"));
    EXPECT_FLOAT_EQ(host.clickVol, 0.0f);
    EXPECT_TRUE(host.clickEnabled);
    EXPECT_TRUE(click.isEnabled());
}

TEST_F(StripModels, ClickFollowsTheGeneratorWhoeverSetsIt) {
    host.setGenerator(false, 0.5f);
    ClickStripModel click;
    click.setHost(&host);
    click.appear();
    EXPECT_FALSE(click.isEnabled());
    // No song has been selected on this host, yet the switch and the volume still follow the
    // generator.
    EXPECT_FALSE(click.hasSong());
    int told = 0;
    // Counts changes of the switch only, so the new volume that arrives with the next call adds
    // nothing.
    QObject::connect(&click, &ClickStripModel::enabledChanged, [&] { ++told; });
    // A song's or entry's mix, or a controller.
    host.setGenerator(true, 0.875f);
    // One call sets both the switch and the volume. 0.875 is 87.5 percent, which is cut to 87 and
    // not rounded up.
    EXPECT_TRUE(click.isEnabled());
    EXPECT_EQ(click.volumeText(), QStringLiteral("87"));
    EXPECT_EQ(told, 1);
    host.setGenerator(false, 0.25f);
    EXPECT_FALSE(click.isEnabled());
    EXPECT_EQ(click.volumeText(), QStringLiteral("25"));
}

} // namespace
} // namespace vellor::mixer
