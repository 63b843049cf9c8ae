// The panel's logic without a window: what each control writes, the reset
// of each tab, the dialog's texts, closing, the gain-reduction meter, and
// the container's rules for chain, tempo and visibility.
#include "app/effects/ChannelEffectsPanelModel.h"
#include "app/effects/EffectsPanelContainer.h"
#include "platform/core/Scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace vellor::effects {
namespace {

// A chain in which every field differs from its default.
EffectsChain editedChain() {
    EffectsChain c;
    // The braces fill the fields by position, so the values must follow the order of declaration.
    // Each band is frequency, gain, Q and its on switch. The mode is neve, which an EQ reset also
    // stores, so the reset test switches to parametric before it looks for a change.
    c.eq = {true, EQMode::neve, true, 160, 3, -4, 700, 5, 6400, -2, true,
            {50, 2, 2, false}, {800, -3, 0.5, true}, {4000, 4, 3, false}, {15000, -1, 0.7, true}};
    c.compressor = {true, -30, 8, 5, 300, 6, 6};
    c.reverb = {true, 0.9, 0.1, 40, 0.6};
    c.delay = {true, 1.2, 0.5, 0.4, false, 3};
    c.pitchShift = {true, -5, 30};
    c.distortion = {true, 7, 0.8, 5};
    return c;
}

// The host side of the panel's bindings: the stored chain and every write.
struct Harness {
    // The bindings made below capture this object by address, so a Harness must stay in place and
    // outlive its panel. The tests get this by declaring the harness before the panel.
    EffectsChain stored = editedChain();
    std::vector<EffectsChain> writes;
    std::vector<bool> visibilityWrites;
    bool visible = true;
    ManualScheduler clock;
    float reduction = 0.0f;
    int reductionReads = 0;

    std::unique_ptr<ChannelEffectsPanelModel> make(const QString& channel = QStringLiteral("vocals"),
                                                   double bpm = 120) {
        ChannelEffectsPanelModel::Options o;
        o.scheduler = &clock;
        // Counting the calls lets a test tell a meter that read zero from a meter that did not
        // read.
        o.gainReductionDb = [this] {
            ++reductionReads;
            return reduction;
        };
        return std::make_unique<ChannelEffectsPanelModel>(
            channel, QColor(Qt::yellow), bpm,
            ChainBinding{[this] { return stored; },
                         [this](const EffectsChain& c) {
                             stored = c;
                             writes.push_back(c);
                         }},
            FlagBinding{[this] { return visible; },
                        [this](bool v) {
                            visible = v;
                            visibilityWrites.push_back(v);
                        }},
            o);
    }
};

TEST(EffectsPanel, EachControlWritesTheWholeChainWithOnlyItsOwnField) {
    struct Case {
        const char* key;
        std::function<void(EffectsControl&)> act;
        std::function<void(EffectsChain&)> expected;
        const char* text; // what the control reads afterwards ("" to skip)
    };
    // The rows cover ends and middle of the travel, lists, switches and steps. Threshold starts at
    // -60 dB and ratio stops at 20, shown as infinity. Feedback 0.29 reads 28% because 0.29 * 100
    // is 28.999... in floating point and the text drops the fraction. Semitones step from the
    // stored -5 to -4, position 0.2525 stores a whole number of cents, and a mix position of 2.5
    // is held at 1.
    const Case cases[] = {
        {"compressor.threshold", [](auto& c) { c.move(0); }, [](auto& e) { e.compressor.threshold = -60; }, "-60dB"},
        {"compressor.ratio", [](auto& c) { c.move(1); }, [](auto& e) { e.compressor.ratio = 20; }, "∞:1"},
        {"compressor.attack", [](auto& c) { c.move(0); }, [](auto& e) { e.compressor.attack = 1; }, "1ms"},
        {"compressor.release", [](auto& c) { c.move(1); }, [](auto& e) { e.compressor.release = 2000; }, "2000ms"},
        {"compressor.makeupGain", [](auto& c) { c.move(0.5); }, [](auto& e) { e.compressor.makeupGain = 12; }, "+12dB"},
        {"eq.lowGain", [](auto& c) { c.move(1); }, [](auto& e) { e.eq.lowGain = 18; }, "+18.0"},
        {"eq.highGain", [](auto& c) { c.move(0); }, [](auto& e) { e.eq.highGain = -18; }, "-18.0"},
        {"eq.lowMidFreq", [](auto& c) { c.choose(0); }, [](auto& e) { e.eq.lowMidFreq = 220; }, "220"},
        {"eq.highMidFreq", [](auto& c) { c.choose(4); }, [](auto& e) { e.eq.highMidFreq = 12000; }, "12k"},
        {"eq.hpfFreq", [](auto& c) { c.choose(5); }, [](auto& e) { e.eq.hpfFreq = 300; }, "300"},
        {"eq.hpfEnabled", [](auto& c) { c.toggle(); }, [](auto& e) { e.eq.hpfEnabled = false; }, ""},
        {"eq.lpfEnabled", [](auto& c) { c.toggle(); }, [](auto& e) { e.eq.lpfEnabled = false; }, ""},
        {"eq.isEnabled", [](auto& c) { c.toggle(); }, [](auto& e) { e.eq.isEnabled = false; }, ""},
        {"eq.mode", [](auto& c) { c.choose(1); }, [](auto& e) { e.eq.mode = EQMode::parametric; }, ""},
        {"eq.band1.freq", [](auto& c) { c.move(0); }, [](auto& e) { e.eq.band1.freq = 20; }, "20"},
        {"eq.band2.gain", [](auto& c) { c.move(0.5); }, [](auto& e) { e.eq.band2.gain = 0; }, "0"},
        {"eq.band4.q", [](auto& c) { c.move(1); }, [](auto& e) { e.eq.band4.q = 10; }, "10.0"},
        {"eq.band3.isEnabled", [](auto& c) { c.toggle(); }, [](auto& e) { e.eq.band3.isEnabled = true; }, ""},
        {"compressor.isEnabled", [](auto& c) { c.toggle(); }, [](auto& e) { e.compressor.isEnabled = false; }, ""},
        {"reverb.roomSize", [](auto& c) { c.move(0.25); }, [](auto& e) { e.reverb.roomSize = 0.25; }, "25%"},
        {"reverb.preDelay", [](auto& c) { c.move(1); }, [](auto& e) { e.reverb.preDelay = 100; }, "100ms"},
        {"delay.feedback", [](auto& c) { c.move(0.29); }, [](auto& e) { e.delay.feedback = 0.29; }, "28%"},
        {"delay.isTempoSynced", [](auto& c) { c.toggle(); }, [](auto& e) { e.delay.isTempoSynced = true; }, ""},
        {"delay.beatDivision", [](auto& c) { c.choose(0); }, [](auto& e) { e.delay.beatDivision = 0; }, ""},
        {"delay.time", [](auto& c) { c.move(1); }, [](auto& e) { e.delay.time = 2; }, "2.00s"},
        {"pitchShift.semitones", [](auto& c) { c.step(1); }, [](auto& e) { e.pitchShift.semitones = -4; }, "-4"},
        {"pitchShift.cents", [](auto& c) { c.move(0.2525); }, [](auto& e) { e.pitchShift.cents = -49; }, "-49¢"},
        {"distortion.preset", [](auto& c) { c.choose(18); }, [](auto& e) { e.distortion.preset = 18; }, ""},
        {"distortion.preGain", [](auto& c) { c.move(1); }, [](auto& e) { e.distortion.preGain = 20; }, "20 dB"},
        {"distortion.mix", [](auto& c) { c.move(2.5); }, [](auto& e) { e.distortion.mix = 1; }, "100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Harness h;
        auto panel = h.make();
        EffectsControl* control = panel->control(QString::fromLatin1(c.key));
        ASSERT_NE(control, nullptr);
        c.act(*control);
        // The expectation starts from the same edited chain and changes one field, so comparing
        // whole chains also catches a control that disturbs a neighbouring field or falls back to
        // defaults.
        EffectsChain expected = editedChain();
        c.expected(expected);
        // One gesture must give exactly one write. The check is fatal because the next line
        // indexes the first write.
        ASSERT_EQ(h.writes.size(), 1u);
        EXPECT_TRUE(h.writes[0] == expected);
        // An empty string's first character is its terminating zero, so such rows skip the text.
        // The others are decoded as UTF-8 because of signs such as ∞ and ¢.
        if (*c.text) {
            EXPECT_EQ(control->text(), QString::fromUtf8(c.text));
        }
    }
}

TEST(EffectsPanel, OutOfListAndOutOfRangeValuesShowAsStoredUntilEdited) {
    Harness h;
    h.stored = EffectsChain{};
    h.stored.eq.lowMidFreq = 500; // written by another editor
    h.stored.eq.band2.freq = 100; // below LMF's 200 Hz
    h.stored.delay.beatDivision = 5;
    auto panel = h.make();

    EffectsControl* lmf = panel->control(QStringLiteral("eq.lowMidFreq"));
    // 500 is no entry of the list, so no segment is marked while the text still shows the stored
    // number.
    EXPECT_EQ(lmf->index(), -1);
    EXPECT_EQ(lmf->text(), QStringLiteral("500"));
    lmf->choose(2);
    EXPECT_EQ(h.stored.eq.lowMidFreq, 700);
    lmf->choose(4); // no such segment
    // The count is still one from choosing 700: an index past the end writes nothing instead of
    // being clamped to the last entry.
    EXPECT_EQ(h.writes.size(), 1u);

    EffectsControl* freq = panel->control(QStringLiteral("eq.band2.freq"));
    // The position is clamped to the start of the travel, but the text keeps the stored 100, so
    // the two disagree until an edit.
    EXPECT_EQ(freq->position(), 0.0);
    EXPECT_EQ(freq->text(), QStringLiteral("100"));
    // Writing position 0 back stores the bottom of the range, 200, so even a still press replaces
    // an out-of-range value.
    freq->move(freq->position()); // a press without movement
    EXPECT_DOUBLE_EQ(h.stored.eq.band2.freq, 200);

    EXPECT_EQ(panel->control(QStringLiteral("delay.beatDivision"))->index(), -1);
    EXPECT_EQ(panel->control(QStringLiteral("eq.hpfFreq"))->text(), QStringLiteral("80"));
}

TEST(EffectsPanel, ResetRestoresTheDefaultsOfTheVisibleTabOnly) {
    struct Case {
        EffectsTab tab;
        // The chain after each write, from the edited chain.
        std::vector<std::function<void(EffectsChain&)>> steps;
    };
    // EQ and COMP reset with one write. FX resets four members with one write each, in the order
    // reverb, delay, pitch shift, distortion, so a host sees partly reset chains in between.
    const Case cases[] = {
        {EffectsTab::eq, {[](auto& c) { c.eq = EQSettings{}; }}},
        {EffectsTab::comp, {[](auto& c) { c.compressor = CompressorSettings{}; }}},
        {EffectsTab::fx,
         {[](auto& c) { c.reverb = ReverbSettings{}; }, [](auto& c) { c.delay = DelaySettings{}; },
          [](auto& c) { c.pitchShift = PitchShiftSettings{}; }, [](auto& c) { c.distortion = DistortionSettings{}; }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.tab).toStdString());
        Harness h;
        h.stored.eq.mode = EQMode::parametric;
        auto panel = h.make();
        panel->setActiveTab(c.tab);
        EXPECT_TRUE(h.writes.empty()); // switching tabs writes nothing
        panel->resetCurrentTab();
        EffectsChain expected = editedChain();
        expected.eq.mode = EQMode::parametric;
        ASSERT_EQ(h.writes.size(), c.steps.size());
        // The expected chain is carried from step to step: the second FX write must hold the reset
        // reverb as well as the reset delay, with EQ and compressor as edited.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i](expected);
            EXPECT_TRUE(h.writes[i] == expected) << "write " << i;
        }
        EXPECT_EQ(panel->activeTab(), c.tab);
    }
    // The EQ reset stores NEVE, and the editor shown follows it.
    Harness h;
    // No tab is chosen here: a new panel starts on EQ, and the reset acts on that.
    h.stored.eq.mode = EQMode::parametric;
    auto panel = h.make();
    EXPECT_EQ(panel->control(QStringLiteral("eq.mode"))->index(), 1);
    panel->resetCurrentTab();
    EXPECT_EQ(h.stored.eq.mode, EQMode::neve);
    EXPECT_EQ(panel->control(QStringLiteral("eq.mode"))->index(), 0);
    // The buttons read as words of this app; the stored value stays "NEVE".
    EXPECT_EQ(panel->control(QStringLiteral("eq.mode"))->options(), (QStringList{"CONSOLE", "PARAM"}));
    EXPECT_EQ(toString(h.stored.eq.mode), "NEVE");
}

TEST(EffectsPanel, DialogTextsTabsAndClosing) {
    Harness h;
    auto panel = h.make(QStringLiteral("vocals"));
    EXPECT_EQ(panel->channelTitle(), QStringLiteral("VOCALS"));
    EXPECT_EQ(panel->tabs(), (QStringList{"EQ", "COMP", "FX"}));

    panel->setActiveTabText(QStringLiteral("comp")); // case-sensitive: ignored
    EXPECT_EQ(panel->activeTab(), EffectsTab::eq);
    panel->setActiveTabText(QStringLiteral("COMP"));
    EXPECT_EQ(panel->activeTab(), EffectsTab::comp);
    EXPECT_EQ(panel->resetTitle(), QStringLiteral("Reset COMP for vocals?"));
    EXPECT_EQ(panel->resetMessage(), QStringLiteral("This will clear all COMP settings for this channel."));
    EXPECT_EQ(panel->resetAction(), QStringLiteral("Reset COMP"));
    EXPECT_FALSE(effectsTabFromString(QStringLiteral("Eq")));
    EXPECT_EQ(effectsTabFromString(QStringLiteral("FX")), EffectsTab::fx);

    panel->close();
    // Closing goes through the visibility binding with a single false, and the chain is left
    // unwritten.
    EXPECT_EQ(h.visibilityWrites, std::vector<bool>{false});
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(h.writes.empty());
}

TEST(EffectsPanel, MeterReadsTheCompressorOnlyWhileTheCompTabIsShown) {
    const auto tick = Scheduler::seconds(ChannelEffectsPanelModel::kMeterInterval);
    Harness h;
    h.reduction = 10;
    auto panel = h.make();

    h.clock.advance(tick * 3); // EQ tab: not read
    EXPECT_EQ(h.reductionReads, 0);
    EXPECT_EQ(panel->grLevel(), 0.0);

    panel->setActiveTab(EffectsTab::comp);
    EXPECT_EQ(panel->grLevel(), 0.0); // each opening starts from rest
    h.clock.advance(tick);
    // A reading sets the level at once, without smoothing. The scale is not even: 10 dB reaches
    // 0.5, but the next 10 dB add only 0.25.
    EXPECT_DOUBLE_EQ(panel->grLevel(), 0.5);
    h.reduction = 20;
    h.clock.advance(tick);
    EXPECT_DOUBLE_EQ(panel->grLevel(), 0.75);
    // About 30 readings a second.
    const int before = h.reductionReads;
    h.clock.advanceSeconds(1.0);
    // The difference is taken because earlier ticks have already been counted. The tolerance of
    // one allows for a reading that falls on the edge of the second.
    EXPECT_NEAR(h.reductionReads - before, 30, 1);

    // Another tab, or a hidden panel, stops the readings.
    panel->setActiveTab(EffectsTab::fx);
    EXPECT_EQ(panel->grLevel(), 0.0);
    const int stopped = h.reductionReads;
    h.clock.advanceSeconds(1.0);
    EXPECT_EQ(h.reductionReads, stopped);
    panel->setActiveTab(EffectsTab::comp);
    // The flag changes behind the panel's back, so reload() is needed before it notices. The clock
    // stands still between opening COMP and hiding, which is why the count stays as it was:
    // opening the tab does not read at once.
    h.visible = false;
    panel->reload();
    h.clock.advanceSeconds(1.0);
    EXPECT_EQ(h.reductionReads, stopped);
    EXPECT_EQ(panel->grLevel(), 0.0);
}

// The application state as the container sees it.
struct FakeState {
    std::map<QString, EffectsChain> chains;
    std::vector<std::pair<QString, EffectsChain>> sets;
    std::optional<QString> selected;
    std::optional<double> songBpm;

    // The functions handed out here point into this object, so it must outlive the container that
    // uses them.
    EffectsPanelHost host() {
        EffectsPanelHost h;
        h.effectsChain = [this](const QString& ch) {
            // Looking up with find keeps a read from adding an entry; the test relies on that when
            // it expects no stored chains before the first edit.
            const auto it = chains.find(ch);
            return it == chains.end() ? EffectsChain{} : it->second;
        };
        h.setEffectsChain = [this](const EffectsChain& c, const QString& ch) {
            chains[ch] = c;
            sets.emplace_back(ch, c);
        };
        h.selectedEffectsChannel = [this] { return selected; };
        h.clearSelectedEffectsChannel = [this] { selected.reset(); };
        h.selectedSongBpm = [this] { return songBpm; };
        return h;
    }
};

TEST(EffectsPanelContainer, ShowsTheStateChainTempoAndSelectionAndClosesBySelection) {
    ManualScheduler clock;
    FakeState state;
    state.selected = QStringLiteral("master");
    EffectsPanelContainer container(state.host(), QStringLiteral("master"), QColor(Qt::white), &clock);
    // The container owns this panel and keeps the same one through refresh() and setChannel(), so
    // the pointer is used to the end of the test.
    ChannelEffectsPanelModel* panel = container.panel();

    // No chain kept: defaults shown, nothing stored until the first edit.
    EXPECT_EQ(panel->control(QStringLiteral("compressor.threshold"))->text(), QStringLiteral("-20dB"));
    EXPECT_TRUE(state.chains.empty());
    // No song: tempo 120; a song's tempo is passed unrounded.
    EXPECT_EQ(panel->bpm(), 120.0);
    // A beat at 120 BPM lasts 60 / 120 = 0.5 s, and the default division is half a beat.
    EXPECT_EQ(panel->delayReadout(), QStringLiteral("≈ 250 ms @ 120 BPM"));
    state.songBpm = 92.5;
    // The fake state sends no signal, so refresh() is what makes the container read tempo and
    // selection again.
    container.refresh();
    EXPECT_EQ(panel->bpm(), 92.5);
    EXPECT_TRUE(panel->isVisible());

    panel->control(QStringLiteral("compressor.ratio"))->move(0);
    ASSERT_EQ(state.sets.size(), 1u);
    EXPECT_EQ(state.sets[0].first, QStringLiteral("master"));
    EXPECT_EQ(state.chains[QStringLiteral("master")].compressor.ratio, 1);

    // Another channel while shown: its name and chain; the tab stays.
    panel->setActiveTab(EffectsTab::comp);
    // The infinity sign appears at 19 already, before the ratio reaches the end of its travel at
    // 20.
    state.chains[QStringLiteral("bass")].compressor.ratio = 19;
    // The selection moves first because visibility follows from it matching the container's
    // channel; left on master, the panel for bass would be hidden.
    state.selected = QStringLiteral("bass");
    container.setChannel(QStringLiteral("bass"), QColor(Qt::green));
    EXPECT_EQ(panel->channelTitle(), QStringLiteral("BASS"));
    EXPECT_EQ(panel->control(QStringLiteral("compressor.ratio"))->text(), QStringLiteral("∞:1"));
    EXPECT_EQ(panel->activeTab(), EffectsTab::comp);
    EXPECT_TRUE(panel->isVisible());

    // Another channel selected elsewhere hides it; closing clears the selection.
    state.selected = QStringLiteral("drums");
    container.refresh();
    EXPECT_FALSE(panel->isVisible());
    state.selected = QStringLiteral("bass");
    container.refresh();
    // Selecting bass again has brought the panel back, so the closing starts from a visible panel.
    // Closing clears the selection in the host, and the panel then counts as hidden without
    // another refresh().
    panel->close();
    EXPECT_FALSE(state.selected.has_value());
    EXPECT_FALSE(panel->isVisible());
    // Still the one write from the ratio: changing channel, hiding and closing store no chain.
    EXPECT_EQ(state.sets.size(), 1u);
}

} // namespace
} // namespace vellor::effects
