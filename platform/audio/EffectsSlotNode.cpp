#include "platform/audio/EffectsSlotNode.h"

namespace vellor::audio {

EffectsSlotNode::EffectsSlotNode(AudioGraph& graph) : Node(graph) {}

void EffectsSlotNode::setProcessor(std::shared_ptr<AudioProcessor> processor) {
    if (processor) processor->prepare(graph().sampleRate(), kMaxBlockFrames);
    cell_.publish(std::move(processor));
}

void EffectsSlotNode::maintain() {
    cell_.collect();
    if (const auto& p = cell_.latest()) p->maintain();
}

void EffectsSlotNode::process(const BlockInfo& block, AudioBuffer& bus) noexcept {
    if (AudioProcessor* p = cell_.acquire()) p->process(bus.channelPointers(), kBusChannels, block.frames);
}

} // namespace vellor::audio
