/*
 * Runs one exchangeable processor on a bus, in place, and stops calling it while silence goes in
 * and nothing more comes out. setProcessor() prepares a processor and publishes it through cell_,
 * process() acquires the current one for the block, and maintain() does the cell's collecting and
 * the processor's upkeep outside the render.
 */
#include "platform/audio/EffectsSlotNode.h"

#include <algorithm>
#include <cmath>

namespace vellor::audio {

EffectsSlotNode::EffectsSlotNode(AudioGraph& graph) : Node(graph) {}

void EffectsSlotNode::setProcessor(std::shared_ptr<AudioProcessor> processor) {
    // Prepared before it is published, since process() may pick it up right away.
    if (processor) processor->prepare(graph().sampleRate(), kMaxBlockFrames);
    cell_.publish(std::move(processor));
}

void EffectsSlotNode::maintain() {
    cell_.collect();
    if (const auto& p = cell_.latest()) p->maintain();
}

namespace {
// -120 dBFS.
constexpr float kSilence = 1e-6f;

bool silent(const AudioBuffer& bus, int frames) noexcept {
    // An "or" over the block runs many samples at a time (a maximum of
    // floats would not).
    for (int c = 0; c < kBusChannels; ++c) {
        const float* x = bus.channel(c);
        int loud = 0;
        for (int i = 0; i < frames; ++i) loud |= std::fabs(x[i]) >= kSilence;
        if (loud) return false;
    }
    return true;
}
} // namespace

void EffectsSlotNode::process(const BlockInfo& block, AudioBuffer& bus) noexcept {
    AudioProcessor* p = cell_.acquire();
    if (!p) return;
    if (clearTails_) {
        clearTails_ = false;
        p->clearTails();
    }
    // The silence counted so far belonged to the previous processor.
    if (p != gated_) {
        gated_ = p;
        quietFrames_ = 0;
    }
    const bool quietIn = silent(bus, block.frames);
    if (!quietIn) {
        quietFrames_ = 0;
    } else if (resting_.load(std::memory_order_relaxed) && p->restsAfter(quietFrames_ + block.frames)) {
        quietFrames_ += block.frames;
        return; // silence in, silence out: the processor sleeps (until sound, or a change it must make)
    }
    resting_.store(false, std::memory_order_relaxed);
    const ProcessContext context{block.realTime, block.stats ? &block.stats->lateProcessing : nullptr};
    p->processBlock(bus.channelPointers(), kBusChannels, block.frames, context);
    if (!quietIn) return;
    if (!silent(bus, block.frames)) {
        quietFrames_ = 0;
        return;
    }
    // Counts blocks silent both in and out; a tail that still sounds resets the count above. After
    // two such blocks of 512 frames the processor is asked about 1024.
    quietFrames_ += block.frames;
    if (p->restsAfter(quietFrames_)) resting_.store(true, std::memory_order_relaxed);
}

} // namespace vellor::audio
