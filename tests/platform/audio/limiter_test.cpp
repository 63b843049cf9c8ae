// The main output's limiter: bit for bit below its ceiling, held at the
// ceiling above it, back to unity after its hold and release, and silence
// for a broken sample.
#include "platform/audio/LimiterNode.h"
#include "platform/audio/OfflineSink.h"
#include "platform/audio/VoicePlayerNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vellor::audio;

namespace {

constexpr double kRate = 44100.0;

// A stereo buffer of `frames` frames: value(i) on the left, minus it on the right.
template <class F>
std::shared_ptr<const AudioBuffer> signal(std::int64_t frames, F value) {
    auto b = std::make_shared<AudioBuffer>(2, frames);
    for (std::int64_t i = 0; i < frames; ++i) {
        b->channel(0)[i] = value(i);
        b->channel(1)[i] = -value(i);
    }
    return b;
}

float sine(std::int64_t i, float amplitude) {
    return amplitude * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / kRate));
}

struct LimiterRig {
    LimiterRig() {
        limiter->addInput(voices);
        graph.setOutputNode(limiter);
        EXPECT_TRUE(sink.start(graph).ok());
    }
    // Plays `b` from frame 0 and renders `frames` frames.
    const AudioBuffer& render(std::shared_ptr<const AudioBuffer> b, std::int64_t frames) {
        voices->play(std::move(b), 0, 1.0f);
        out = AudioBuffer(2, frames);
        for (std::int64_t done = 0; done < frames; done += 256) {
            const int n = static_cast<int>(std::min<std::int64_t>(256, frames - done));
            const auto& block = sink.render(n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) out.channel(c)[done + i] = block.sample(c, i);
        }
        return out;
    }

    AudioGraph graph{kRate};
    std::shared_ptr<VoicePlayerNode> voices = std::make_shared<VoicePlayerNode>(graph, 2);
    std::shared_ptr<LimiterNode> limiter = std::make_shared<LimiterNode>(graph);
    OfflineSink sink;
    AudioBuffer out;
};

} // namespace

TEST(Limiter, PassesBelowItsCeilingAndHoldsEverythingAboveIt) {
    struct Case {
        const char* name;
        float amplitude;
        float lowestPeak; // the output's peak is at least this, and at most the ceiling
    };
    const Case cases[] = {
        {"quiet", 0.5f, 0.499f},
        {"just below -1 dBFS", 0.889f, 0.888f},
        {"full scale", 1.0f, 0.88f},
        {"twice full scale", 2.0f, 0.88f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LimiterRig rig;
        const std::int64_t frames = 44100;
        const auto in = signal(frames, [&](std::int64_t i) { return sine(i, c.amplitude); });
        const auto& out = rig.render(in, frames);
        float peak = 0;
        bool same = true;
        for (int ch = 0; ch < 2; ++ch)
            for (std::int64_t i = 0; i < frames; ++i) {
                peak = std::fmax(peak, std::fabs(out.sample(ch, i)));
                same = same && out.sample(ch, i) == in->sample(ch, i);
            }
        EXPECT_LE(peak, LimiterNode::kCeiling);
        EXPECT_GE(peak, c.lowestPeak);
        EXPECT_EQ(same, c.amplitude <= LimiterNode::kCeiling);
        // Held, the sine keeps its shape: one gain for the whole second after its first peak.
        if (c.amplitude > LimiterNode::kCeiling) {
            EXPECT_NEAR(out.sample(0, 44100 - 50) / in->sample(0, 44100 - 50), LimiterNode::kCeiling / c.amplitude, 1e-4);
        }
    }
}

TEST(Limiter, ComesBackToUnityAfterABurstAndSilencesABrokenSample) {
    LimiterRig rig;
    const std::int64_t burst = 4410, frames = 2 * 44100;
    const auto in = signal(frames, [&](std::int64_t i) {
        if (i == 60000) return std::numeric_limits<float>::quiet_NaN();
        return sine(i, i < burst ? 1.5f : 0.5f);
    });
    const auto& out = rig.render(in, frames);
    // A second after the burst (hold and release): bit for bit.
    for (std::int64_t i = burst + 44100; i < frames; ++i) {
        if (i == 60000) continue;
        ASSERT_EQ(out.sample(0, i), in->sample(0, i)) << i;
    }
    EXPECT_EQ(out.sample(0, 60000), 0.0f);
    EXPECT_EQ(out.sample(1, 60000), 0.0f);
    // Just after the burst the gain is still on its way back.
    float after = 0;
    for (std::int64_t i = burst + 250; i < burst + 450; ++i) after = std::fmax(after, std::fabs(out.sample(0, i)));
    EXPECT_LT(after, 0.45f);
}
