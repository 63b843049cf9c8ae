/*
 * Mixes sample buffers into a stereo bus, each starting and stopping on an exact frame. Control
 * calls queue commands; beginBlock() takes them, then starts the scheduled notes due, and
 * process() adds the sounding voices to the bus. Voices read buffers through plain pointers, so
 * live_ owns a played buffer until the voice's id has come back through finished_ and maintain()
 * has dropped it. beginBlock() has to run before process() for the same block.
 */
#include "platform/audio/VoicePlayerNode.h"

#include <algorithm>
#include <limits>

namespace vellor::audio {

namespace {
// Stop frame of a voice played without one; no frame reaches it, so the buffer's end finishes the
// voice.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
}

VoicePlayerNode::VoicePlayerNode(AudioGraph& graph, int voices)
    : Node(graph), commands_(1024), finished_(static_cast<std::size_t>(std::max(voices, 1)) * 4 + 1024),
      voices_(static_cast<std::size_t>(std::max(voices, 1))) {}

// Returns 0 when there is nothing to play or the command queue is full; 0 is also the id that
// scheduled voices carry.
VoicePlayerNode::VoiceId VoicePlayerNode::play(std::shared_ptr<const AudioBuffer> buffer, std::int64_t startFrame,
                                               float gain, std::optional<std::int64_t> stopFrame) {
    maintain();
    if (!buffer || buffer->channels() < 1 || buffer->frames() < 1) return 0;
    const VoiceId id = nextId_++;
    const Command c{Op::Start, id, buffer.get(), startFrame, stopFrame.value_or(kNever), gain};
    if (!commands_.push(c)) return 0;
    // The voice may finish before this line runs. That is harmless as long as play() and
    // maintain() share a thread, since the id is only looked up at a later maintain().
    live_.emplace(id, std::move(buffer));
    return id;
}

void VoicePlayerNode::stop(VoiceId id, std::int64_t atFrame) {
    if (!live_.count(id)) return;
    commands_.push(Command{Op::Stop, id, nullptr, 0, atFrame, 0});
}

void VoicePlayerNode::stopAll() {
    commands_.push(Command{Op::StopAll, 0, nullptr, 0, 0, 0});
}


void VoicePlayerNode::setSchedule(std::shared_ptr<const NoteSchedule> schedule) {
    schedule_.publish(schedule && !schedule->empty() ? std::move(schedule) : nullptr);
}

// Scheduled notes point to their buffers without owning them, and their voices report no id, so
// held_ is what keeps such a buffer alive while a voice may still read it.
void VoicePlayerNode::hold(std::shared_ptr<const AudioBuffer> buffer) {
    if (buffer) held_.push_back(std::move(buffer));
}

// Buffers are let go here, on the caller's side, so the rendering side never has to free one.
void VoicePlayerNode::maintain() {
    VoiceId id = 0;
    while (finished_.pop(id)) live_.erase(id);
    schedule_.collect();
}

// Once the id is pushed, maintain() may free the buffer at any moment, so the voice must not read
// it afterwards.
void VoicePlayerNode::finish(Voice& v) noexcept {
    v.active = false;
    if (v.id != 0) finished_.push(v.id); // scheduled voices (id 0) hold nothing
}

// With no free slot, the voice with the earliest start gives way at once, without a fade: of
// starts 100, 500 and 900, the one at 100 goes. It is finished first so that its buffer is
// released.
void VoicePlayerNode::startVoice(VoiceId id, const AudioBuffer* buffer, std::int64_t start, std::int64_t stop,
                                 float gain) noexcept {
    auto it = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.active; });
    if (it == voices_.end()) {
        it = std::min_element(voices_.begin(), voices_.end(),
                              [](const Voice& a, const Voice& b) { return a.start < b.start; });
        finish(*it);
    }
    *it = Voice{id, buffer, start, stop, gain, true};
}

void VoicePlayerNode::startScheduled(const BlockInfo& block) noexcept {
    const NoteSchedule* schedule = schedule_.acquire();
    if (schedule != playing_) {
        // A new schedule is walked from its beginning; notes already over are skipped below, and
        // one still sounding is joined midway.
        playing_ = schedule;
        next_ = 0;
    }
    if (!playing_) return;
    const std::int64_t end = block.startFrame + block.frames;
    // Relies on notes sorted by start, as the walk ends at the first one beyond the block. For a
    // block of 256 frames at 1000, a note at 1255 starts now and one at 1256 waits.
    for (; next_ < playing_->size() && (*playing_)[next_].start < end; ++next_) {
        const ScheduledNote& n = (*playing_)[next_];
        if (!n.buffer || n.buffer->frames() < 1 || n.stop <= n.start) continue;
        // Over (rung out or faded) before the block: nothing left to hear.
        if (n.start + n.buffer->frames() <= block.startFrame || n.stop + kStopFadeFrames <= block.startFrame) continue;
        startVoice(0, n.buffer, n.start, n.stop, n.gain);
    }
}

void VoicePlayerNode::beginBlock(const BlockInfo& block) noexcept {
    // Cuts voices begun before this block without a fade. It comes before the commands, so voices
    // they start are spared.
    if (clearTails_) {
        clearTails_ = false;
        for (auto& v : voices_)
            if (v.active && v.start < block.startFrame) finish(v);
    }
    Command c{};
    while (commands_.pop(c)) {
        switch (c.op) {
        case Op::Start: {
            if (c.stop <= c.start) { // over before it begins
                // No voice was made for it, so the id is returned directly; otherwise live_ would
                // keep the buffer.
                finished_.push(c.id);
                break;
            }
            startVoice(c.id, c.buffer, c.start, c.stop, c.gain);
            break;
        }
        case Op::Stop:
            for (auto& v : voices_) {
                if (!v.active || v.id != c.id) continue;
                if (c.stop <= v.start) finish(v); // stopped before it began: never sounds
                else v.stop = std::min(v.stop, c.stop);
            }
            break;
        case Op::StopAll:
            // Voices fade from the start of this block. Start commands queued later and notes
            // scheduled from this block on still play, since both come after this step.
            for (auto& v : voices_)
                if (v.active) v.stop = std::min(v.stop, block.startFrame);
            break;
        }
    }
    startScheduled(block);
}

void VoicePlayerNode::process(const BlockInfo& block, AudioBuffer& bus) noexcept {
    const int n = block.frames;
    const std::int64_t b0 = block.startFrame;
    float* outL = bus.channel(0);
    float* outR = bus.channel(1);
    for (auto& v : voices_) {
        if (!v.active) continue;
        if (v.start >= b0 + n) continue;
        const std::int64_t len = v.buffer->frames();
        const float* inL = v.buffer->channel(0);
        const float* inR = v.buffer->channels() > 1 ? v.buffer->channel(1) : inL;
        // A start at 1100 in a block at 1000 begins at i = 100. A start at 900 gives i = 0 and src
        // = 100, so src is never negative.
        int i = static_cast<int>(std::max<std::int64_t>(0, v.start - b0));
        for (; i < n; ++i) {
            const std::int64_t f = b0 + i;
            const std::int64_t src = f - v.start;
            if (src >= len) {
                finish(v);
                break;
            }
            float g = v.gain;
            if (f >= v.stop) {
                const std::int64_t k = f - v.stop;
                if (k >= kStopFadeFrames) {
                    finish(v);
                    break;
                }
                // Linear fade: full gain on the stop frame itself, half of it midway through
                // kStopFadeFrames.
                g *= 1.0f - static_cast<float>(k) / kStopFadeFrames;
            }
            outL[i] += inL[src] * g;
            outR[i] += inR[src] * g;
        }
    }
}

} // namespace vellor::audio
