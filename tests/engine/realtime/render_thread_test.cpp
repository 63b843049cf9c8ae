// The render of a whole song (stems through every effect and the master
// chain, the click and its count-in, a sampled MIDI part) allocates, frees
// and locks nothing on the render thread, while the main thread between the
// blocks does what a performance does: faders, mutes, effect changes,
// pause and resume, stop, a new song, pitch shifts set, turned and undone.
#include "engine/Audio/InstrumentSampler.h"
#include "tests/engine/realtime/RenderWatch.h"
#include "tests/engine/transport/EngineRig.h"

#include <array>
#include <functional>
#include <mutex>
#include <vector>

namespace vellor::test {
namespace {

EffectsChain everyEffect(double mix, std::int64_t semitones = 3) {
    EffectsChain c;
    c.eq.isEnabled = true;
    c.eq.hpfEnabled = true;
    c.eq.lpfEnabled = true;
    c.eq.lowGain = 3;
    c.eq.highMidGain = -4;
    c.compressor.isEnabled = true;
    c.compressor.threshold = -30;
    c.reverb.isEnabled = true;
    c.reverb.mix = mix;
    c.delay.isEnabled = true;
    c.delay.mix = 0.3;
    c.distortion.isEnabled = true;
    c.distortion.preset = 3;
    c.pitchShift.isEnabled = semitones != 0;
    c.pitchShift.semitones = semitones;
    return c;
}

// The watch itself: each kind of call is seen inside a scope, none outside.
TEST(RenderWatchTest, SeesAllocationsFreesAndLocksOnlyInsideAScope) {
    struct Case {
        const char* what;
        std::function<void()> act;
        RenderWatch::Counts expected;
    };
    std::mutex m;
    auto* kept = new std::vector<int>(8);
    const std::vector<Case> cases = {
        {"new", [&] { kept->reserve(1000); }, {1, 1, 0}}, // grows: a new block, the old one freed
        {"delete", [&] { delete kept; }, {0, 2, 0}}, // the elements, then the vector
        {"lock", [&] { std::lock_guard<std::mutex> lock(m); }, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        RenderWatch::reset();
        {
            RenderWatch::Scope watch;
            c.act();
        }
        std::lock_guard<std::mutex> outside(m);
        const auto got = RenderWatch::counts();
        EXPECT_EQ(got.allocations, c.expected.allocations) << c.what;
        EXPECT_EQ(got.frees, c.expected.frees) << c.what;
        EXPECT_EQ(got.locks, c.expected.locks) << c.what;
        EXPECT_NE(RenderWatch::firstOffender(), "") << c.what;
    }
}

struct Mode {
    const char* name;
    bool realTime; // offline renders wait for streamed data (by design, through a lock)
    bool locksAllowed;
};
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class RenderThread : public EngineRig, public ::testing::WithParamInterface<Mode> {
protected:
    // Renders like a sound card would, with the main thread's turn (timers,
    // housekeeping, `between`) after each block, watching only the render.
    void render(double seconds, const std::function<void(int block)>& between = {}) {
        const int blocks = static_cast<int>(seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b) {
            graph().endTurn();
            {
                RenderWatch::Scope watch;
                graph().render(out_.data(), 2, kBlock, GetParam().realTime);
            }
            for (int i = 0; i < kBlock; ++i) heard_ = std::max(heard_, std::fabs(left_[static_cast<std::size_t>(i)]));
            graph().collectGarbage();
            clock.advance(Scheduler::seconds(kBlock / kRate));
            if (between) between(b);
        }
    }

    static constexpr int kBlock = 256;
    std::vector<float> left_ = std::vector<float>(kBlock), right_ = std::vector<float>(kBlock);
    std::array<float*, 2> out_{left_.data(), right_.data()};
    float heard_ = 0;
};

TEST_P(RenderThread, AWholeSongRendersWithoutAllocatingFreeingOrLocking) {
    const std::vector<Part> parts = {{"bass", 6 * 44100},
                                     {"drums", 6 * 44100},
                                     {"keys", 0, true, 1.0, true, PlaybackMode::midi}};
    ASSERT_TRUE(engine->loadSong(makeSong("one", 120, 4, parts)).ok());
    auto& audio = engine->audioEngine();
    audio.enableMasterEffectsProcessor();
    audio.applyEffectsChain(everyEffect(0.4), "bass", 120);
    audio.applyEffectsChain(everyEffect(0.4), "master", 120);
    click().setEnabled(true);
    click().setCountInBars(1);
    // Every unit, the streamers and the voices get going before the watch starts.
    render(0.1);
    RenderWatch::reset();

    engine->play();
    render(3.0, [&](int b) {
        switch (b % 40) {
        case 5: engine->setVolume("drums", 0.3f + 0.01f * static_cast<float>(b % 7)); break;
        case 10: engine->setMuted("bass", b % 80 == 10); break;
        case 15: audio.applyEffectsChain(everyEffect(b % 80 == 15 ? 0.1 : 0.5, b % 80 == 15 ? -2 : 5), "bass", 120); break;
        case 20:
            if (auto keys = audio.sampler("keys")) keys->playNote(60, 100, Articulation::sustain, 0.2);
            break;
        case 25: engine->setMasterVolume(0.9f); break;
        case 30: case 31: case 32: case 33: // a knob drag, a step a block
            audio.applyEffectsChain(everyEffect(0.4, b % 40 - 27), "master", 120);
            break;
        case 36: audio.applyEffectsChain(everyEffect(0.4, b % 80 == 36 ? 0 : 7), "bass", 120); break; // off, and on again
        default: break;
        }
    });
    engine->pause();
    render(0.3);
    engine->play();
    render(1.0);
    engine->stopPlayback();
    render(0.3);
    // A new song: the old graph is retired while the render goes on.
    ASSERT_TRUE(engine->loadSong(makeSong("two", 100, 3, parts)).ok());
    audio.applyEffectsChain(everyEffect(0.2), "drums", 100);
    engine->play();
    render(1.5);

    EXPECT_GT(heard_, 0.0f) << "the song never sounded";
    EXPECT_TRUE(logs.hasLine("[VellorAudioEngine] 🎛️ Applied effects chain for: master"));
    const auto c = RenderWatch::counts();
    EXPECT_EQ(c.allocations, 0u) << RenderWatch::firstOffender();
    EXPECT_EQ(c.frees, 0u) << RenderWatch::firstOffender();
    if (!GetParam().locksAllowed) {
        EXPECT_EQ(c.locks, 0u) << RenderWatch::firstOffender();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderThread,
                         ::testing::Values(Mode{"RealTime", true, false}, Mode{"Offline", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vellor::test
