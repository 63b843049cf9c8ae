// A part played through the real audio graph, rendered offline: every note
// starts on the exact frame of its beat, with nothing but the render running
// once the part has started.
#include "engine/MIDI/GraphFrameClock.h"
#include "engine/MIDI/PerformanceSequencer.h"

#include "platform/audio/OfflineSink.h"
#include "platform/audio/VoicePlayerNode.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vellor;
using namespace vellor::audio;

namespace {

// Sounds every note as a short constant block on a voice player's schedule.
struct VoiceSink : NoteSink {
    explicit VoiceSink(VoicePlayerNode& v) : voices(v), tone(std::make_shared<AudioBuffer>(2, 64)) {
        for (int c = 0; c < 2; ++c) std::fill_n(tone->channel(c), 64, 1.0f);
        voices.hold(tone);
    }
    void schedule(std::vector<TimedNote> notes) override {
        auto s = std::make_shared<VoicePlayerNode::NoteSchedule>();
        for (const auto& n : notes) s->push_back({n.startFrame, n.endFrame, tone.get(), n.velocity / 127.0f});
        voices.setSchedule(std::move(s));
    }
    VoicePlayerNode& voices;
    std::shared_ptr<AudioBuffer> tone;
};

} // namespace

TEST(SequencerRender, NotesStartOnTheFramesOfTheirBeats) {
    AudioGraph graph(44100);
    auto voices = std::make_shared<VoicePlayerNode>(graph);
    graph.setOutputNode(voices);
    OfflineSink output;
    ASSERT_TRUE(output.start(graph).ok());
    output.render(1000); // the part starts mid-stream

    GraphFrameClock clock(graph);
    VoiceSink sink(*voices);
    PerformanceSequencer seq(std::make_shared<Humanizer>(HumanizationProfile{0, 0, 0, 0, 0}), clock);
    seq.setSink(&sink);
    std::vector<NoteEvent> part;
    for (double beat : {0.0, 0.5, 1.25, 3.0}) part.emplace_back(60, 127, beat, 0.25, 0, Articulation::sustain);
    ASSERT_TRUE(seq.loadEvents(part, 90));

    const std::int64_t startFrame = graph.renderedFrames() + 500;
    seq.playAt(startFrame);
    std::vector<float> left;
    while (graph.renderedFrames() < startFrame + 3 * 44100) { // past the last note's end
        const auto& block = output.render(256);
        left.insert(left.end(), block.channel(0), block.channel(0) + 256);
    }
    std::vector<std::int64_t> onsets;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] > 0.5f && (i == 0 || left[i - 1] < 0.5f)) onsets.push_back(1000 + static_cast<std::int64_t>(i));
    const double framesPerBeat = 44100 * 60.0 / 90;
    std::vector<std::int64_t> expected;
    for (const auto& n : part) expected.push_back(startFrame + std::llround(n.startBeat * framesPerBeat));
    EXPECT_EQ(onsets, expected);
    EXPECT_FALSE(seq.isPlaying());
}
