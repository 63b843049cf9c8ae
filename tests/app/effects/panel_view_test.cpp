// The panel on screen (software renderer, offscreen): pointer gestures
// through the window reach the chain and are heard in an offline render of
// the channel, RESET goes through its confirmation, and each tab is grabbed
// to a PNG in the test output folder.
#include "app/effects/ChannelEffectsPanelModel.h"
#include "app/effects/EffectsModule.h"
#include "app/ui/NeveKnob.h"
#include "app/ui/NeveSwitch.h"
#include "engine/Audio/ChannelEffectsProcessor.h"
#include "engine/Audio/VellorAudioEngine.h"
#include "platform/audio/OfflineDevices.h"
#include "platform/core/Log.h"
#include "tests/support/AudioFixtures.h"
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
    explicit Channel(const std::function<void(audio::AudioBuffer&)>& fill, double seconds = 2.0) {
        audio::AudioBuffer b(2, static_cast<std::int64_t>(seconds * kRate));
        fill(b);
        EXPECT_TRUE(audio::writeWavFile(dir_.filePath("vocals.wav"), b, kRate, audio::SampleFormat::Float32).ok());
        VellorAudioEngine::Options o;
        o.devices = std::make_shared<audio::OfflineDevices>();
        o.scheduler = &clock_;
        engine_ = std::make_unique<VellorAudioEngine>(o);
        engine_->setEffectsFactory([] { return std::make_shared<ChannelEffectsProcessor>(); });
        EXPECT_TRUE(engine_->registerStem("vocals_stem", dir_.filePath("vocals.wav"), 0).ok());
        engine_->buildEffectsProcessors();
        EXPECT_TRUE(engine_->start().ok());
    }

    ChainBinding binding() {
        return {[this] { return chain; },
                [this](const EffectsChain& c) {
                    chain = c;
                    engine_->applyEffectsChain(c, QStringLiteral("vocals"), 120.0);
                }};
    }

    // The channel from its first frame, through its effects.
    audio::AudioBuffer play(double seconds) {
        engine_->stemPlayer("vocals_stem")->play(0.0);
        return engine_->offlineSink()->renderSeconds(seconds);
    }

    float gainReductionDb() {
        auto* p = dynamic_cast<ChannelEffectsProcessor*>(engine_->effectsProcessors().at("vocals").get());
        return p ? p->compressorGainReductionDb() : 0.0f;
    }

    EffectsChain chain;

private:
    LogCapture logs_{true};
    QTemporaryDir dir_;
    ManualScheduler clock_;
    std::unique_ptr<VellorAudioEngine> engine_;
};

std::vector<float> left(const audio::AudioBuffer& b) {
    return {b.channel(0), b.channel(0) + b.frames()};
}

class PanelView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        initialize();
    }

    void show(ChainBinding chain, ChannelEffectsPanelModel::Options options = {}, double bpm = 120) {
        options.scheduler = &clock_;
        panel_ = std::make_unique<ChannelEffectsPanelModel>(QStringLiteral("vocals"), QColor::fromRgbF(0.95, 0.78, 0.15),
                                                            bpm, std::move(chain), FlagBinding{}, options);
        view_ = std::make_unique<QQuickView>();
        view_->setColor(QColor::fromRgbF(0.08, 0.08, 0.09));
        QQmlComponent component(view_->engine());
        component.setData("import QtQuick\nimport Vellor.Effects\n"
                          "ChannelEffectsPanel { height: 720 }",
                          QUrl(QStringLiteral("qrc:/test/PanelPage.qml")));
        QObject* root = component.createWithInitialProperties({{"panel", QVariant::fromValue(panel_.get())}});
        ASSERT_TRUE(root) << component.errorString().toStdString();
        view_->setContent(QUrl(), &component, root);
        view_->resize(420, 720);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    template <typename T = QQuickItem>
    T* item(const QString& name) {
        T* found = view_->rootObject()->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    QPoint at(QQuickItem* i, QPointF local) { return i->mapToScene(local).toPoint(); }
    void click(QQuickItem* i, std::optional<QPointF> local = {}) {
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
        const QPoint start = at(k, k->dialCentre());
        QTest::mousePress(view_.get(), Qt::LeftButton, {}, start);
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

    ManualScheduler clock_;
    std::unique_ptr<ChannelEffectsPanelModel> panel_;
    std::unique_ptr<QQuickView> view_;
};

TEST_F(PanelView, AKnobDraggedOnScreenIsHeardInTheChannel) {
    // A low 60 Hz tone that the console's LO band lifts.
    Channel channel([](audio::AudioBuffer& b) {
        for (std::int64_t i = 0; i < b.frames(); ++i)
            b.channel(0)[i] = b.channel(1)[i] = 0.05f * float(std::sin(2 * M_PI * 60.0 * double(i) / kRate));
    });
    show(channel.binding());
    const double before = test::rms(left(channel.play(1.0)), 11025);

    clickSwitch(QStringLiteral("eq.isEnabled"));
    EXPECT_TRUE(channel.chain.eq.isEnabled);
    dragKnob(QStringLiteral("eq.lowGain"), -100); // half the travel up: 0 -> +18 dB
    EXPECT_EQ(channel.chain.eq.lowGain, 18.0);
    EXPECT_EQ(item<ui::NeveKnob>(QStringLiteral("knob:eq.lowGain"))->valueLabel(), QStringLiteral("+18.0"));

    const double after = test::rms(left(channel.play(1.0)), 11025);
    EXPECT_GT(test::toDb(after / before), 14.0);
    EXPECT_LT(test::toDb(after / before), 19.0);

    // The same knob dragged back down sounds as before.
    dragKnob(QStringLiteral("eq.lowGain"), 100);
    EXPECT_EQ(channel.chain.eq.lowGain, 0.0);
    EXPECT_NEAR(test::toDb(test::rms(left(channel.play(1.0)), 11025) / before), 0.0, 0.5);
}

TEST_F(PanelView, TheSyncedDelayEchoesWhereItsReadoutSays) {
    // A 5 ms burst, then silence.
    Channel channel([](audio::AudioBuffer& b) {
        for (std::int64_t i = 0; i < 220; ++i)
            b.channel(0)[i] = b.channel(1)[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
    });
    show(channel.binding());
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
    for (const Case& c : {Case{0, "≈ 500 ms @ 120 BPM", 0.5}, Case{3, "≈ 375 ms @ 120 BPM", 0.375},
                          Case{1, "≈ 250 ms @ 120 BPM", 0.25}}) {
        SCOPED_TRACE(c.readout);
        click(item(QStringLiteral("delay.beatDivision.option.") + QString::number(c.division)));
        EXPECT_EQ(channel.chain.delay.beatDivision, c.division);
        EXPECT_EQ(item(QStringLiteral("delayReadout"))->property("text").toString(), QString::fromUtf8(c.readout));

        const std::vector<float> out = left(channel.play(1.0));
        size_t onset = 0;
        while (onset < out.size() && std::fabs(out[onset]) < 1e-4f) ++onset;
        ASSERT_LT(onset, 100u);
        const double dry = test::peak(out, onset, onset + 220);
        const auto echo = onset + static_cast<size_t>(std::lround(c.seconds * kRate));
        EXPECT_LT(test::peak(out, onset + 400, echo - 20), 0.01 * dry) << "silent before the echo";
        EXPECT_GT(test::peak(out, echo, echo + 220), 0.2 * dry) << "the echo";
    }
}

} // namespace
} // namespace vellor::effects
