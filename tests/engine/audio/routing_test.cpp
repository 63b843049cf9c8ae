/*
 * Checks how instruments are sent to output pairs, first on MultiChannelRouter alone and then
 * through VellorAudioEngine. Offline devices stand in for hardware, so a test can change the
 * device list, make listing or opening fail, and read the rendered samples. The router holds the
 * chosen device and a map from instrument to pair. The engine follows the router's selection with
 * its sink and turns the map into channel positions. Pair 0 carries the main mix, and captured log
 * lines serve as a second record of what was done.
 */
#include "engine/Audio/VellorAudioEngine.h"
#include "platform/audio/OfflineDevices.h"
#include "platform/audio/VoicePlayerNode.h"
#include "platform/core/Log.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vellor;
using audio::AudioBuffer;
using audio::OfflineDevices;

namespace {

// The channel counts cover the cases that matter: no full pair, one pair, an odd channel left
// over, two pairs and four.
std::vector<audio::OutputDeviceInfo> fakeDevices() {
    return {OfflineDevices::device("Speakers", 2), OfflineDevices::device("Mono", 1), OfflineDevices::device("Trio", 3),
            OfflineDevices::device("Quad", 4), OfflineDevices::device("Octo", 8)};
}

class RouterTest : public ::testing::Test {
protected:
    // Returns a copy, so a device kept by a test outlives a refresh of the router's list. An
    // unknown name fails the test but still yields an empty device.
    AudioOutputDevice device(const QString& name) {
        for (const auto& d : router.availableDevices())
            if (d.name == name) return d;
        ADD_FAILURE() << "no device " << name.toStdString();
        return {};
    }
    // Order matters here: the log capture has to exist before the router, which lists the devices
    // while it is being constructed, and the router is built from the devices above it.
    LogCapture logs{true};
    std::shared_ptr<OfflineDevices> devices = std::make_shared<OfflineDevices>(fakeDevices());
    MultiChannelRouter router{devices};
};

} // namespace

TEST_F(RouterTest, ListsDevicesWithTheirPairs) {
    EXPECT_TRUE(logs.hasLine("[MultiChannelRouter] Found 5 output devices:"));
    EXPECT_TRUE(logs.hasLine("  📢 Speakers: 2ch (1 stereo pairs)"));
    struct Case {
        const char* name;
        int pairs;
        bool multi;
        QStringList labels;
    };
    // Pairs are the channel count halved and rounded down, so 3 channels give one pair.
    // Multi-channel output needs at least two pairs, which leaves Trio out. Octo comes last
    // because the checks after the loop expect it to be selected.
    const Case cases[] = {
        {"Mono", 0, false, {}},
        {"Speakers", 1, false, {"Outputs 1-2"}},
        {"Trio", 1, false, {"Outputs 1-2"}},
        {"Quad", 2, true, {"Outputs 1-2", "Outputs 3-4"}},
        {"Octo", 4, true, {"Outputs 1-2", "Outputs 3-4", "Outputs 5-6", "Outputs 7-8"}},
    };
    for (const auto& c : cases) {
        const auto d = device(c.name);
        EXPECT_EQ(d.stereoOutputPairs(), c.pairs) << c.name;
        EXPECT_EQ(d.outputPairLabels(), c.labels) << c.name;
        router.selectDevice(d);
        EXPECT_EQ(router.isMultiChannelEnabled(), c.multi) << c.name;
    }
    EXPECT_TRUE(logs.hasLine("[MultiChannelRouter] Selected: Octo (8 ch)"));
    EXPECT_EQ(router.getDefaultDevice(), device("Speakers"));

    // Ids stay with their devices across refreshes; names fall back; failures keep the list.
    const auto octoId = device("Octo").id;
    // Reversing the list moves the devices to new positions, so an id tied to position would
    // change. The two added entries try a device with no name and one with no outputs.
    auto list = fakeDevices();
    std::reverse(list.begin(), list.end());
    list.push_back({"ALSA: ", "", "ALSA", 2});
    list.push_back({"ALSA: input", "input", "ALSA", 0});
    devices->setDevices(list);
    router.refreshDevices();
    // Five devices and the nameless one make six; the entry with 0 output channels is dropped.
    ASSERT_EQ(router.availableDevices().size(), 6u);
    EXPECT_EQ(device("Octo").id, octoId);
    EXPECT_EQ(router.availableDevices().back().name, "Unknown Device");
    EXPECT_EQ(router.selectedDevice()->name, "Octo");
    // A failed listing is logged and the earlier six devices stay in place.
    devices->failListing(-9999);
    router.refreshDevices();
    EXPECT_TRUE(logs.hasLine("[MultiChannelRouter] Failed to get device list: -9999"));
    EXPECT_EQ(router.availableDevices().size(), 6u);
    // The default now names a device that is not in the list, and the router returns nothing
    // instead of picking another.
    devices->setDefault(QStringLiteral("Offline: Gone"));
    EXPECT_FALSE(router.getDefaultDevice());
}

TEST_F(RouterTest, RoutesAndAutoRoutesWithinTheDevicesPairs) {
    const QStringList band = {"bass", "drums", "guitar", "keys", "vocals"};
    // Both calls come before any device is selected and must leave neither a route nor a log line.
    router.autoRoute(band);
    router.routeInstrument("bass", 1);
    EXPECT_TRUE(router.routingMap().empty());
    EXPECT_TRUE(logs.lines().size() == 6u); // only the listing: nothing before a selection

    struct Case {
        const char* device;
        std::map<QString, int> plan;
    };
    // Auto-routing leaves pair 0 to the main mix and gives the instruments pairs 1, 2, 3 and so
    // on, with the remainder sharing the last pair. On Octo that puts guitar, keys and vocals on
    // 3. Speakers has just pair 0, so everything goes there. Mono has no pair, the last one works
    // out as -1, and each route is refused.
    const Case cases[] = {
        {"Octo", {{"bass", 1}, {"drums", 2}, {"guitar", 3}, {"keys", 3}, {"vocals", 3}}},
        {"Speakers", {{"bass", 0}, {"drums", 0}, {"guitar", 0}, {"keys", 0}, {"vocals", 0}}},
        {"Mono", {}},
    };
    for (const auto& c : cases) {
        router.selectDevice(device(c.device));
        logs.clear();
        router.autoRoute(band);
        EXPECT_EQ(router.routingMap(), c.plan) << c.device;
        EXPECT_TRUE(logs.hasLine("[MultiChannelRouter] Auto-routed 5 instruments")) << c.device;
    }
    // The log is cleared in each round, so these five refusals are all from Mono, one for each
    // instrument.
    EXPECT_EQ(logs.count("[MultiChannelRouter] Output pair -1 exceeds device capacity (0 pairs)"), 5);

    router.selectDevice(device("Octo"));
    // Pairs count from 0, so 4 is the first one beyond Octo's four. A refused route leaves no
    // entry in the map.
    router.routeInstrument("bass", 4);
    EXPECT_TRUE(logs.hasLine("[MultiChannelRouter] Output pair 4 exceeds device capacity (4 pairs)"));
    EXPECT_FALSE(router.outputPair("bass"));
    router.routeInstrument("bass", 3);
    router.routeInstrument("click", 1);
    EXPECT_TRUE(logs.hasLine("[MultiChannelRouter] bass -> Outputs 7-8"));
    EXPECT_EQ(router.outputPair("bass"), 3);

    // The comparison below is with the complete log, so earlier lines have to go first.
    logs.clear();
    ASSERT_TRUE(router.applyRouting().ok());
    // The lines follow the pair number, not the name: click on pair 1 comes before bass on pair 3.
    const std::vector<std::string> plan = {"[MultiChannelRouter] Channel map for Octo:", "  Main mix -> Outputs 1-2",
                                           "  click -> Outputs 3-4", "  bass -> Outputs 7-8",
                                           "[MultiChannelRouter] Routing map applied (device: Octo, 8ch)"};
    EXPECT_EQ(logs.lines(), plan);
}

namespace {

// Builds an engine on the offline devices with a scheduler the test owns. Stems are constant
// signals, so each output's level is a plain sum of the stems sent to it times their gains.
class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        VellorAudioEngine::Options o;
        o.devices = devices;
        o.scheduler = &scheduler;
        engine = std::make_unique<VellorAudioEngine>(o);
    }
    void addStem(const QString& name, float level) {
        AudioBuffer b(2, 10 * 44100);
        for (int c = 0; c < 2; ++c) std::fill(b.channel(c), b.channel(c) + b.frames(), level);
        // Float samples keep levels such as 0.2 free of the rounding that an integer format would
        // add.
        const QString path = dir.filePath(name + ".wav");
        ASSERT_TRUE(audio::writeWavFile(path, b, 44100, audio::SampleFormat::Float32).ok());
        ASSERT_TRUE(engine->registerStem(name + "_stem", path, 0).ok());
    }
    // The level of each output after the faders settled.
    std::vector<float> outputLevels() {
        // Each call renders another 1024 frames and reads frame 1000 of them, late enough for a
        // volume change made just before to have settled.
        const auto& out = engine->offlineSink()->render(1024);
        std::vector<float> levels;
        for (int c = 0; c < out.channels(); ++c) levels.push_back(out.sample(c, 1000));
        return levels;
    }
    AudioOutputDevice device(const QString& name) {
        for (const auto& d : engine->router().availableDevices())
            if (d.name == name) return d;
        return {};
    }

    LogCapture logs{true};
    QTemporaryDir dir;
    ManualScheduler scheduler;
    std::shared_ptr<OfflineDevices> devices = std::make_shared<OfflineDevices>(fakeDevices());
    // Declared last so that it is destroyed first, while the scheduler it points to and the folder
    // with its stems still exist.
    std::unique_ptr<VellorAudioEngine> engine;
};

} // namespace

TEST_F(RoutingTest, RoutedStemAndClickPlayOnTheirPairsTheRestOnOneTwo) {
    addStem("bass", 0.2f);
    addStem("drums", 0.1f);
    addStem("vocals", 0.4f);
    auto click = std::make_shared<audio::VoicePlayerNode>(engine->graph());
    // One channel is enough: the click is expected at the same level on both outputs of its pair.
    auto tick = std::make_shared<AudioBuffer>(1, 10 * 44100);
    std::fill(tick->channel(0), tick->channel(0) + tick->frames(), 0.05f);
    click->play(tick, 0, 1.0f);
    engine->registerClickTrack(click);
    engine->buildEffectsProcessors();
    engine->enableMasterEffectsProcessor();
    ASSERT_TRUE(engine->start().ok());
    EXPECT_EQ(engine->offlineSink()->channelCount(), 2); // the default device, stereo
    engine->setMasterVolume(0.5f);
    engine->resumePlayback(0);

    // The routing screen selects the 8-output device: it becomes the output.
    engine->router().selectDevice(device("Octo"));
    // Selecting on the router is enough to make the engine replace its sink, so the sink has to be
    // fetched anew after each change of device.
    ASSERT_EQ(engine->offlineSink()->channelCount(), 8);
    EXPECT_TRUE(logs.hasLine("[MultiChannelRouter] Set output device to: Octo"));
    engine->routeInstrument("drums", 2);
    engine->routeInstrument("click", 3);
    // Position in the list is the output, and -1 means nothing is sent there. Main mix has 0 and
    // 1, drums on pair 2 have 4 and 5, click on pair 3 has 6 and 7, and pair 1 is unused.
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] Channel map applied: [0, 1, -1, -1, 4, 5, 6, 7]"));
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] Routed click to output pair 3"));

    // Main mix (bass + vocals) through the master volume on 1-2; drums and click
    // after their faders only, on 5-6 and 7-8; 3-4 silent.
    auto levels = outputLevels();
    // Bass and vocals make 0.6, halved by the master to 0.3. Drums at 0.1 and click at 0.05 bypass
    // the master volume and arrive whole.
    const std::vector<float> expected = {0.3f, 0.3f, 0, 0, 0.1f, 0.1f, 0.05f, 0.05f};
    for (int c = 0; c < 8; ++c) EXPECT_FLOAT_EQ(levels[c], expected[c]) << "output " << c + 1;
    // A routed stem still obeys its own fader: 0.1 * 0.5 gives 0.05.
    engine->setVolume("drums_stem", 0.5f);
    EXPECT_FLOAT_EQ(outputLevels()[4], 0.05f);

    // Pair 0 means the main mix; a plan beyond a smaller device is ignored there.
    engine->router().routeInstrument("drums", 0);
    EXPECT_FLOAT_EQ(outputLevels()[0], (0.2f + 0.4f + 0.05f) * 0.5f);
    // Selecting on the router keeps the plan as it is. Click's pair 3 does not exist on Quad, so
    // it joins the main mix: 0.7 in all, halved to 0.35.
    engine->router().selectDevice(device("Quad"));
    levels = outputLevels();
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_FLOAT_EQ(levels[0], (0.2f + 0.05f + 0.4f + 0.05f) * 0.5f);
    EXPECT_FLOAT_EQ(levels[2], 0.0f);

    // A stereo device plays everything on 1-2, whatever the plan says.
    engine->router().selectDevice(device("Speakers"));
    EXPECT_FLOAT_EQ(outputLevels()[0], (0.2f + 0.05f + 0.4f + 0.05f) * 0.5f);
}

TEST_F(RoutingTest, SelectingAMultiChannelDeviceAutoRoutesTheChannels) {
    ASSERT_TRUE(engine->start().ok());
    // No channels yet: the map shows only the main mix.
    ASSERT_TRUE(engine->selectOutputDevice(device("Octo")).ok());
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] Output device set to: Octo"));
    // The engine hands the selection to the router, and the count guards against the device being
    // set twice on the way.
    EXPECT_EQ(logs.count("[MultiChannelRouter] Set output device to: Octo"), 1);
    // No bass channel exists yet, so the route does not show in the channel map.
    engine->routeInstrument("bass", 1);
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] Channel map applied: [0, 1, -1, -1, -1, -1, -1, -1]"));

    addStem("bass", 0.2f);
    addStem("drums", 0.1f);
    engine->resumePlayback(0);
    // Choosing the same device again through the engine routes anew, now that there are channels.
    // Both stems leave the main mix, which is why output 1 is silent below.
    ASSERT_TRUE(engine->selectOutputDevice(device("Octo")).ok());
    EXPECT_EQ(engine->router().routingMap(), (std::map<QString, int>{{"bass_stem", 1}, {"drums_stem", 2}}));
    const auto levels = outputLevels();
    EXPECT_FLOAT_EQ(levels[0], 0.0f);
    EXPECT_FLOAT_EQ(levels[2], 0.2f);
    EXPECT_FLOAT_EQ(levels[4], 0.1f);

    // A device that cannot be opened: the error, and the output stays.
    devices->failOpening(QStringLiteral("Offline: Quad"), -9985);
    auto r = engine->selectOutputDevice(device("Quad"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().description(), "Failed to set audio device (error -9985)");
    // The router's selection has moved on to Quad, while the sink is still the 8-channel one.
    EXPECT_EQ(engine->router().selectedDevice()->name, "Quad");
    EXPECT_EQ(engine->offlineSink()->channelCount(), 8);
}

// What ran dry during a live set stays with the device until the set ends,
// also when the device is chosen again (a new sink of it), or another one
// and then it again.
TEST_F(RoutingTest, WhatRanDryInALiveSetOutlastsChoosingTheDeviceAgain) {
    ASSERT_TRUE(engine->start().ok());
    ASSERT_TRUE(engine->selectOutputDevice(device("Quad")).ok());
    engine->setLiveSet(true);
    // The larger value is the one kept, so the 0.03 that follows must not lower 0.06.
    engine->offlineSink()->ranDryInSet(0.06);
    engine->offlineSink()->ranDryInSet(0.03);
    // Asks the engine for its sink on each call, because choosing a device replaces the sink.
    const auto dried = [&] { return engine->offlineSink()->driedInSet(); };

    const int opened = devices->opened();
    ASSERT_TRUE(engine->selectOutputDevice(device("Quad")).ok());
    // One more opening proves that the device got a new sink, so the value read below was carried
    // over and did not just stay in the old one.
    ASSERT_EQ(devices->opened(), opened + 1);
    EXPECT_TRUE(engine->offlineSink()->liveSet());
    EXPECT_EQ(dried(), 0.06);
    engine->offlineSink()->ranDryInSet(0.12);
    ASSERT_TRUE(engine->selectOutputDevice(device("Octo")).ok());
    EXPECT_EQ(dried(), std::nullopt); // another device has its own
    ASSERT_TRUE(engine->selectOutputDevice(device("Quad")).ok());
    EXPECT_EQ(dried(), 0.12);

    // The set's end forgets it; the next set starts with nothing.
    engine->setLiveSet(false);
    EXPECT_EQ(dried(), std::nullopt);
    // Choosing the device again in the new set shows that the carried-over record is gone too, not
    // just the value in the sink.
    engine->setLiveSet(true);
    ASSERT_TRUE(engine->selectOutputDevice(device("Quad")).ok());
    EXPECT_EQ(dried(), std::nullopt);
}

TEST(AudioEngineOutput, WithoutADeviceItPlaysOnASilentRealTimeSink) {
    LogCapture logs(true);
    ManualScheduler scheduler;
    VellorAudioEngine::Options o;
    o.devices = std::make_shared<OfflineDevices>(std::vector<audio::OutputDeviceInfo>{});
    o.scheduler = &scheduler;
    VellorAudioEngine engine(o);
    ASSERT_TRUE(engine.start().ok());
    EXPECT_TRUE(engine.isRunning());
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] ⚠️ No output device (none found): playing silently"));
    EXPECT_TRUE(engine.sink()->isRealTime());
    // This sink runs in real time by itself, so the test waits for the frame count to grow instead
    // of asking for a render.
    EXPECT_TRUE(test::waitFor([&] { return engine.graph().renderedFrames() > 2048; }));
    // Clearing the graph (every song load does) and taking in the master
    // processor leave the output running.
    const auto* sink = engine.sink();
    engine.clearAll();
    engine.enableMasterEffectsProcessor();
    ASSERT_TRUE(engine.restartIfNeeded().ok());
    EXPECT_TRUE(engine.isRunning());
    // The same pointer shows that the sink was kept, not stopped and replaced by an equal one.
    EXPECT_EQ(engine.sink(), sink);
    EXPECT_TRUE(engine.sink()->isRunning());
    const auto cleared = engine.graph().renderedFrames();
    EXPECT_TRUE(test::waitFor([&] { return engine.graph().renderedFrames() > cleared + 2048; }));
    // Must come before the stop below, which logs this very line.
    EXPECT_FALSE(logs.contains("Engine stopped"));
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] Engine stopped"));
}

TEST_F(RoutingTest, ClearAllKeepsTheClickAndTheRememberedLevels) {
    auto click = std::make_shared<audio::VoicePlayerNode>(engine->graph());
    auto tick = std::make_shared<AudioBuffer>(1, 10 * 44100);
    std::fill(tick->channel(0), tick->channel(0) + tick->frames(), 0.05f);
    click->play(tick, 0, 1.0f);
    engine->registerClickTrack(click);
    addStem("bass", 0.2f);
    engine->setVolume("bass_stem", 0.5f);
    // No keys channel is registered; the mute is remembered by name alone.
    engine->setMuted("keys_stem", true);
    // A file that cannot be read makes registration fail and leaves no player behind.
    EXPECT_FALSE(engine->registerStem("gone_stem", dir.filePath("missing.wav"), 0).ok());
    EXPECT_FALSE(engine->stemPlayer("gone_stem"));
    ASSERT_TRUE(engine->start().ok());
    engine->clearAll();
    EXPECT_TRUE(engine->isRunning());
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] 🧹 Cleared all instruments"));
    EXPECT_TRUE(engine->channelNames().empty());
    EXPECT_FLOAT_EQ(engine->getVolume("bass_stem"), 0.5f);
    EXPECT_TRUE(engine->isMuted("keys_stem"));
    // Heard with no new start: the output never stopped.
    const auto before = engine->graph().renderedFrames();
    // Bass would add to the level if it were still connected; 0.05 is the click by itself.
    EXPECT_FLOAT_EQ(outputLevels()[0], 0.05f);
    // The offline sink renders when asked, so the count grows by exactly the 1024 frames of that
    // one call.
    EXPECT_EQ(engine->graph().renderedFrames(), before + 1024);
}
