// The panel on screen (software renderer, offscreen): pointer gestures
// through the window reach the chain and are heard in an offline render of
// the channel, RESET goes through its confirmation, and each tab is grabbed
// to a PNG in the test output folder.
#include "app/effects/ChannelEffectsPanelModel.h"
#include "app/effects/EffectsModule.h"
#include "app/effects/EffectsPanelContainer.h"
#include "app/ui/NeveKnob.h"
#include "app/ui/NeveSwitch.h"
#include "engine/Audio/ChannelEffectsProcessor.h"
#include "engine/Audio/VellorAudioEngine.h"
#include "platform/audio/OfflineDevices.h"
#include "platform/core/Log.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/QuickPage.h"
#include "tests/support/SignalTools.h"
#include "tests/support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vellor::effects {
namespace {

constexpr double kRate = 44100.0;

// One stem channel "vocals" of the real audio graph, rendered offline. The
// panel's chain binding stands where the application state does: it keeps
// the chain and applies it to the channel at once.
class Channel {
public:
    // The fill function writes the stem into a stereo buffer, which goes to disk because the
    // engine takes the stem as a file. The default of 2 s, 88200 frames, is longer than the 1 s
    // renders, so they do not run off the end.
    explicit Channel(const std::function<void(audio::AudioBuffer&)>& fill, double seconds = 2.0) {
        audio::AudioBuffer b(2, static_cast<std::int64_t>(seconds * kRate));
        fill(b);
        EXPECT_TRUE(audio::writeWavFile(dir_.filePath("vocals.wav"), b, kRate, audio::SampleFormat::Float32).ok());
        VellorAudioEngine::Options o;
        o.devices = std::make_shared<audio::OfflineDevices>();
        o.scheduler = &clock_;
        engine_ = std::make_unique<VellorAudioEngine>(o);
        EXPECT_TRUE(engine_->registerStem("vocals_stem", dir_.filePath("vocals.wav"), 0).ok());
        engine_->buildEffectsProcessors();
        EXPECT_TRUE(engine_->start().ok());
    }

    ChainBinding binding() {
        return {[this] { return chain; },
                [this](const EffectsChain& c) {
                    // Assigning to chain directly changes just the stored copy; a write through
                    // this binding also reaches the engine. The tempo of 120 matches the default
                    // of show(), so the panel's delay readout and the rendered delay agree.
                    chain = c;
                    engine_->applyEffectsChain(c, QStringLiteral("vocals"), 120.0);
                }};
    }

    // The channel from its first frame, through its effects.
    audio::AudioBuffer play(double seconds) {
        // Starting at 0 each time makes renders before and after an edit comparable, since they
        // play the same stretch of the stem.
        engine_->stemPlayer("vocals_stem")->play(0.0);
        return engine_->offlineSink()->renderSeconds(seconds);
    }

    const VellorAudioEngine& engine() const { return *engine_; }

    EffectsChain chain;

private:
    // Members are destroyed in reverse order, so the engine goes first, before the clock it points
    // to and the folder that holds its stem. Keep engine_ last.
    LogCapture logs_{true};
    QTemporaryDir dir_;
    ManualScheduler clock_;
    std::unique_ptr<VellorAudioEngine> engine_;
};

// Items made by repeaters, and a dialog's in the window overlay, are found
// through the visual tree.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

std::vector<float> left(const audio::AudioBuffer& b) {
    // The two pointers mark a range of samples to copy, so the result does not depend on the
    // buffer's life. That matters because callers pass temporaries.
    return {b.channel(0), b.channel(0) + b.frames()};
}

class PanelView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt wants the graphics API chosen before the first window is created, hence here and not
        // in show().
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        initialize();
    }

    void show(ChainBinding chain, ChannelEffectsPanelModel::Options options = {}, double bpm = 120) {
        // Whatever scheduler the caller gave is replaced by the fixture's clock, so the meter
        // moves just when a test advances it.
        options.scheduler = &clock_;
        ownPanel_ = std::make_unique<ChannelEffectsPanelModel>(QStringLiteral("vocals"),
                                                               QColor::fromRgbF(0.95, 0.78, 0.15), bpm,
                                                               std::move(chain), FlagBinding{}, options);
        showPanel(ownPanel_.get());
    }

    void showPanel(ChannelEffectsPanelModel* panel) {
        // The panel is borrowed here, either from ownPanel_ or from a container, and must live
        // longer than the view that shows it.
        panel_ = panel;
        view_ = std::make_unique<QQuickView>();
        view_->setColor(QColor::fromRgbF(0.08, 0.08, 0.09));
        QQmlComponent component(view_->engine());
        component.setData("import QtQuick\nimport Vellor.Effects\n"
                          "ChannelEffectsPanel { height: 720 }",
                          QUrl(QStringLiteral("qrc:/test/PanelPage.qml")));
        // A fatal failure returns from this helper alone, so tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        // The panel goes in as an initial property so that it is set before the bindings are first
        // evaluated.
        QObject* root = component.createWithInitialProperties({{"panel", QVariant::fromValue(panel)}});
        ASSERT_TRUE(root) << component.errorString().toStdString();
        view_->setContent(QUrl(), &component, root);
        view_->resize(420, 720);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    template <typename T = QQuickItem>
    T* item(const QString& name) {
        // Null means the name is absent or belongs to another type. The check is not fatal because
        // the function returns a value, so a caller that needs the item should test the pointer.
        T* found = qobject_cast<T*>(findItem(view_->contentItem(), name));
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    QPoint at(QQuickItem* i, QPointF local) { return i->mapToScene(local).toPoint(); }
    void click(QQuickItem* i, std::optional<QPointF> local = {}) {
        ASSERT_TRUE(i);
        // A press during a transition, or while a dialog covers the item, would land elsewhere, so
        // the click waits until the scene is still and the item can be reached. Callers pass a
        // point when the part that reacts is not at the centre.
        ASSERT_TRUE(test::waitFor([&] { return test::sceneSettled(view_.get()) && test::centreReachable(i); }))
            << i->objectName().toStdString();
        QTest::mouseClick(view_.get(), Qt::LeftButton, {},
                          at(i, local.value_or(QPointF(i->width() / 2, i->height() / 2))));
    }
    void clickSwitch(const QString& key) {
        auto* s = item<ui::NeveSwitch>(QStringLiteral("switch:") + key);
        ASSERT_TRUE(s);
        click(s, s->faceRect().center());
    }
    void clickTab(const char* tab) { click(item(QStringLiteral("tab:") + QLatin1String(tab))); }
    // Drags a knob's dial by `dy` points (negative: upward) in small steps.
    void dragKnob(const QString& key, int dy) {
        auto* k = item<ui::NeveKnob>(QStringLiteral("knob:") + key);
        ASSERT_TRUE(k);
        ASSERT_TRUE(test::waitFor([&] { return test::sceneSettled(view_.get()) && test::centreReachable(k); }))
            << key.toStdString();
        const QPoint start = at(k, k->dialCentre());
        QTest::mousePress(view_.get(), Qt::LeftButton, {}, start);
        // For a dy of -100 the moves go to -10, -20 and so on to -100. A distance that is no
        // multiple of 10 is completed by the release, and 0 gives a press and release with no
        // move.
        const int step = dy < 0 ? -10 : 10;
        for (int moved = step; std::abs(moved) <= std::abs(dy); moved += step)
            QTest::mouseMove(view_.get(), start + QPoint(0, moved));
        QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, start + QPoint(0, dy));
    }
    void save(const char* name) {
        pumpAnimations();
        const QImage shot = view_->grabWindow();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(test::outputDir() + QLatin1Char('/') + QLatin1String(name)));
    }
    void pumpAnimations() { test::pumpEvents(std::chrono::milliseconds(200)); }

    // Destruction runs from the bottom up: the view goes before the panel it shows, and the panel
    // before the clock that drives its meter.
    ManualScheduler clock_;
    std::unique_ptr<ChannelEffectsPanelModel> ownPanel_;
    ChannelEffectsPanelModel* panel_ = nullptr;
    std::unique_ptr<QQuickView> view_;
};

TEST_F(PanelView, AKnobDraggedOnScreenIsHeardInTheChannel) {
    // A low 60 Hz tone that the console's LO band lifts.
    Channel channel([](audio::AudioBuffer& b) {
        // The quiet tone leaves headroom: +18 dB is a factor of about 7.9, which takes 0.05 to
        // about 0.4, still below full scale.
        for (std::int64_t i = 0; i < b.frames(); ++i)
            b.channel(0)[i] = b.channel(1)[i] = 0.05f * float(std::sin(2 * M_PI * 60.0 * double(i) / kRate));
    });
    ASSERT_NO_FATAL_FAILURE(show(channel.binding()));
    const double before = test::rms(left(channel.play(1.0)), 11025);

    clickSwitch(QStringLiteral("eq.isEnabled"));
    EXPECT_TRUE(channel.chain.eq.isEnabled);
    dragKnob(QStringLiteral("eq.lowGain"), -100); // half the travel up: 0 -> +18 dB
    // Two hundred points are the full travel from -18 to +18 dB, so 100 upward covers 18 dB. The
    // end is reached exactly, while the way back is compared with a small tolerance for rounding.
    EXPECT_EQ(channel.chain.eq.lowGain, 18.0);
    EXPECT_EQ(item<ui::NeveKnob>(QStringLiteral("knob:eq.lowGain"))->valueLabel(), QStringLiteral("+18.0"));

    const double after = test::rms(left(channel.play(1.0)), 11025);
    // The bounds are wide because a band need not reach its full gain at 60 Hz; below 10 dB the
    // knob has not done its work, above 19 dB something else adds level.
    EXPECT_GT(test::toDb(after / before), 10.0);
    EXPECT_LT(test::toDb(after / before), 19.0);

    // The same knob dragged back down sounds as before.
    dragKnob(QStringLiteral("eq.lowGain"), 100);
    EXPECT_NEAR(channel.chain.eq.lowGain, 0.0, 1e-9);
    // The EQ is still switched in here, so this also shows that at zero gain it leaves the tone's
    // level alone within half a decibel.
    EXPECT_NEAR(test::toDb(test::rms(left(channel.play(1.0)), 11025) / before), 0.0, 0.5);
}

TEST_F(PanelView, TheSyncedDelayEchoesWhereItsReadoutSays) {
    // A 5 ms burst, then silence.
    Channel channel([](audio::AudioBuffer& b) {
        // 220 frames are 5 ms at 44.1 kHz, five cycles of the tone. That is far shorter than the
        // shortest delay tested, so burst and echo do not overlap.
        for (std::int64_t i = 0; i < 220; ++i)
            b.channel(0)[i] = b.channel(1)[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
    });
    ASSERT_NO_FATAL_FAILURE(show(channel.binding()));
    clickTab("FX");
    auto* delayHeader = item<ui::NeveSectionHeader>(QStringLiteral("header:delay.isEnabled"));
    ASSERT_TRUE(delayHeader);
    click(delayHeader, delayHeader->badgeRect().center());
    ASSERT_TRUE(channel.chain.delay.isEnabled);
    ASSERT_TRUE(channel.chain.delay.isTempoSynced);
    dragKnob(QStringLiteral("delay.feedback"), 200); // one echo, no repeats
    ASSERT_EQ(channel.chain.delay.feedback, 0.0);

    struct Case {
        int division;
        const char* readout;
        double seconds;
    };
    // A beat is 500 ms at 120 BPM: division 0 is a whole beat, 3 is three quarters and 1 is a
    // half.
    for (const Case& c : {Case{0, "≈ 500 ms @ 120 BPM", 0.5}, Case{3, "≈ 375 ms @ 120 BPM", 0.375},
                          Case{1, "≈ 250 ms @ 120 BPM", 0.25}}) {
        SCOPED_TRACE(c.readout);
        click(item(QStringLiteral("delay.beatDivision.option.") + QString::number(c.division)));
        EXPECT_EQ(channel.chain.delay.beatDivision, c.division);
        EXPECT_EQ(item(QStringLiteral("delayReadout"))->property("text").toString(), QString::fromUtf8(c.readout));

        const std::vector<float> out = left(channel.play(1.0));
        // The onset is found in the output so that any delay of the channel itself cancels out. A
        // silent render leaves it at the buffer's end and fails the check after the loop.
        size_t onset = 0;
        while (onset < out.size() && std::fabs(out[onset]) < 1e-4f) ++onset;
        ASSERT_LT(onset, 100u);
        const double dry = test::peak(out, onset, onset + 220);
        // For 0.375 s the echo is due 16537.5 frames after the onset, rounded to 16538.
        const auto echo = onset + static_cast<size_t>(std::lround(c.seconds * kRate));
        // The quiet stretch begins 180 frames after the burst has ended and stops 20 frames short
        // of the echo, which leaves room for ringing and rounding.
        EXPECT_LT(test::peak(out, onset + 400, echo - 20), 0.01 * dry) << "silent before the echo";
        EXPECT_GT(test::peak(out, echo, echo + 220), 0.2 * dry) << "the echo";
    }
}

TEST_F(PanelView, TheMeterShowsTheReductionOfTheChannelsCompressor) {
    // A loud 1 kHz tone.
    Channel channel([](audio::AudioBuffer& b) {
        for (std::int64_t i = 0; i < b.frames(); ++i)
            b.channel(0)[i] = b.channel(1)[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
    });
    // The panel as the mixer gets it: through the container, over the state.
    std::optional<QString> selected = QStringLiteral("vocals");
    EffectsPanelHost host;
    host.effectsChain = [&](const QString&) { return channel.chain; };
    host.setEffectsChain = [&](const EffectsChain& c, const QString&) { channel.binding().set(c); };
    host.selectedEffectsChannel = [&] { return selected; };
    host.clearSelectedEffectsChannel = [&] { selected.reset(); };
    host.gainReductionDb = gainReductionIn(channel.engine());
    EffectsPanelContainer container(host, QStringLiteral("vocals"), QColor(Qt::yellow), &clock_);
    ASSERT_NO_FATAL_FAILURE(showPanel(container.panel()));

    clickTab("COMP");
    clickSwitch(QStringLiteral("compressor.isEnabled"));
    dragKnob(QStringLiteral("compressor.threshold"), 200); // to -60 dB
    ASSERT_TRUE(channel.chain.compressor.isEnabled);
    ASSERT_EQ(channel.chain.compressor.threshold, -60.0);
    // Two clocks are at work: rendering makes the compressor process sound, and advancing clock_
    // makes the panel take its reading. 0.05 s covers at least one interval of about 0.033 s.
    channel.play(1.0);
    clock_.advanceSeconds(0.05);
    // A tone some 50 dB over the threshold at 4:1: well past -20 on the scale.
    EXPECT_GT(panel_->grLevel(), 0.75);
    auto* bar = item(QStringLiteral("grBar"));
    EXPECT_NEAR(bar->width(), item(QStringLiteral("grMeter"))->width() * panel_->grLevel(), 0.5);

    // Out: no reduction, and the bar is gone at the next reading.
    clickSwitch(QStringLiteral("compressor.isEnabled"));
    channel.play(0.2);
    clock_.advanceSeconds(0.05);
    EXPECT_EQ(panel_->grLevel(), 0.0);
    EXPECT_FALSE(item(QStringLiteral("grBar"))->isVisible());
    // view_ belongs to the fixture and would otherwise outlive the local container, leaving the
    // page with a pointer to a destroyed panel.
    view_.reset(); // the view goes before the container that owns its panel
}

TEST_F(PanelView, ResetGoesThroughItsConfirmation) {
    EffectsChain chain;
    ASSERT_NO_FATAL_FAILURE(show({[&chain] { return chain; }, [&chain](const EffectsChain& c) { chain = c; }}));
    // A Qt Quick dialog is an object but not an item, so it is looked up among the root's
    // children; its buttons are items, and findItem reaches them in the overlay.
    auto* dialog = view_->rootObject()->findChild<QObject*>(QStringLiteral("resetDialog"));
    ASSERT_TRUE(dialog);
    const auto confirm = [&](const char* button) {
        click(item(QStringLiteral("resetButton")));
        // Opening and closing can take time, so both ends are waited for: a click too early could
        // miss the button, and a dialog not yet gone could cover the next target.
        EXPECT_TRUE(test::waitFor([&] { return dialog->property("opened").toBool(); }));
        QQuickItem* b = item(QString::fromLatin1(button));
        ASSERT_TRUE(b);
        click(b);
        EXPECT_TRUE(test::waitFor([&] { return !dialog->property("visible").toBool(); }));
        EXPECT_FALSE(panel_->showResetConfirm());
    };

    struct Case {
        const char* tab;
        const char* title;
        std::function<void(EffectsChain&)> edit;      // what the tab's controls changed
        std::function<bool(const EffectsChain&)> reset; // the tab's members are back to defaults
    };
    const Case cases[] = {
        {"EQ", "Reset EQ for vocals?",
         [](auto& c) { c.eq.isEnabled = true; c.eq.mode = EQMode::parametric; c.eq.band2.gain = 6; },
         [](const auto& c) { return c.eq == EQSettings{}; }},
        {"COMP", "Reset COMP for vocals?", [](auto& c) { c.compressor.ratio = 12; c.compressor.isEnabled = true; },
         [](const auto& c) { return c.compressor == CompressorSettings{}; }},
        {"FX", "Reset FX for vocals?",
         [](auto& c) { c.reverb.mix = 1; c.delay.beatDivision = 3; c.pitchShift.semitones = 5; c.distortion.preset = 4; },
         [](const auto& c) {
             return c.reverb == ReverbSettings{} && c.delay == DelaySettings{} &&
                    c.pitchShift == PitchShiftSettings{} && c.distortion == DistortionSettings{};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        clickTab(c.tab);
        chain = EffectsChain{};
        // All three tabs are edited, not just the one under test, so a reset that reaches too far
        // shows up as another tab's fields back at their defaults.
        for (const Case& other : cases) other.edit(chain);
        panel_->reload();
        const EffectsChain before = chain;

        confirm("resetCancel"); // Cancel leaves the chain alone
        EXPECT_TRUE(chain == before);
        click(item(QStringLiteral("resetButton")));
        EXPECT_EQ(dialog->property("title").toString(), QString::fromLatin1(c.title));
        // This compares addresses, not text, and holds just for the COMP row, so one picture is
        // taken.
        if (c.title == cases[1].title) {
            EXPECT_TRUE(test::waitFor([&] { return dialog->property("opened").toBool(); }));
            save("effects_reset_dialog.png");
        }
        QMetaObject::invokeMethod(dialog, "close");
        EXPECT_TRUE(test::waitFor([&] { return !dialog->property("visible").toBool(); }));

        confirm("resetConfirm");
        EXPECT_TRUE(c.reset(chain));
        for (const Case& other : cases) {
            if (&other != &c) {
                EXPECT_FALSE(other.reset(chain)) << other.tab << " untouched";
            }
        }
        EXPECT_EQ(panel_->activeTabText(), QString::fromLatin1(c.tab));
    }
}

// A channel strip dialled in the way a singer's might be.
EffectsChain dialledIn() {
    EffectsChain c;
    c.eq.isEnabled = true;
    c.eq.hpfEnabled = true;
    c.eq.hpfFreq = 100;
    c.eq.lowGain = -3.5;
    c.eq.lowMidGain = -2;
    c.eq.lowMidFreq = 360;
    c.eq.highMidGain = 3;
    c.eq.highMidFreq = 3200;
    c.eq.highGain = 4.5;
    c.eq.band1 = {90, -4, 0.7, true};
    c.eq.band2 = {420, -2.5, 1.4, true};
    c.eq.band3 = {3100, 3.5, 2, true};
    c.eq.band4 = {11000, 5, 0.5, false};
    c.compressor = {true, -24, 4, 8, 140, 4, 3};
    c.reverb = {true, 0.62, 0.4, 32, 0.22};
    // With sync on, the readout comes from division 3 and the tempo, not from the stored time of
    // 0.375 s.
    c.delay = {true, 0.375, 0.3, 0.18, true, 3};
    c.pitchShift = {true, -2, 15};
    c.distortion = {false, 13, 0.3, -12};
    return c;
}

TEST_F(PanelView, EachTabLooksLikeAConsoleStrip) {
    EffectsChain chain = dialledIn();
    float reduction = 7.5f; // dB
    ChannelEffectsPanelModel::Options options;
    options.gainReductionDb = [&reduction] { return reduction; };
    ASSERT_NO_FATAL_FAILURE(
        show({[&chain] { return chain; }, [&chain](const EffectsChain& c) { chain = c; }}, options, 96));

    auto* title = item(QStringLiteral("channelTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("VOCALS"));

    // EQ, console editor, in.
    EXPECT_TRUE(item(QStringLiteral("neveEQ"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("eqBody"))->opacity(), 1.0);
    ASSERT_TRUE(item(QStringLiteral("mode:CONSOLE")));
    // The module's caption reads clearly on the dark panel.
    for (const char* caption : {"eqCaptionSeries", "eqCaptionModule"}) {
        const QColor ink = qvariant_cast<QColor>(item(QLatin1String(caption))->property("color"));
        EXPECT_GT(ink.lightnessF(), 0.5) << caption;
        EXPECT_EQ(ink.alphaF(), 1.0) << caption;
    }
    save("effects_eq_console.png");

    // PARAM stores the mode and shows the parametric editor; EQ IN off dims it.
    click(item(QStringLiteral("mode:PARAM")));
    EXPECT_EQ(chain.eq.mode, EQMode::parametric);
    EXPECT_TRUE(item(QStringLiteral("parametricEQ"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("neveEQ"))->isVisible());
    clickSwitch(QStringLiteral("eq.isEnabled"));
    EXPECT_FALSE(chain.eq.isEnabled);
    EXPECT_DOUBLE_EQ(item(QStringLiteral("eqBody"))->opacity(), 0.4);
    // A dimmed section still takes edits.
    dragKnob(QStringLiteral("eq.band1.gain"), -20);
    // 20 points are a tenth of the 200-point travel, so the gain rises by a tenth of 36 dB.
    EXPECT_NEAR(chain.eq.band1.gain, -4 + 3.6, 1e-9);
    save("effects_eq_parametric.png");

    // COMP with the meter reading the compressor.
    clickTab("COMP");
    clock_.advanceSeconds(0.1);
    // 7.5 dB lies on the lower part of the scale, where 10 dB is half: 7.5 / 20 = 0.375.
    EXPECT_DOUBLE_EQ(panel_->grLevel(), 0.375);
    auto* bar = item(QStringLiteral("grBar"));
    auto* meter = item(QStringLiteral("grMeter"));
    EXPECT_NEAR(bar->width(), meter->width() * 0.375, 0.5);
    save("effects_comp.png");

    // FX: the distortion block is out and dimmed, its header is not.
    clickTab("FX");
    EXPECT_DOUBLE_EQ(item(QStringLiteral("body:distortion.isEnabled"))->opacity(), 0.35);
    EXPECT_DOUBLE_EQ(item(QStringLiteral("body:reverb.isEnabled"))->opacity(), 1.0);
    // At 96 BPM a beat is 625 ms; three quarters of it is 468.75 ms, and the readout drops the
    // fraction.
    EXPECT_EQ(item(QStringLiteral("delayReadout"))->property("text").toString(), QStringLiteral("≈ 468 ms @ 96 BPM"));
    save("effects_fx.png");
}

} // namespace
} // namespace vellor::effects
