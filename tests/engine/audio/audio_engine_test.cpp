/*
 * Runs the audio engine on offline devices, where sound is made only when a test asks for a number
 * of frames, and compares the result with what the source files hold. Position files carry a value
 * that depends on the frame, so one sample tells which place in the file is sounding; level files
 * hold a constant, so a sample tells the gain or which file was chosen. Tests register stems or
 * samples, start the engine, issue commands between renders and then read the next block. Log
 * lines are checked where the sound can't show what happened.
 */
#include "engine/Audio/VellorAudioEngine.h"
#include "engine/Audio/ChannelEffectsProcessor.h"
#include "platform/audio/OfflineDevices.h"
#include "platform/audio/VoicePlayerNode.h"
#include "platform/core/Log.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/HostileAudio.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>

using namespace vellor;
using audio::AudioBuffer;
using audio::OfflineDevices;
using test::positionSample;

namespace {

// A file whose samples all hold `level` (float WAV, so exact).
void writeLevelFile(const QString& path, float level, std::int64_t frames = 44100) {
    AudioBuffer b(2, frames);
    for (int c = 0; c < 2; ++c)
        for (std::int64_t i = 0; i < frames; ++i) b.channel(c)[i] = level;
    // The fatal assertion leaves only this helper, which must return void for it. On failure the
    // calling test is marked failed but runs on without the file.
    ASSERT_TRUE(audio::writeWavFile(path, b, 44100, audio::SampleFormat::Float32).ok());
}

// Members are destroyed in reverse order, so the engine goes first, while the scheduler it holds
// by plain pointer, the devices and the folder with its files still exist. Keep `engine` declared
// last.
class AudioEngineTest : public ::testing::Test {
protected:
    explicit AudioEngineTest(std::vector<audio::OutputDeviceInfo> devices = {OfflineDevices::stereo()})
        : devices(std::make_shared<OfflineDevices>(std::move(devices))) {}

    void SetUp() override {
        VellorAudioEngine::Options o;
        o.devices = devices;
        // Time for scheduled work moves only when a test advances this scheduler, so nothing
        // depends on the real clock.
        o.scheduler = &scheduler;
        engine = std::make_unique<VellorAudioEngine>(o);
        // Position stems are read back sample by sample, and two of them sum
        // far above the output limiter's ceiling: these tests hear the mix
        // before it.
        engine->setOutputLimited(false);
    }

    QString file(const QString& name) const { return dir.filePath(name); }
    audio::OfflineSink& sink() { return *engine->offlineSink(); }
    const AudioBuffer& render(int frames) { return sink().render(frames); }

    LogCapture logs{true};
    QTemporaryDir dir;
    ManualScheduler scheduler;
    std::shared_ptr<OfflineDevices> devices;
    std::unique_ptr<VellorAudioEngine> engine;
};

} // namespace

TEST_F(AudioEngineTest, ResumeStartsEveryStemOnOneFrameFromThePosition) {
    ASSERT_TRUE(test::writePositionFile(file("a.wav"), 5 * 44100));
    ASSERT_TRUE(test::writePositionFile(file("b.wav"), 6 * 44100));
    ASSERT_TRUE(engine->registerStem("a_stem", file("a.wav"), 2).ok());
    ASSERT_TRUE(engine->registerStem("b_stem", file("b.wav"), 3).ok());
    EXPECT_TRUE(logs.hasLine("[StemPlayer] a_stem: Loaded a.wav (5.0s)"));
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] Registered stem: a_stem (5.0s)"));
    engine->buildEffectsProcessors();
    ASSERT_TRUE(engine->start().ok());
    // Moves the frame clock away from 0, so a stem that took its file position from the clock
    // instead of the requested time would be off by 333 frames.
    render(333);

    // Identical stems sum to exactly twice the file only when aligned.
    auto expectBoth = [&](const AudioBuffer& out, std::int64_t firstPos) {
        // Exact comparison is sound here, as doubling a float loses no precision. A stem that is
        // one frame late adds a different position value and fails.
        for (std::int64_t i = 0; i < out.frames(); ++i) {
            ASSERT_EQ(out.sample(0, i), 2 * positionSample(firstPos + i)) << i;
            ASSERT_EQ(out.sample(1, i), 2 * positionSample(firstPos + i, 1)) << i;
        }
    };
    engine->resumePlayback(1.5);
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] ▶️ Resumed playback at 1.5s"));
    // 1.5 s * 44100 = 66150, the file position expected in the very first frame after the resume.
    expectBoth(render(5000), 66150);

    // Pause both mid-turn, seek both through the players, resume.
    engine->stemPlayer("a_stem")->pause();
    engine->stemPlayer("b_stem")->pause();
    render(700);
    // The position stays at the frame where the pause came, (66150 + 5000) / 44100, about 1.613 s.
    // The 700 frames rendered since then must not count.
    EXPECT_DOUBLE_EQ(engine->stemPlayer("b_stem")->currentTime(), (66150 + 5000) / 44100.0);
    engine->stemPlayer("a_stem")->stop();
    engine->stemPlayer("b_stem")->stop();
    // Nothing is rendered between the two play calls, so both stems start on the same frame
    // although they are started one after the other.
    engine->stemPlayer("a_stem")->play(3.0);
    engine->stemPlayer("b_stem")->play(3.0);
    expectBoth(render(9000), 3 * 44100);

    // A common start ahead on the frame clock; silent until then, once what
    // played before has fallen away (over the output's fade).
    const auto at = engine->getSyncTime(0.05);
    ASSERT_TRUE(at);
    // 0.05 s * 44100 = 2205 frames, counted from what has been rendered so far and not from the
    // start of the engine.
    EXPECT_EQ(at->frame, engine->graph().renderedFrames() + 2205);
    engine->stemPlayer("a_stem")->play(0.0, *at);
    engine->stemPlayer("b_stem")->play(0.0, *at);
    const auto& out = render(2205 + 4096);
    const int fall = engine->graph().fadeFrames();
    // Looks at the frames from the end of the fade up to the common start, so the fade has to be
    // shorter than 2205 frames for this to check anything.
    EXPECT_EQ(test::peak(out, 0, fall, 2205 - fall), 0.0f);
    EXPECT_EQ(out.sample(0, 2205), 2 * positionSample(0));
    EXPECT_EQ(out.sample(0, 2205 + 4095), 2 * positionSample(4095));
}

TEST_F(AudioEngineTest, StemPlayerPlaysFromPositionsBarsAndHostTimes) {
    ASSERT_TRUE(test::writePositionFile(file("a.wav"), 20 * 44100));
    ASSERT_TRUE(engine->registerStem("a_stem", file("a.wav"), 0).ok());
    ASSERT_TRUE(engine->start().ok());
    auto player = engine->stemPlayer("a_stem");
    EXPECT_DOUBLE_EQ(player->duration(), 20.0);
    render(100);

    struct Case {
        const char* what;
        std::function<void()> start;
        std::int64_t delay; // frames from now until it sounds
        std::int64_t position;
    };
    // Bars count from 1: bar 3 starts after two bars of four beats at 0.5 s each, which is 4 s or
    // 4 * 44100 frames. The first row's position is 12.5 * 44100 = 551250.
    const Case cases[] = {
        {"play(from:at:) 12.5", [&] { player->play(12.5, {engine->graph().renderedFrames() + 300}); }, 300, 551250},
        {"play(from:at:) 0", [&] { player->play(0.0, {engine->graph().renderedFrames() + 10}); }, 10, 0},
        {"play(fromBar: 3, bpm: 120, 4/4)", [&] { player->play(std::int64_t{3}, 120.0, 4); }, 0, 4 * 44100},
        {"play(from:) 2", [&] { player->play(2.0); }, 0, 2 * 44100},
    };
    for (const auto& c : cases) {
        player->stop();
        render(engine->graph().fadeFrames()); // what it played falls away
        c.start();
        const auto& out = render(1000);
        EXPECT_EQ(out.sample(0, c.delay), positionSample(c.position)) << c.what;
        // The frame before the start must still be silent, which shows that the sound does not
        // come early. Rows without a delay have no such frame in this block.
        if (c.delay > 0) {
            EXPECT_EQ(out.sample(0, c.delay - 1), 0.0f) << c.what;
        }
        EXPECT_TRUE(player->isPlaying()) << c.what;
    }

    // Pause holds the position; play() goes on from it; stop goes back to 0.
    player->pause();
    // The last row started at 2 s and rendered 1000 frames, so the held position is frame 2 *
    // 44100 + 1000. That is where play() without a position has to go on below, untouched by the
    // 500 frames rendered in between.
    const double held = player->currentTime();
    render(500);
    EXPECT_DOUBLE_EQ(player->currentTime(), held);
    EXPECT_FALSE(player->isPlaying());
    player->play();
    EXPECT_EQ(render(10).sample(0, 0), positionSample(2 * 44100 + 1000));
    player->stop();
    EXPECT_EQ(player->currentTime(), 0.0);
    render(engine->graph().fadeFrames()); // what it played falls away
    EXPECT_EQ(test::peak(render(100), 0), 0.0f);
}

TEST_F(AudioEngineTest, VolumesAndMutesActOnTheRenderedLevel) {
    writeLevelFile(file("bass.wav"), 0.5f, 10 * 44100);
    ASSERT_TRUE(engine->registerStem("bass_stem", file("bass.wav"), 0).ok());
    ASSERT_TRUE(engine->start().ok());
    engine->resumePlayback(0);
    auto level = [&] { return render(1024).sample(0, 1000); }; // past the fader glide

    struct Step {
        const char* what;
        std::function<void()> act;
        float gain;
    };
    // The steps build on each other, so their order matters. The volume of 0.25 set while muted
    // must not be heard at once, but has to be there on unmuting. The last step multiplies it by
    // the master: 0.25 * 0.5 = 0.125, heard as 0.0625 from a file at 0.5. Muting leaves a gain of
    // 0.0001 rather than exact zero.
    const Step steps[] = {
        {"new channel", [] {}, 1.0f},
        {"volume 0.5", [&] { engine->setVolume("bass_stem", 0.5f); }, 0.5f},
        {"muted", [&] { engine->setMuted("bass_stem", true); }, 0.0001f},
        {"volume while muted", [&] { engine->setVolume("bass_stem", 0.25f); }, 0.0001f},
        {"unmuted", [&] { engine->setMuted("bass_stem", false); }, 0.25f},
        {"master 0.5", [&] { engine->setMasterVolume(0.5f); }, 0.125f},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_FLOAT_EQ(level(), 0.5f * s.gain) << s.what;
    }
    EXPECT_TRUE(engine->isMuted("bass_stem") == false);
    // The volume reported for a channel that was never set is 0.8, although a newly registered
    // channel sounds at full gain, as the first step above shows.
    EXPECT_FLOAT_EQ(engine->getVolume("never_set"), 0.8f);
    engine->setMuted("drums_stem", true); // no channel: only remembered
    EXPECT_TRUE(engine->isMuted("drums_stem"));

    // The main-mix meter reads before the master volume.
    engine->takeMainMixPeak();
    render(256);
    // 0.5 in the file * 0.25 channel volume = 0.125; with the master of 0.5 included it would read
    // 0.0625.
    EXPECT_FLOAT_EQ(engine->takeMainMixPeak(), 0.125f);

    // A channel whose volume was never set unmutes to 0.8.
    writeLevelFile(file("keys.wav"), 0.5f, 10 * 44100);
    ASSERT_TRUE(engine->registerStem("keys_stem", file("keys.wav"), 0).ok());
    // Bass is muted but goes on playing, so its 0.0001 remains part of the sum checked below: 0.5
    // * 0.5 * (0.8 + 0.0001) = 0.200025, with the master still at 0.5.
    engine->setMuted("bass_stem", true);
    engine->setMuted("keys_stem", true);
    engine->setMuted("keys_stem", false);
    engine->resumePlayback(0);
    EXPECT_NEAR(level(), 0.5f * 0.5f * (0.8f + 0.0001f), 1e-6);
}

TEST_F(AudioEngineTest, SamplerPlaysTheBestMatchingSampleOnItsFrame) {
    QDir(dir.path()).mkpath("samples");
    const QString folder = file("samples");
    // Each file has a level of its own, so the first sample heard tells which one was chosen. The
    // two at 0.9 must not be loaded; if one were, both the count of 3 in the log and the levels
    // would give it away.
    writeLevelFile(folder + "/C4.wav", 0.1f, 4410);
    writeLevelFile(folder + "/C4_muted.wav", 0.2f, 4410);
    writeLevelFile(folder + "/G4_slap.wav", 0.3f, 4410);
    writeLevelFile(folder + "/c4.wav", 0.9f, 4410);     // note names are case-sensitive
    writeLevelFile(folder + "/D4.WAV", 0.9f, 4410);     // so are extensions
    test::writeFile(folder + "/readme.txt", "not a sample");
    ASSERT_TRUE(engine->registerInstrument("bass_midi", folder, 0).ok());
    EXPECT_TRUE(logs.hasLine("[InstrumentSampler] bass_midi: Loaded 3 samples from samples"));
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] Registered MIDI instrument: bass_midi"));
    ASSERT_TRUE(engine->start().ok());
    auto sampler = engine->sampler("bass_midi");
    ASSERT_TRUE(sampler);

    struct Case {
        std::uint8_t note;
        Articulation articulation;
        std::uint8_t velocity;
        float level;
    };
    // The choice goes from narrow to wide: the exact key, the sustain sample of the same note, the
    // nearest note with the same articulation, then the nearest note of any kind. Note 62 muted
    // has no sample of its own and takes C4_muted at 60. Note 70 pop finds no pop sample at all
    // and takes G4 (67), which is nearer than C4 (60).
    const Case cases[] = {
        {60, Articulation::muted, 127, 0.2f},                  // the key itself
        {60, Articulation::staccato, 127, 0.1f},               // the note's sustain sample
        {62, Articulation::muted, 127, 0.2f},                  // nearest with the same articulation
        {70, Articulation::pop, 127, 0.3f},                    // nearest of all
        {67, Articulation::slap, 64, 0.3f * 64.0f / 127.0f},   // velocity scales
    };
    for (const auto& c : cases) {
        // Starting 77 frames into the block shows that a note sounds on its exact frame and not at
        // the block's edge.
        const std::int64_t at = engine->graph().renderedFrames() + 77;
        sampler->playNote(c.note, c.velocity, c.articulation, 0.01, at);
        // The note ends at 77 + 441 = 518, and the stop fade must also be over within the 600
        // frames. A kStopFadeFrames above 81 would need a longer block here.
        const auto& out = render(600);
        EXPECT_EQ(out.sample(0, 76), 0.0f) << int(c.note);
        EXPECT_FLOAT_EQ(out.sample(0, 77), c.level) << int(c.note);
        EXPECT_FLOAT_EQ(out.sample(1, 77 + 440), c.level) << int(c.note); // 0.01 s = 441 frames
        EXPECT_EQ(out.sample(0, 77 + 441 + audio::VoicePlayerNode::kStopFadeFrames), 0.0f) << int(c.note);
    }
    // Each note was given a duration, so all have ended by themselves without a stop call.
    EXPECT_EQ(sampler->soundingNotes(), 0);

    // Without any sample a key is reported once.
    QDir(dir.path()).mkpath("empty");
    // Made directly on the engine's graph and never registered, since only its own loading and
    // reporting are tested. An empty folder loads successfully, while a missing one is an error.
    auto empty = std::make_shared<InstrumentSampler>(engine->graph(), "keys_midi");
    ASSERT_TRUE(empty->loadSamples(file("empty")).ok());
    for (int i = 0; i < 3; ++i) empty->playNote(60, 100, Articulation::muted, std::nullopt);
    EXPECT_EQ(logs.count("[InstrumentSampler] keys_midi: No sample for SampleKey(midiNote: 60, articulation: muted) (suppressing repeats)"), 1);
    EXPECT_FALSE(empty->loadSamples(file("missing")).ok());
}

TEST(SampleKey, ParsesNoteNamesAndArticulations) {
    struct Case {
        const char* name;
        std::optional<SampleKey> key;
    };
    // The MIDI number is (octave + 1) * 12 plus the semitone, so C4 is 5 * 12 = 60, Bb-1 is 0 + 10
    // = 10 and G9 is 120 + 7 = 127, the highest note there is. An unknown articulation falls back
    // to sustain, but a bad note name rejects the whole key. An octave too long for an integer has
    // to be rejected as well, not wrapped into range.
    const Case cases[] = {
        {"C4", SampleKey{60, Articulation::sustain}},
        {"C#3", SampleKey{49, Articulation::sustain}},
        {"Bb-1", SampleKey{10, Articulation::sustain}},
        {"G9", SampleKey{127, Articulation::sustain}},
        {"F#2_muted", SampleKey{42, Articulation::muted}},
        {"C4_SLIDEUP", SampleKey{60, Articulation::slideUp}},
        {"C4_unknownthing", SampleKey{60, Articulation::sustain}},
        {"C4__muted", SampleKey{60, Articulation::sustain}}, // "_muted" matches nothing
        {"_C4_muted", SampleKey{60, Articulation::muted}},
        {"C4_", SampleKey{60, Articulation::sustain}},
        {"G#9", std::nullopt},  // 128
        {"H4", std::nullopt},
        {"c4", std::nullopt},
        {"db3", std::nullopt},
        {"C", std::nullopt},
        {"C4-2", std::nullopt},
        {"C99999999999999999999", std::nullopt},
        {"___", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SampleKey::parse(QString::fromUtf8(c.name)), c.key) << c.name;
}

namespace {
// Records what the graph asks of a channel's processor; optionally a delay line.
struct RecordingEffects final : ChannelEffects {
    explicit RecordingEffects(int delay = 0) : delay(delay) {}
    // Two floats per frame, left and right side by side. process() indexes this line, so prepare()
    // has to come before the effect becomes active and processes sound.
    void prepare(double, int) override { line.assign(static_cast<std::size_t>(delay) * 2, 0.0f); }
    void process(float* const* ch, int numChannels, int frames) noexcept override {
        // Sound passes unchanged until apply() switches the delay on. With a delay of 0 this never
        // happens, which also keeps the modulo below from dividing by zero.
        if (!active) return;
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < numChannels && c < 2; ++c) {
                // Each slot gives out its old sample before taking the new one, so with a delay of
                // 1500 a sample comes back exactly 1500 frames later.
                float& slot = line[static_cast<std::size_t>(pos * 2 + c)];
                const float out = slot;
                slot = ch[c][i];
                ch[c][i] = out;
            }
            pos = (pos + 1) % delay;
        }
    }
    int latencyFrames() const noexcept override { return active ? delay : 0; }
    void apply(const EffectsChain&, double bpm) override {
        ++applied;
        lastBpm = bpm;
        // Reports the change only once. `active` must be set before latencyChanged(), because
        // latencyFrames() returns 0 until then and a listener reading it would see no delay.
        if (delay > 0 && !active) {
            active = true;
            latencyChanged();
        }
    }
    void applyNeutralDefaults() override { ++neutral; }
    int delay;
    bool active = false;
    std::vector<float> line;
    int pos = 0;
    int applied = 0, neutral = 0;
    double lastBpm = 0;
};
} // namespace

TEST_F(AudioEngineTest, EffectsProcessorsPerStemAndMasterFollowTheirLifecycle) {
    // Holds every processor the factory hands out, so the size counts creations and the recorders
    // outlive clearAll().
    std::vector<std::shared_ptr<RecordingEffects>> made;
    engine->setEffectsFactory([&] {
        made.push_back(std::make_shared<RecordingEffects>());
        return made.back();
    });
    writeLevelFile(file("v.wav"), 0.5f);
    ASSERT_TRUE(engine->registerStem("vocals_stem", file("v.wav"), 0).ok());
    ASSERT_TRUE(engine->registerStem("bass_stem", file("v.wav"), 0).ok());
    engine->enableMasterEffectsProcessor();
    engine->enableMasterEffectsProcessor();
    EXPECT_EQ(logs.count("Master effects processor enabled"), 1);
    engine->buildEffectsProcessors();
    engine->buildEffectsProcessors();
    // Two stems and the master, each made once although both calls were repeated.
    EXPECT_EQ(made.size(), 3u);
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] ✅ Built 3 effects processors"));
    ASSERT_TRUE(engine->effectsProcessors().count("vocals"));

    // "vocals_stem" and "vocals" reach the same processor.
    engine->applyEffectsChain(EffectsChain{}, "vocals_stem", 128);
    engine->applyEffectsChain(EffectsChain{}, "vocals", 128);
    // The cast holds because the factory set above makes nothing but RecordingEffects. The key is
    // the stem's name without "_stem".
    auto* vocals = static_cast<RecordingEffects*>(engine->effectsProcessors().at("vocals").get());
    EXPECT_EQ(vocals->applied, 2);
    EXPECT_EQ(vocals->lastBpm, 128);
    EXPECT_EQ(logs.count("[VellorAudioEngine] 🎛️ Applied effects chain for: vocals"), 2);
    // Applying a chain to a channel without a processor is logged and must not create one; the
    // count of four below would notice.
    engine->applyEffectsChain(EffectsChain{}, "drums", 120);
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] No effects processor for channel: drums"));

    // A restart keeps every processor as it is, also those built meanwhile.
    ASSERT_TRUE(engine->restartIfNeeded().ok());
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] Engine restarted with updated node graph"));
    writeLevelFile(file("d.wav"), 0.5f);
    ASSERT_TRUE(engine->registerStem("drums_stem", file("d.wav"), 0).ok());
    engine->buildEffectsProcessors();
    // Gives anything the engine may have scheduled during the restart time to run, so a late reset
    // to neutral would be counted too.
    scheduler.advanceSeconds(1);
    ASSERT_EQ(made.size(), 4u);
    for (const auto& e : made) EXPECT_EQ(e->neutral, 0);

    // clearAll forgets processors and the master; the next enable makes a new one.
    engine->openEffectsPanel("vocals");
    EXPECT_TRUE(logs.hasLine("[AppState] 🎛️ openEffectsPanel for vocals"));
    engine->clearAll();
    EXPECT_TRUE(engine->effectsProcessors().empty());
    EXPECT_FALSE(engine->stemPlayer("vocals_stem"));
    // The selected channel survives clearAll() although its stem and processor are gone.
    EXPECT_EQ(engine->selectedEffectsChannel(), std::optional<QString>("vocals"));
    engine->enableMasterEffectsProcessor();
    // Four from before plus the new master, so the old master was not reused.
    EXPECT_EQ(made.size(), 5u);
}

TEST_F(AudioEngineTest, DelayingProcessorHasItsStemFedEarlySoStemsStayAligned) {
    constexpr int kDelay = 1500;
    // The first processor requested gets the delay. The build has to start with stem a for this to
    // work, which the pre-roll check below confirms.
    bool first = true;
    engine->setEffectsFactory([&]() -> std::shared_ptr<ChannelEffects> {
        const bool delayed = first;
        first = false;
        return std::make_shared<RecordingEffects>(delayed ? kDelay : 0);
    });
    ASSERT_TRUE(test::writePositionFile(file("a.wav"), 5 * 44100));
    ASSERT_TRUE(test::writePositionFile(file("b.wav"), 5 * 44100));
    ASSERT_TRUE(engine->registerStem("a_stem", file("a.wav"), 0).ok());
    ASSERT_TRUE(engine->registerStem("b_stem", file("b.wav"), 0).ok());
    engine->buildEffectsProcessors();
    engine->applyEffectsChain(EffectsChain{}, "a", 120); // switches the delay on
    // The node takes over the new latency as soon as the chain is applied, with no rebuild and
    // before the engine has started.
    EXPECT_EQ(engine->stemPlayer("a_stem")->node()->preRollFrames(), kDelay);
    ASSERT_TRUE(engine->start().ok());
    render(4000);
    // Started ahead by more than the delay: aligned from the first frame.
    auto at = engine->getSyncTime(0.05);
    engine->stemPlayer("a_stem")->play(1.0, *at);
    engine->stemPlayer("b_stem")->play(1.0, *at);
    const auto& out = render(2205 + 8000);
    EXPECT_EQ(test::peak(out, 0, 0, 2205), 0.0f);
    for (int i = 0; i < 8000; ++i) ASSERT_EQ(out.sample(0, 2205 + i), 2 * positionSample(44100 + i)) << i;

    // Started at once, the delayed stem joins after its delay, aligned.
    engine->stemPlayer("a_stem")->stop();
    engine->stemPlayer("b_stem")->stop();
    render(kDelay + 256); // the delay line runs empty
    engine->resumePlayback(2.0);
    const auto& now = render(kDelay + 4000);
    // For the first 1500 frames only stem b is heard. Stem a can't sound earlier, so it is fed
    // from 1500 frames further into the file and comes in at b's position instead of trailing
    // behind it.
    for (int i = 0; i < kDelay + 4000; ++i)
        ASSERT_EQ(now.sample(0, i), (i < kDelay ? 1 : 2) * positionSample(2 * 44100 + i)) << i;
}

TEST_F(AudioEngineTest, DefaultProcessorsAreTheFullChainAndMoveTheirStemByThePitchShiftDelay) {
    ASSERT_TRUE(test::writePositionFile(file("a.wav"), 44100));
    ASSERT_TRUE(engine->registerStem("a_stem", file("a.wav"), 0).ok());
    engine->buildEffectsProcessors();
    engine->enableMasterEffectsProcessor();
    for (const auto& [key, effects] : engine->effectsProcessors())
        EXPECT_TRUE(dynamic_cast<ChannelEffectsProcessor*>(effects.get())) << key.toStdString();
    // No factory is set in this test, so this is the engine's own kind of processor.
    const auto& effects = engine->effectsProcessors().at("a");
    const auto node = engine->stemPlayer("a_stem")->node();
    EffectsChain shifted;
    shifted.pitchShift.isEnabled = true;
    shifted.pitchShift.semitones = 3;
    engine->applyEffectsChain(shifted, "a_stem", 120);
    // The exact latency belongs to the pitch shifter, so it is only required to be above zero and
    // to match the stem's pre-roll.
    EXPECT_GT(effects->latencyFrames(), 0);
    EXPECT_EQ(node->preRollFrames(), effects->latencyFrames());
    // Called on the processor itself and not through the engine: the pre-roll must follow a
    // latency change wherever it comes from, or the stem would go on being fed early with no delay
    // to make up for.
    effects->applyNeutralDefaults();
    EXPECT_EQ(node->preRollFrames(), 0);
}

TEST_F(AudioEngineTest, ASampleOrStemWithALyingHeaderIsLeftOutAndTheRestLoads) {
    QDir(dir.path()).mkpath("samples");
    const QString folder = file("samples");
    writeLevelFile(folder + "/C4.wav", 0.1f, 4410);
    ASSERT_TRUE(test::writeLyingWav(folder + "/D4.wav", {1, 2, 0, 1000}));        // 1 Hz
    ASSERT_TRUE(test::writeLyingWav(folder + "/E4.wav", {44100, 65535, 0, 10}));  // 65535 channels
    // Registering succeeds with one usable sample out of three; the refused files show up only in
    // the log.
    ASSERT_TRUE(engine->registerInstrument("bass_midi", folder, 0).ok());
    EXPECT_TRUE(logs.hasLine("[InstrumentSampler] bass_midi: Loaded 1 samples from samples"));
    EXPECT_TRUE(logs.contains("⚠️ bass_midi: sample left out (Could not open audio file “D4.wav”: its header claims a sample rate of 1 Hz"));

    // This rate is the largest signed 32-bit integer, so it must be refused for being out of range
    // and not merely for failing to fit an int.
    ASSERT_TRUE(test::writeLyingWav(file("stem.wav"), {2147483647u, 2, 0, 1000}));
    const auto stem = engine->registerStem("vocals_stem", file("stem.wav"), 0);
    // A stem has just this one file, so a bad header fails the registration, and the error names
    // the claimed rate.
    ASSERT_FALSE(stem.ok());
    EXPECT_TRUE(stem.error().contains("sample rate of 2147483647 Hz")) << stem.error().toStdString();
}
