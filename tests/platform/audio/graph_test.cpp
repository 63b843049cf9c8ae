#include "platform/audio/AudioGraph.h"
#include "platform/audio/EffectsSlotNode.h"
#include "platform/audio/FilePlayerNode.h"
#include "platform/audio/MixerNode.h"
#include "platform/audio/OfflineSink.h"
#include "platform/audio/SilentSink.h"
#include "platform/audio/VoicePlayerNode.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace vellor;
using namespace vellor::audio;
using test::positionSample;

namespace {

std::shared_ptr<const AudioBuffer> constantBuffer(float value, std::int64_t frames, int channels = 1) {
    auto b = std::make_shared<AudioBuffer>(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i) b->channel(c)[i] = value;
    return b;
}

class GraphTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }
    std::shared_ptr<FilePlayerNode> openPositionFile(const QString& name, std::int64_t frames, double rate = 44100.0) {
        EXPECT_TRUE(test::writePositionFile(file(name), frames, rate));
        auto node = FilePlayerNode::open(graph, file(name));
        EXPECT_TRUE(node.ok()) << node.error().toStdString();
        return node.ok() ? *node : nullptr;
    }

    QTemporaryDir dir;
    AudioGraph graph;
};

// Expects the rendered frames [0, out.frames()) of channel pair (l, r), which
// started at clock frame `clockStart`, to hold file position `pos(frame)` or
// silence where `pos` is negative.
template <class Pos>
void expectPositions(const AudioBuffer& out, std::int64_t clockStart, Pos pos, int l = 0, int r = 1) {
    for (std::int64_t i = 0; i < out.frames(); ++i) {
        const std::int64_t p = pos(clockStart + i);
        const float el = p < 0 ? 0.0f : positionSample(p, 0);
        const float er = p < 0 ? 0.0f : positionSample(p, 1);
        ASSERT_EQ(out.sample(l, i), el) << "frame " << clockStart + i;
        ASSERT_EQ(out.sample(r, i), er) << "frame " << clockStart + i;
    }
}

} // namespace

TEST_F(GraphTest, FilePlayerPlaysSampleExactFromAPositionOnItsFrame) {
    auto player = openPositionFile("a.wav", 3 * 44100);
    graph.setOutputNode(player);
    OfflineSink sink;
    ASSERT_TRUE(sink.start(graph).ok());
    sink.render(100);

    player->playFrom(30000, 300);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTimeSeconds(), 30000 / 44100.0);
    const auto& out = sink.render(2000);
    expectPositions(out, 100, [](std::int64_t f) { return f < 300 ? -1 : 30000 + f - 300; });
    EXPECT_EQ(player->positionFrames(), 30000 + 2100 - 300);

    // The file ends in silence and the position stops at its length (played
    // once what played before has fallen away, over the graph's fade).
    player->stop();
    sink.render(graph.fadeFrames());
    player->playFrom(3 * 44100 - 10, graph.startFrameNow());
    const auto& tail = sink.render(50);
    EXPECT_EQ(tail.sample(0, 9), positionSample(3 * 44100 - 1));
    EXPECT_EQ(test::peak(tail, 0, 10), 0.0f);
    EXPECT_EQ(player->positionFrames(), 3 * 44100);
}

TEST_F(GraphTest, PlayersStartedTogetherStayAlignedThroughSeeksAndPauses) {
    auto a = openPositionFile("a.wav", 10 * 44100);
    auto b = openPositionFile("b.wav", 12 * 44100);
    auto main = std::make_shared<MixerNode>(graph);
    main->addInput(a);
    main->addInput(b);
    graph.setOutputNode(main);
    graph.setRoutes({{b, 1}}); // b on outputs 3-4, a alone on 1-2
    OfflineSink sink(4);
    ASSERT_TRUE(sink.start(graph).ok());
    sink.render(77);

    // Expected file position per clock frame, rebuilt at every transport step.
    std::int64_t segStart = 0, segPos = 0, segEnd = FilePlayerNode::kNever;
    auto pos = [&](std::int64_t f) { return f < segStart || f >= segEnd ? -1 : segPos + f - segStart; };
    auto renderAndCheck = [&](int frames) {
        const std::int64_t clock = graph.renderedFrames();
        const auto& out = sink.render(frames);
        expectPositions(out, clock, pos, 0, 1);
        expectPositions(out, clock, pos, 2, 3);
    };

    const std::int64_t f0 = graph.startFrameNow() + 123;
    a->playFrom(0, f0);
    b->playFrom(0, f0);
    segStart = f0;
    renderAndCheck(5000);

    // Seek: both stop (what they played falls away over the graph's fade),
    // then restart at one frame from 2.5 s.
    a->stop();
    b->stop();
    sink.render(graph.fadeFrames());
    const std::int64_t f1 = graph.startFrameNow();
    a->playFrom(110250, f1);
    b->playFrom(110250, f1);
    segStart = f1;
    segPos = 110250;
    renderAndCheck(3001);

    // Pause on one frame, then resume both.
    const std::int64_t fp = graph.startFrameNow() + 40;
    a->pause(fp);
    b->pause(fp);
    segEnd = fp;
    renderAndCheck(1000);
    EXPECT_FALSE(a->isPlaying());
    EXPECT_EQ(a->positionFrames(), 110250 + fp - f1);

    const std::int64_t fr = graph.startFrameNow();
    a->play(fr);
    b->play(fr);
    segPos = 110250 + fp - f1;
    segStart = fr;
    segEnd = FilePlayerNode::kNever;
    renderAndCheck(4096 * 3 + 17);
}

TEST_F(GraphTest, FileAtAnotherRateKeepsItsPitchAndLength) {
    ASSERT_TRUE(test::writeSineFile(file("sine48k.wav"), 1000.0, 1.0, 48000.0));
    auto player = FilePlayerNode::open(graph, file("sine48k.wav"));
    ASSERT_TRUE(player.ok());
    EXPECT_EQ((*player)->lengthFrames(), 44100);
    graph.setOutputNode(*player);
    OfflineSink sink;
    ASSERT_TRUE(sink.start(graph).ok());
    (*player)->playFrom(0, 0);
    const auto& out = sink.render(50000);
    EXPECT_NEAR(test::zeroCrossingHz(out, 0, 1000, 40000, 44100.0), 1000.0, 0.5);
    EXPECT_NEAR(test::peak(out, 0, 1000, 40000), 0.5f, 0.01f);
    // Sound ends where one second ends at the output rate.
    EXPECT_GT(test::peak(out, 0, 44000, 80), 0.1f);
    EXPECT_LT(test::peak(out, 0, 44120), 1e-3f);
}

TEST_F(GraphTest, StarvedPlayerPlaysSilenceIsCountedAndStaysAligned) {
    auto player = openPositionFile("a.wav", 20 * 44100);
    graph.setOutputNode(player);
    AudioBuffer block(2, 256);
    auto renderRealTime = [&] { graph.render(block.channelPointers(), 2, 256, true); };

    graph.streamer()->setHeld(true);
    const std::int64_t start = 512;
    player->playFrom(44100, start);
    for (int i = 0; i < 8; ++i) renderRealTime();
    EXPECT_EQ(test::peak(block, 0), 0.0f);
    EXPECT_GT(graph.stats().lateReads.load(), 0u);

    // Once the disk answers, the player comes back exactly where the clock says.
    graph.streamer()->setHeld(false);
    bool heard = false;
    ASSERT_TRUE(test::waitFor([&] {
        const std::int64_t clock = graph.renderedFrames();
        renderRealTime();
        for (int i = 0; i < 256; ++i) {
            if (block.sample(0, i) == 0.0f) continue;
            heard = true;
            EXPECT_EQ(block.sample(0, i), positionSample(44100 + clock + i - start)) << "frame " << clock + i;
            EXPECT_EQ(block.sample(1, i), positionSample(44100 + clock + i - start, 1));
        }
        if (!heard) QThread::msleep(2);
        return heard;
    }, std::chrono::seconds(20)));
    EXPECT_EQ(player->positionFrames(), 44100 + graph.renderedFrames() - start);
}

TEST_F(GraphTest, APlayThatContinuesWhereThePlayerIsKeepsTheAudioReadAhead) {
    auto player = openPositionFile("a.wav", 20 * 44100);
    graph.setOutputNode(player);
    AudioBuffer block(2, 256);
    auto render = [&](bool realTime) { graph.render(block.channelPointers(), 2, 256, realTime); };
    player->playFrom(1000, 0);
    render(false); // waits for the first chunk of audio

    // The disk stops answering; the players are realigned where they are.
    graph.streamer()->setHeld(true);
    const std::int64_t at = graph.startFrameNow() + 7;
    player->playFrom(1000 + at, at);
    for (int i = 0; i < 8; ++i) {
        const std::int64_t clock = graph.renderedFrames();
        render(true);
        expectPositions(block, clock, [](std::int64_t f) { return 1000 + f; });
    }
    EXPECT_EQ(graph.stats().lateReads.load(), 0u);

    // A play from anywhere else starts over from the disk.
    const std::int64_t jump = graph.startFrameNow();
    player->playFrom(5000, jump);
    render(true);
    EXPECT_GT(graph.stats().lateReads.load(), 0u);
    graph.streamer()->setHeld(false);
}

TEST_F(GraphTest, VoiceStartsOnItsFrameStopsWithAFadeAndIsReleased) {
    auto voices = std::make_shared<VoicePlayerNode>(graph);
    graph.setOutputNode(voices);
    OfflineSink sink;
    ASSERT_TRUE(sink.start(graph).ok());
    auto buffer = constantBuffer(1.0f, 1000);
    const auto id = voices->play(buffer, 1000, 0.5f, 1050);
    ASSERT_NE(id, 0u);
    buffer.reset();
    const auto& out = sink.render(1200);
    for (int i = 0; i < 1200; ++i) {
        float expected = 0;
        if (i >= 1000 && i < 1050) expected = 0.5f;
        else if (i >= 1050 && i < 1050 + VoicePlayerNode::kStopFadeFrames)
            expected = 0.5f * (1.0f - static_cast<float>(i - 1050) / VoicePlayerNode::kStopFadeFrames);
        ASSERT_FLOAT_EQ(out.sample(0, i), expected) << i;
        ASSERT_FLOAT_EQ(out.sample(1, i), expected) << i;
    }
    EXPECT_EQ(voices->liveVoices(), 0);

    // A start that has already passed plays on from the matching sample.
    auto ramp = std::make_shared<AudioBuffer>(2, 500);
    for (int i = 0; i < 500; ++i) ramp->channel(0)[i] = ramp->channel(1)[i] = static_cast<float>(i);
    voices->play(ramp, graph.renderedFrames() - 10, 1.0f);
    const auto& late = sink.render(4);
    EXPECT_EQ(late.sample(0, 0), 10.0f);
    EXPECT_EQ(late.sample(1, 3), 13.0f);
}

// A part handed over whole: the audio thread starts each note on its frame.
// A new schedule replaces the one before from the block that takes it in:
// the old notes sounding play on to their stop, its later ones never start,
// and a new note already under way joins from the matching sample.
TEST_F(GraphTest, ScheduledNotesStartOnTheirFramesAndANewScheduleTakesOver) {
    auto voices = std::make_shared<VoicePlayerNode>(graph);
    graph.setOutputNode(voices);
    OfflineSink sink;
    ASSERT_TRUE(sink.start(graph).ok());
    auto ramp = std::make_shared<AudioBuffer>(2, 1000);
    for (int i = 0; i < 1000; ++i) ramp->channel(0)[i] = ramp->channel(1)[i] = static_cast<float>(i);
    voices->hold(ramp);
    using Note = VoicePlayerNode::ScheduledNote;
    auto schedule = [&](std::vector<Note> notes) {
        voices->setSchedule(std::make_shared<const VoicePlayerNode::NoteSchedule>(std::move(notes)));
    };
    schedule({{100, 400, ramp.get(), 1.0f}, {600, 900, ramp.get(), 1.0f}});
    std::vector<float> left;
    auto render = [&](int frames) {
        for (int done = 0; done < frames; done += 128) {
            const auto& out = sink.render(128);
            left.insert(left.end(), out.channel(0), out.channel(0) + 128);
        }
    };
    render(256);
    schedule({{50, 1000, ramp.get(), 0.5f}, {700, 720, ramp.get(), 0.5f}});
    render(768);
    auto note = [](std::int64_t f, std::int64_t start, std::int64_t stop, float gain) {
        if (f < start || f >= stop + VoicePlayerNode::kStopFadeFrames) return 0.0f;
        const float fade = f < stop ? 1.0f : 1.0f - static_cast<float>(f - stop) / VoicePlayerNode::kStopFadeFrames;
        return gain * fade * static_cast<float>(f - start);
    };
    for (std::int64_t f = 0; f < 1024; ++f) {
        const float expected = note(f, 100, 400, 1.0f) + (f >= 256 ? note(f, 50, 1000, 0.5f) : 0.0f) + note(f, 700, 720, 0.5f);
        ASSERT_NEAR(left[static_cast<std::size_t>(f)], expected, 1e-3f) << "frame " << f;
    }
    // None of it is a voice the main thread keeps a buffer for.
    EXPECT_EQ(voices->liveVoices(), 0);
}

TEST_F(GraphTest, RoutedNodesPlayOnTheirOwnPairsAndNowhereElse) {
    auto voices = [&](float v) {
        auto n = std::make_shared<VoicePlayerNode>(graph);
        n->play(constantBuffer(v, 10000), 0, 1.0f);
        return n;
    };
    auto mainSource = voices(0.25f);
    auto routed = voices(0.5f);
    auto master = std::make_shared<MixerNode>(graph, 2.0f);
    master->addInput(mainSource);
    master->addInput(routed);
    EXPECT_FALSE(mainSource->addInput(master)); // a cycle is refused
    graph.setOutputNode(master);
    graph.setRoutes({{routed, 2}, {voices(0.125f), 4}}); // pair 4 does not exist on 8 outputs

    OfflineSink sink(8);
    ASSERT_TRUE(sink.start(graph).ok());
    const auto& out = sink.render(512);
    const float expected[8] = {0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0};
    for (int c = 0; c < 8; ++c) {
        EXPECT_FLOAT_EQ(out.sample(c, 0), expected[c]) << "output " << c + 1;
        EXPECT_FLOAT_EQ(out.sample(c, 511), expected[c]) << "output " << c + 1;
    }

    // Without the route the node is back in the main mix; a mono output gets the average.
    graph.setRoutes({});
    OfflineSink mono(1);
    ASSERT_TRUE(mono.start(graph).ok());
    EXPECT_FLOAT_EQ(mono.render(16).sample(0, 8), 1.5f);
}

TEST_F(GraphTest, MixerMetersBeforeItsVolumeAndGlidesToNewVolumes) {
    auto voices = std::make_shared<VoicePlayerNode>(graph);
    voices->play(constantBuffer(0.8f, 100000), 0, 1.0f);
    auto mixer = std::make_shared<MixerNode>(graph, 0.25f);
    mixer->addInput(voices);
    mixer->setMetering(true);
    graph.setOutputNode(mixer);
    OfflineSink sink;
    ASSERT_TRUE(sink.start(graph).ok());
    EXPECT_FLOAT_EQ(sink.render(256).sample(0, 100), 0.2f);
    EXPECT_FLOAT_EQ(mixer->takePeak(), 0.8f);
    EXPECT_FLOAT_EQ(mixer->takePeak(), 0.0f);

    mixer->setVolume(0.0001f);
    const auto& out = sink.render(512);
    EXPECT_GT(out.sample(0, 0), out.sample(0, 200)); // glides down over the first block
    EXPECT_FLOAT_EQ(out.sample(0, 400), 0.8f * 0.0001f);
}

namespace {
struct GainProcessor final : AudioProcessor {
    explicit GainProcessor(float g, std::thread::id* destroyedOn = nullptr) : gain(g), destroyedOn(destroyedOn) {}
    ~GainProcessor() override {
        if (destroyedOn) *destroyedOn = std::this_thread::get_id();
    }
    void prepare(double rate, int maxFrames) override {
        preparedRate = rate;
        preparedFrames = maxFrames;
    }
    void process(float* const* ch, int numChannels, int frames) noexcept override {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < frames; ++i) ch[c][i] *= gain;
    }
    float gain;
    std::thread::id* destroyedOn;
    double preparedRate = 0;
    int preparedFrames = 0;
};
} // namespace

TEST_F(GraphTest, EffectsSlotSwapsProcessorsAndReleasesTheOldOneOnTheMainThread) {
    auto voices = std::make_shared<VoicePlayerNode>(graph);
    voices->play(constantBuffer(0.5f, 1000000), 0, 1.0f);
    auto slot = std::make_shared<EffectsSlotNode>(graph);
    slot->addInput(voices);
    graph.setOutputNode(slot);
    SilentSink device; // a real audio thread
    OfflineSink sink;
    ASSERT_TRUE(sink.start(graph).ok());
    EXPECT_FLOAT_EQ(sink.render(64).sample(0, 10), 0.5f); // empty slot: pass-through

    std::thread::id destroyedOn;
    auto first = std::make_shared<GainProcessor>(0.5f, &destroyedOn);
    slot->setProcessor(first);
    EXPECT_DOUBLE_EQ(first->preparedRate, 44100.0);
    EXPECT_EQ(first->preparedFrames, kMaxBlockFrames);
    std::weak_ptr<GainProcessor> weakFirst = first;
    first.reset();

    // Swapped while a real-time sink renders; the old one dies on this thread.
    ASSERT_TRUE(device.start(graph).ok());
    ASSERT_TRUE(test::waitFor([&] { return graph.stats().blocksRendered.load() > 20; }));
    slot->setProcessor(std::make_shared<GainProcessor>(0.25f));
    const auto before = graph.stats().blocksRendered.load();
    ASSERT_TRUE(test::waitFor([&] { return graph.stats().blocksRendered.load() > before + 4; }));
    device.stop();
    graph.collectGarbage();
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
    EXPECT_FLOAT_EQ(sink.render(64).sample(0, 10), 0.125f);
}

TEST_F(GraphTest, ASignalReadTwiceReachesEveryReaderUnchanged) {
    // Chains pass one bus along; a signal that feeds two nodes, or an output
    // and a node, must not be changed in place by one of its readers.
    auto voice = std::make_shared<VoicePlayerNode>(graph);
    voice->play(constantBuffer(0.5f, 10000), 0, 1.0f);
    auto halve = std::make_shared<EffectsSlotNode>(graph);
    halve->setProcessor(std::make_shared<GainProcessor>(0.5f));
    auto faderA = std::make_shared<MixerNode>(graph, 1.0f);
    auto faderB = std::make_shared<MixerNode>(graph, 2.0f);
    auto master = std::make_shared<MixerNode>(graph, 1.0f);
    auto monitor = std::make_shared<EffectsSlotNode>(graph);
    monitor->setProcessor(std::make_shared<GainProcessor>(0.5f));
    {
        AudioGraph::Batch batch(graph);
        halve->addInput(voice);
        faderA->addInput(halve);
        faderB->addInput(voice); // the voice feeds two nodes
        master->addInput(faderA);
        master->addInput(faderB);
        monitor->addInput(master); // the output feeds a routed node as well
        graph.setOutputNode(master);
        graph.setRoutes({{monitor, 1}});
    }
    OfflineSink sink(4);
    ASSERT_TRUE(sink.start(graph).ok());
    const auto& out = sink.render(256);
    for (int i : {0, 255}) {
        EXPECT_FLOAT_EQ(out.sample(0, i), 0.25f + 1.0f);
        EXPECT_FLOAT_EQ(out.sample(1, i), 0.25f + 1.0f);
        EXPECT_FLOAT_EQ(out.sample(2, i), 0.5f * 1.25f);
        EXPECT_FLOAT_EQ(out.sample(3, i), 0.5f * 1.25f);
    }
}

TEST_F(GraphTest, StartFrameIsSharedWithinOneTurnAndSyncFramesLookAhead) {
    OfflineSink sink;
    ASSERT_TRUE(sink.start(graph).ok());
    sink.render(1000);
    const auto f1 = graph.startFrameNow();
    EXPECT_EQ(f1, 1000);
    AudioBuffer scratch(2, 512);
    graph.render(scratch.channelPointers(), 2, 512, true); // the clock moves within the turn
    EXPECT_EQ(graph.startFrameNow(), f1);
    test::pumpEvents(std::chrono::milliseconds(1)); // next turn
    EXPECT_EQ(graph.startFrameNow(), 1512);

    EXPECT_EQ(graph.frameAfter(0.05), 1512 + 2205);
    EXPECT_FALSE(graph.frameAfter(-1).has_value());
}

TEST_F(GraphTest, AFrameHeardAheadCountsTheOutputsBufferButNeverFallsBehindAStart) {
    OfflineSink sink;
    ASSERT_TRUE(sink.start(graph).ok());
    graph.setStartLead(1024);
    EXPECT_FALSE(graph.frameHeardAfter(0.05).has_value()); // offline: nothing is heard
    AudioBuffer scratch(2, 512);
    const auto beforeRender = AudioGraph::monotonicNow();
    graph.render(scratch.channelPointers(), 2, 512, true); // frame 0 leaves now
    const auto afterRender = AudioGraph::monotonicNow();

    // 30 ms behind the render: 200 ms from now is 170 ms of frames after
    // the render began.
    graph.setOutputLatency(0.03);
    const auto asked = AudioGraph::monotonicNow();
    const auto frame = graph.frameHeardAfter(0.2);
    const auto answered = AudioGraph::monotonicNow();
    ASSERT_TRUE(frame.has_value());
    const auto framesAfter = [](std::int64_t ns) { return static_cast<double>(ns) * 44100e-9; };
    EXPECT_GE(static_cast<double>(*frame), framesAfter(asked - afterRender + 170'000'000) - 1);
    EXPECT_LE(static_cast<double>(*frame), framesAfter(answered - beforeRender + 170'000'000) + 1);

    // A buffer longer than the time asked: a start now's frame, plus what the caller needs ahead.
    graph.setOutputLatency(0.3);
    EXPECT_EQ(graph.frameHeardAfter(0.05), 512 + 1024);
    EXPECT_EQ(graph.frameHeardAfter(0.05, 3000), 512 + 1024 + 3000);
    EXPECT_FALSE(graph.frameHeardAfter(-1).has_value());
}

TEST_F(GraphTest, OtherNodesReadAPlayersPositionOnTheAudioThread) {
    auto a = openPositionFile("a.wav", 44100);
    auto b = openPositionFile("b.wav", 44100);
    // A probe node reads the players on the audio thread, as a click would.
    struct Probe final : Node {
        Probe(AudioGraph& g, std::vector<std::shared_ptr<FilePlayerNode>> p) : Node(g), players(std::move(p)) {}
        void process(const BlockInfo& block, AudioBuffer&) noexcept override {
            for (std::size_t i = 0; i < players.size(); ++i) seen[i] = players[i]->positionAt(block.startFrame + 10);
        }
        std::vector<std::shared_ptr<FilePlayerNode>> players;
        std::optional<std::int64_t> seen[2];
    };
    auto probe = std::make_shared<Probe>(graph, std::vector<std::shared_ptr<FilePlayerNode>>{a, b});
    auto mix = std::make_shared<MixerNode>(graph);
    mix->addInput(probe);
    mix->addInput(a);
    mix->addInput(b);
    graph.setOutputNode(mix);
    OfflineSink sink;
    ASSERT_TRUE(sink.start(graph).ok());
    sink.render(256);
    EXPECT_FALSE(probe->seen[0].has_value());
    EXPECT_FALSE(probe->seen[1].has_value());

    b->playFrom(1000, 256);
    sink.render(256);
    EXPECT_FALSE(probe->seen[0].has_value());
    EXPECT_EQ(probe->seen[1], 1010);
    EXPECT_EQ(b->positionFrames(), 1256);
}

TEST(SilentSink, AdvancesTheClockInRealTime) {
    AudioGraph graph;
    SilentSink sink;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(sink.start(graph).ok());
    ASSERT_TRUE(test::waitFor([&] { return graph.renderedFrames() >= 4410; }));
    sink.stop();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto frames = graph.renderedFrames();
    // Never faster than the clock (one block of slack for the first render).
    EXPECT_LE(frames, static_cast<std::int64_t>(elapsed * 44100.0) + kDeviceBlockFrames);
    test::pumpEvents(std::chrono::milliseconds(20));
    EXPECT_EQ(graph.renderedFrames(), frames); // stopped means stopped
}

// A quiet output wakes its thread only now and then and renders a batch of
// blocks at once, ahead of their turn; each block is still stamped with its
// turn, so the time a frame is heard reads the same before and after sound
// comes (a beat timed by the output, as a song starts, stays on the frames'
// grid).
TEST(SilentSink, AQuietOutputStampsEachBlockWithItsTurn) {
    bool steady = false;
    for (int attempt = 0; attempt < 3 && !steady; ++attempt) {
        AudioGraph graph;
        auto voices = std::make_shared<VoicePlayerNode>(graph);
        graph.setOutputNode(voices);
        SilentSink sink;
        ASSERT_TRUE(sink.start(graph).ok());
        // A second of silence, and it renders in batches.
        ASSERT_TRUE(test::waitFor([&] { return graph.renderedFrames() >= 2 * 44100; }));
        const auto underruns = graph.stats().deviceUnderruns.load();
        const std::int64_t frame = graph.renderedFrames() + 44100; // a frame to come
        const auto quiet = graph.playTimeNanoseconds(frame);
        // Sound from the next batch on: one block a turn again.
        const std::int64_t from = graph.renderedFrames() + 32 * kDeviceBlockFrames;
        voices->play(constantBuffer(0.5f, 44100), from, 1.0f);
        ASSERT_TRUE(test::waitFor([&] { return graph.renderedFrames() >= from + 8 * kDeviceBlockFrames; }));
        const auto sounding = graph.playTimeNanoseconds(frame);
        sink.stop();
        // A renderer that fell far behind (a busy machine) starts its pace
        // afresh: then the times cannot agree, and the run is tried again.
        steady = graph.stats().deviceUnderruns.load() == underruns;
        if (!steady) continue;
        ASSERT_TRUE(quiet && sounding);
        EXPECT_LT(std::abs(static_cast<double>(*sounding - *quiet)) * 1e-6, 5.0); // ms; a batch is 186 ms
    }
    EXPECT_TRUE(steady) << "the renderer kept falling behind";
}
