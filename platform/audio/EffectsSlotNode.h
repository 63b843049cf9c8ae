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
    void maintain() override;

private:
    RcuCell<AudioProcessor> cell_;
};

} // namespace vellor::audio
