// The strips on the real engine, heard in an offline render: a fader drag
// changes its stem's level in the mix, and the mute and solo presses leave
// exactly the expected stems sounding.
//
// Every stem is a constant (DC) level of its own, a power of two apart, so
// the mix's level tells which stems sound and at what gain.
#include "app/mixer/ChannelStripModel.h"
#include "app/mixer/EngineMixerHost.h"
#include "app/mixer/MixerModule.h"
#include "app/ui/ProFader.h"
#include "engine/Transport/VellorEngine.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/OfflineDevices.h"
#include "platform/core/Log.h"
#include "tests/app/mixer/FakeMixerHost.h"
#include "tests/support/OfflineRun.h"
#include "tests/support/QuickPage.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QQmlContext>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace vellor::mixer {
namespace {

using EngineHost = test::FakeAppState<EngineMixerHost>;

constexpr double kRate = 44100.0;
// The stems' levels: each twice the next, so every set of them sums apart.
const std::map<std::string, float> kLevels = {{"bass", 0.4f}, {"drums", 0.2f}, {"guitar", 0.1f}, {"vocals", 0.05f}};

class StripsRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vellor::test::useSoftwareRenderer();
        initialize();
    }

    void SetUp() override {
        VellorAudioEngine::Options o;
        o.devices = std::make_shared<audio::OfflineDevices>();
        o.scheduler = &clock;
        o.sampleRate = kRate;
        engine = std::make_unique<VellorEngine>(songs.path(), quint16(0), o);
        ASSERT_TRUE(engine->start().ok());
        engine->clickTrack().setCountInBars(0);
        run = std::make_unique<vellor::test::OfflineRun>(engine->audioEngine().graph(),
                                                         *engine->audioEngine().offlineSink(), clock);
        host = std::make_unique<EngineHost>(*engine);

        // A package with one constant-level stem per instrument, 4 s long.
        Song song;
        song.id = "dc";
        song.title = "Levels";
        song.bpm = 120;
        const QDir dir(songs.filePath(QStringLiteral("dc.vellor")));
        QDir().mkpath(dir.filePath(QStringLiteral("stems")));
        for (const auto& [name, level] : kLevels) {
            InstrumentConfig config;
            config.name = name;
            config.stemFile = "stems/" + name + ".wav";
            audio::AudioBuffer b(2, std::int64_t(4 * kRate));
            for (int c = 0; c < 2; ++c) std::fill_n(b.channel(c), b.frames(), level);
            ASSERT_TRUE(audio::writeWavFile(dir.filePath(QString::fromStdString(*config.stemFile)), b, kRate,
                                            audio::SampleFormat::Float32)
                            .ok());
            song.instruments[name] = config;
        }
        const auto loaded = engine->loadSong(song);
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        host->selectSong(song);
        engine->play();
        host->setTransport(true, false);
        run->runSeconds(0.1);
    }

    // The mix's level once the last change has settled.
    float mixLevel() {
        run->runSeconds(0.05);
        const std::int64_t end = run->rec.frames();
        double sum = 0;
        for (std::int64_t f = end - 1024; f < end; ++f) sum += run->rec.at(f);
        return float(sum / 1024);
    }
    // The level the mix has with these stems sounding at these gains.
    static float expectedLevel(const std::map<std::string, float>& gains) {
        float sum = 0;
        for (const auto& [name, gain] : gains) sum += gain * kLevels.at(name);
        return sum;
    }

    LogCapture logs{true};
    QTemporaryDir songs;
    ManualScheduler clock;
    std::unique_ptr<VellorEngine> engine;
    std::unique_ptr<vellor::test::OfflineRun> run;
    std::unique_ptr<EngineHost> host;
};

TEST_F(StripsRender, FaderDragChangesTheStemHeard) {
    const float full = expectedLevel({{"bass", 0.8f}, {"drums", 0.8f}, {"guitar", 0.8f}, {"vocals", 0.8f}});
    ASSERT_NEAR(mixLevel(), full, 1e-3);

    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("testHost"), host.get());
    QQuickItem* root = vellor::test::showQml(
        view, "import QtQuick\nimport Vellor.Mixer\nItem { width: 120; height: 400\n"
              "  ChannelStrip { host: testHost; instrumentName: 'bass' } }");
    ASSERT_TRUE(root);
    auto* fader = qobject_cast<ui::ProFader*>(vellor::test::findItem(root, QStringLiteral("fader")));
    ASSERT_TRUE(fader);
    const auto at = [&](double fromTop) {
        return fader->mapToScene({fader->width() / 2, ui::ProFader::kMargin + fader->trackHeight() * fromTop}).toPoint();
    };

    // Press half-way: the bass plays at gain 0.5.
    QTest::mousePress(&view, Qt::LeftButton, {}, at(0.5));
    host->clock.runDue();
    EXPECT_NEAR(mixLevel(), expectedLevel({{"bass", 0.5f}, {"drums", 0.8f}, {"guitar", 0.8f}, {"vocals", 0.8f}}), 2e-3);
    // Drag past the bottom: the bass is gone from the mix, the rest plays on.
    QTest::mouseMove(&view, at(1.2));
    host->clock.runDue();
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(1.2));
    EXPECT_NEAR(mixLevel(), expectedLevel({{"drums", 0.8f}, {"guitar", 0.8f}, {"vocals", 0.8f}}), 2e-3);
    EXPECT_FLOAT_EQ(engine->audioEngine().getVolume(QStringLiteral("bass_stem")), 0.0f);
}

// Presses on the strips and the stems that then sound.
TEST_F(StripsRender, MuteAndSoloDecideWhichStemsSound) {
    struct Press { char button; const char* strip; };
    struct Row { const char* what; std::vector<Press> presses; std::vector<std::string> sounding; };
    const std::vector<Row> rows = {
        {"nothing pressed", {}, {"bass", "drums", "guitar", "vocals"}},
        {"mute one", {{'M', "drums"}}, {"bass", "guitar", "vocals"}},
        {"solo one", {{'S', "vocals"}}, {"vocals"}},
        {"solo moves", {{'S', "vocals"}, {'S', "guitar"}}, {"guitar"}},
        {"unsolo brings back what stood before, an earlier mute too",
         {{'M', "bass"}, {'S', "vocals"}, {'S', "vocals"}}, {"drums", "guitar", "vocals"}},
        {"mute on the soloed strip silences all", {{'S', "drums"}, {'M', "drums"}}, {}},
        {"the soloed strip's mute undone", {{'S', "drums"}, {'M', "drums"}, {'M', "drums"}}, {"drums"}},
    };
    for (const Row& row : rows) {
        for (const auto& [name, level] : kLevels) engine->setMuted(QString::fromStdString(name), false);
        std::map<std::string, std::unique_ptr<ChannelStripModel>> strips;
        for (const auto& [name, level] : kLevels) {
            auto strip = std::make_unique<ChannelStripModel>();
            strip->setHost(host.get());
            strip->setInstrumentName(QString::fromStdString(name));
            strip->appear();
            strips[name] = std::move(strip);
        }
        for (const Press& p : row.presses) {
            if (p.button == 'S')
                strips.at(p.strip)->toggleSolo();
            else
                strips.at(p.strip)->toggleMute();
        }
        std::map<std::string, float> gains;
        for (const std::string& name : row.sounding) gains[name] = 0.8f;
        EXPECT_NEAR(mixLevel(), expectedLevel(gains), 2e-3) << row.what;
    }
}

} // namespace
} // namespace vellor::mixer
