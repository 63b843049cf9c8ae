#pragma once
// One-shot buffer player with a fixed pool of voices: each voice plays an
// in-memory buffer once, starting on an exact frame of the frame clock (click
// ticks, sampler notes). Voices are started and stopped from the main thread
// through a lock-free command queue; the audio thread reports finished voices
// back so that their buffers are released on the main thread.
#include "platform/audio/AudioGraph.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vellor::audio {

class VoicePlayerNode final : public Node {
public:
    using VoiceId = std::uint64_t;
    static constexpr int kDefaultVoices = 64;
    // Frames over which a stopped voice fades out.
    static constexpr int kStopFadeFrames = 64;

    explicit VoicePlayerNode(AudioGraph& graph, int voices = kDefaultVoices);

    // Main thread. Plays `buffer` (at the graph's rate; a mono buffer plays on
    // both sides) once from frame `startFrame`, scaled by `gain`; with
    // `stopFrame` it fades out from that frame on. A start that is already in
    // the past when the audio thread sees it plays from the matching point of
    // the buffer, so it stays on the frame grid. When every voice is busy the
    // oldest one is taken over. Returns 0 when the command could not be queued.
    VoiceId play(std::shared_ptr<const AudioBuffer> buffer, std::int64_t startFrame, float gain,
                 std::optional<std::int64_t> stopFrame = std::nullopt);
    // Fades the voice out from `atFrame` (or at once when that has passed).
    void stop(VoiceId id, std::int64_t atFrame);
    // Fades every voice out at the next block.
    void stopAll();
    // Withdraws the voices that start after `frame`; earlier ones play on.
    void cancelAfter(std::int64_t frame);
    // Voices started and not yet reported finished (main thread view).
    int liveVoices() const { return static_cast<int>(live_.size()); }
    bool isLive(VoiceId id) const { return live_.count(id) != 0; }

    void beginBlock(const BlockInfo& block) noexcept override;
    void process(const BlockInfo& block, AudioBuffer& bus) noexcept override;
    void maintain() override;

private:
    enum class Op : std::uint8_t { Start, Stop, StopAll, CancelAfter };
    struct Command {
        Op op;
        VoiceId id;
        const AudioBuffer* buffer;
        std::int64_t start;
        std::int64_t stop;
        float gain;
    };
    struct Voice {
        VoiceId id = 0;
        const AudioBuffer* buffer = nullptr;
        std::int64_t start = 0;
        std::int64_t stop = 0;
        float gain = 0;
        bool active = false;
    };
    void finish(Voice& v) noexcept;

    SpscQueue<Command> commands_;
    SpscQueue<VoiceId> finished_;
    std::vector<Voice> voices_; // audio thread
    std::unordered_map<VoiceId, std::shared_ptr<const AudioBuffer>> live_; // main thread
    VoiceId nextId_ = 1;
};

} // namespace vellor::audio
