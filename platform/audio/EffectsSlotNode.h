#pragma once
// A channel's effects slot: the sum of its inputs run through an
// AudioProcessor in place. An empty slot passes the signal through untouched.
//
// Swapping a processor in (main thread only):
//     slot->setProcessor(std::make_shared<MyChain>());
// setProcessor() calls prepare(sampleRate, kMaxBlockFrames) on the new
// processor, then publishes it lock-free; the audio thread switches to it at
// its next block boundary. The processor that was in the slot keeps running
// until then and is released on the main thread afterwards (by a later
// setProcessor() or the graph's collectGarbage()), never on the audio thread.
// setProcessor(nullptr) empties the slot. The graph's housekeeping passes on
// to the processor in the slot (AudioProcessor::maintain()).
//
// Silence costs nothing: once the input has been silent (below -120 dBFS) and
// the processor says its tails have died away (AudioProcessor::restsAfter),
// the slot skips it, passing the silence through, until sound comes again.
//
// The processor's parameters are its own business: change them through
// atomics or its own lock-free hand-over, since process() runs concurrently
// with the main thread.
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioProcessor.h"

#include <memory>

namespace vellor::audio {

class EffectsSlotNode final : public Node {
public:
    explicit EffectsSlotNode(AudioGraph& graph);

    void setProcessor(std::shared_ptr<AudioProcessor> processor);
    // The processor set last (main thread view), or null.
    std::shared_ptr<AudioProcessor> processor() const { return cell_.latest(); }

    void process(const BlockInfo& block, AudioBuffer& bus) noexcept override;
    // The processor's tails are cleared before it processes the block.
    void clearTails() noexcept override { clearTails_ = true; }
    void maintain() override;

    // Audio thread view, for tests and meters: whether the last block skipped the processor.
    bool resting() const noexcept { return resting_.load(std::memory_order_relaxed); }

private:
    RcuCell<AudioProcessor> cell_;
    // Audio thread.
    const AudioProcessor* gated_ = nullptr; // the processor the counts below are for
    std::int64_t quietFrames_ = 0;          // frames of silence in and out so far
    std::atomic<bool> resting_{false};
    bool clearTails_ = false;
};

} // namespace vellor::audio
