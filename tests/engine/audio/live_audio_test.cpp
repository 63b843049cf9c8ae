// The render thread on stage: pitch shifts made on their worker threads
// sound as they would made in the render itself, through seeks, knob turns
// and song changes; a worker that falls behind costs silence, counted; a
// silent channel rests its effects and wakes up sounding as if it never had.
#include "engine/Audio/ChannelEffectsProcessor.h"
#include "platform/audio/EffectsSlotNode.h"
#include "platform/audio/dsp/PitchShifter.h"
#include "tests/engine/transport/EngineRig.h"

#include <array>

namespace vellor::test {
namespace {

EffectsChain shiftedBy(std::int64_t semitones, double reverb = 0.0) {
    EffectsChain c;
    c.pitchShift.isEnabled = semitones != 0;
    c.pitchShift.semitones = semitones;
    c.reverb.isEnabled = reverb > 0;
    c.reverb.mix = reverb;
    return c;
}

class LiveAudio : public EngineRig {
protected:
    void TearDown() override { dsp::PitchShifter::setWorkerThreads(true); }

    // A fresh engine (its frame clock from 0) whose shifters work on worker
    // threads or in the render.
    void restart(bool workers) {
        dsp::PitchShifter::setWorkerThreads(workers);
        run.reset();
        engine.reset();
        SetUp();
    }

    // A performance with pitched stems: play, a seek, a knob turned while
    // playing, a shift switched off and on, and a song change. Returns the
    // render.
    Recording perform() {
        const std::vector<Part> parts = {{"bass", 8 * 44100}, {"drums", 8 * 44100}, {"keys", 8 * 44100}};
        const Song one = makeSong("one", 120, 4, parts);
        const Song two = makeSong("two", 100, 3, parts);
        auto& audio = engine->audioEngine();
        load(one);
        audio.applyEffectsChain(shiftedBy(3, 0.3), "bass", 120);
        audio.applyEffectsChain(shiftedBy(-5), "drums", 120);
        engine->play();
        run->runSeconds(1.0);
        audio.resumePlayback(4.0); // a seek
        run->runSeconds(0.8);
        audio.applyEffectsChain(shiftedBy(7, 0.3), "bass", 120); // the knob turned
        run->runSeconds(0.8);
        audio.applyEffectsChain(shiftedBy(0), "drums", 120);
        run->runSeconds(0.5);
        audio.applyEffectsChain(shiftedBy(2), "drums", 120);
        run->runSeconds(0.8);
        load(two);
        audio.applyEffectsChain(shiftedBy(-12), "keys", 100);
        engine->play();
        run->runSeconds(1.2);
        return run->rec;
    }
};

TEST_F(LiveAudio, PitchShiftsMadeOnWorkersSoundAsIfMadeInTheRender) {
    restart(false);
    const Recording inRender = perform();
    restart(true);
    const Recording onWorkers = perform();

    ASSERT_EQ(onWorkers.frames(), inRender.frames());
    float worst = 0, loudest = 0;
    std::int64_t at = 0;
    for (std::int64_t f = 0; f < inRender.frames(); ++f)
        for (int c = 0; c < 2; ++c) {
            loudest = std::max(loudest, std::fabs(inRender.at(f, c)));
            const float d = std::fabs(onWorkers.at(f, c) - inRender.at(f, c));
            if (d > worst) worst = d, at = f;
        }
    EXPECT_GT(loudest, 0.5f);
    EXPECT_LE(worst, 1e-6f * loudest) << "first apart at frame " << at;
    EXPECT_EQ(graph().stats().lateProcessing.load(), 0u);
}

TEST_F(LiveAudio, AWorkerThatFallsBehindCostsSilenceCountedNotALateBlock) {
    load(makeSong("one", 120, 4, {{"bass", 8 * 44100}}));
    auto& audio = engine->audioEngine();
    audio.applyEffectsChain(shiftedBy(5), "bass", 120);
    engine->play();
    run->runSeconds(0.5);
    // A render that runs far ahead of real time, as a stalled worker would
    // see it: the render does not wait, the missing shift is silence.
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    for (int b = 0; b < 600; ++b) graph().render(out, 2, 256, true);
    EXPECT_GT(graph().stats().lateProcessing.load(), 0u);
    // Given its time again (the first offline block waits for the worker to
    // catch up), the shift is back.
    run->runSeconds(0.1);
    const auto late = graph().stats().lateProcessing.load();
    run->runSeconds(1.0);
    EXPECT_GT(run->rec.peak(run->rec.frames() - 22050, 22050), 0.1f);
    EXPECT_EQ(graph().stats().lateProcessing.load(), late);
}

// A source that plays a fixed signal, by frame.
class SignalNode final : public audio::Node {
public:
    SignalNode(audio::AudioGraph& g, std::function<float(std::int64_t)> f) : Node(g), f_(std::move(f)) {}
    void process(const audio::BlockInfo& block, audio::AudioBuffer& bus) noexcept override {
        for (int i = 0; i < block.frames; ++i) {
            const float v = f_(block.startFrame + i);
            bus.channel(0)[i] = v;
            bus.channel(1)[i] = -0.5f * v;
        }
    }
    bool writesWholeBlock() const noexcept override { return true; }

private:
    std::function<float(std::int64_t)> f_;
};

// The same chain, never allowed to rest.
class Restless final : public audio::AudioProcessor {
public:
    explicit Restless(std::shared_ptr<ChannelEffectsProcessor> p) : p_(std::move(p)) {}
    void prepare(double rate, int frames) override { p_->prepare(rate, frames); }
    void process(float* const* c, int n, int frames) noexcept override { p_->process(c, n, frames); }
    void processBlock(float* const* c, int n, int frames, const audio::ProcessContext& x) noexcept override {
        p_->processBlock(c, n, frames, x);
    }
    void maintain() override { p_->maintain(); }

private:
    std::shared_ptr<ChannelEffectsProcessor> p_;
};

// One take of a chain on a signal through an effects slot: what came out,
// and for how many blocks the slot rested.
struct Take {
    std::vector<float> left;
    std::int64_t restingBlocks = 0;
};
Take renderThrough(const EffectsChain& chain, bool restless, double seconds,
                   const std::function<float(std::int64_t)>& signal) {
    audio::AudioGraph graph(kRate);
    auto fx = std::make_shared<ChannelEffectsProcessor>();
    fx->applyNeutralDefaults();
    fx->apply(chain, 120);
    auto source = std::make_shared<SignalNode>(graph, signal);
    auto slot = std::make_shared<audio::EffectsSlotNode>(graph);
    if (restless) slot->setProcessor(std::make_shared<Restless>(fx));
    else slot->setProcessor(fx);
    slot->addInput(source);
    graph.setOutputNode(slot);
    Take t;
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    for (int b = 0; b < static_cast<int>(seconds * kRate / 256); ++b) {
        graph.render(out, 2, 256, false);
        graph.collectGarbage();
        t.left.insert(t.left.end(), l.begin(), l.end());
        if (slot->resting()) ++t.restingBlocks;
    }
    return t;
}

// Sound, a long silence, sound again.
float twoBursts(std::int64_t f) {
    const double t = static_cast<double>(f) / kRate;
    const bool on = t < 0.5 || (t >= 12.0 && t < 12.5);
    return on ? static_cast<float>(0.5 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 3100 * t)) : 0.0f;
}

TEST(SilentChannel, RestsItsEffectsAndWakesUpSoundingAsIfItNeverHad) {
    // Once the tails of the first burst have died away the chain rests; the
    // second burst and its tails come out as from a chain that ran all along.
    EffectsChain chain;
    chain.eq.isEnabled = true;
    chain.eq.lowGain = 4;
    chain.compressor.isEnabled = true;
    chain.compressor.threshold = -20;
    chain.reverb.isEnabled = true;
    chain.reverb.mix = 0.5;
    chain.delay.isEnabled = true;
    chain.delay.mix = 0.4;
    chain.delay.feedback = 0.4;
    chain.distortion.isEnabled = true;
    chain.distortion.preset = 13; // filters and a curve (one with noise or a tremolo never rests)
    chain.distortion.mix = 0.2;

    const Take rested = renderThrough(chain, false, 18, twoBursts);
    const Take ranOn = renderThrough(chain, true, 18, twoBursts);
    EXPECT_GT(rested.restingBlocks, static_cast<std::int64_t>(2 * kRate / 256)) << "the chain never rested";
    EXPECT_EQ(ranOn.restingBlocks, 0);
    float worst = 0, loudest = 0, tail = 0;
    std::int64_t at = 0;
    for (std::size_t f = 0; f < ranOn.left.size(); ++f) {
        loudest = std::max(loudest, std::fabs(ranOn.left[f]));
        if (f > static_cast<std::size_t>(13.0 * kRate)) tail = std::max(tail, std::fabs(ranOn.left[f]));
        const float d = std::fabs(rested.left[f] - ranOn.left[f]);
        if (d > worst) worst = d, at = static_cast<std::int64_t>(f);
    }
    EXPECT_GT(tail, 1e-3f) << "the second burst has a tail to compare";
    EXPECT_LT(worst, 1e-5f * loudest) << "apart at frame " << at;
}

TEST(SilentChannel, APitchShiftRestsToo) {
    // The shift's analysis starts afresh on the new sound (its frames fall
    // elsewhere than had it run on through the silence), so the two takes
    // are alike in time and level rather than sample for sample.
    EffectsChain chain;
    chain.pitchShift.isEnabled = true;
    chain.pitchShift.semitones = 5;
    chain.reverb.isEnabled = true;
    chain.reverb.mix = 0.2;
    const Take rested = renderThrough(chain, false, 16, twoBursts);
    const Take ranOn = renderThrough(chain, true, 16, twoBursts);
    EXPECT_GT(rested.restingBlocks, static_cast<std::int64_t>(2 * kRate / 256)) << "the chain never rested";

    auto onset = [](const Take& t) {
        for (std::size_t f = static_cast<std::size_t>(11.5 * kRate); f < t.left.size(); ++f)
            if (std::fabs(t.left[f]) > 1e-3f) return static_cast<std::int64_t>(f);
        return std::int64_t{-1};
    };
    EXPECT_NEAR(onset(rested), onset(ranOn), 0.005 * kRate);
    // The level of the burst and its tail. The shift's own level varies by
    // a dB or two with where its frames fall (so does that of one running
    // on, from one burst to the next).
    auto levelDb = [](const Take& t) {
        double e = 0;
        for (std::size_t f = static_cast<std::size_t>(12.0 * kRate); f < static_cast<std::size_t>(13.5 * kRate); ++f)
            e += static_cast<double>(t.left[f]) * t.left[f];
        return 10 * std::log10(e);
    };
    EXPECT_GT(levelDb(ranOn), 20.0);
    EXPECT_NEAR(levelDb(rested), levelDb(ranOn), 2.0);
}

} // namespace
} // namespace vellor::test
