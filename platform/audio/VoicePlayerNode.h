#pragma once
// One-shot buffer player with a fixed pool of voices: each voice plays an
// in-memory buffer once, starting on an exact frame of the frame clock (click
// ticks, sampler notes). Voices are started and stopped from the main thread
// through a lock-free command queue; the audio thread reports finished voices
// back so that their buffers are released on the main thread.
//
// A whole part can be handed over at once as a schedule of notes (a MIDI
// part): the audio thread starts each note's voice itself in the block that
// holds its start frame, so the notes keep their frames however busy the
// main thread is. The schedule is built on the main thread and published
// copy-on-write; the buffers it points into are held by the node.
#include "platform/audio/AudioGraph.h"
#include "platform/audio/LockFree.h"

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
    // One note of a schedule: `buffer` from frame `start`, scaled by `gain`,
    // fading out from `stop`.
    struct ScheduledNote {
        std::int64_t start = 0;
        std::int64_t stop = 0;
        const AudioBuffer* buffer = nullptr;
        float gain = 0;
    };
    // Notes in order of their start frames.
    using NoteSchedule = std::vector<ScheduledNote>;

    // Main thread. From the block the audio thread takes it in on, the node
    // plays `schedule` in place of the one before (null or empty: none);
    // voices already sounding play on to their stop frame. A note whose start
    // has passed when the schedule is taken in, and whose sound has not,
    // plays from the matching point of its buffer, so it stays on the frame
    // grid. Every buffer a schedule points into must be held (hold()).
    void setSchedule(std::shared_ptr<const NoteSchedule> schedule);
    // Main thread. Keeps `buffer` alive as long as the node.
    void hold(std::shared_ptr<const AudioBuffer> buffer);

    // Voices started and not yet reported finished (main thread view).
    int liveVoices() const { return static_cast<int>(live_.size()); }
    bool isLive(VoiceId id) const { return live_.count(id) != 0; }

    void beginBlock(const BlockInfo& block) noexcept override;
    void process(const BlockInfo& block, AudioBuffer& bus) noexcept override;
    // The voices that sounded before this block end at once (the output
    // was silent); voices still to start, and starts asked since, play.
    void clearTails() noexcept override { clearTails_ = true; }
    void maintain() override;

private:
    enum class Op : std::uint8_t { Start, Stop, StopAll };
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
    void startVoice(VoiceId id, const AudioBuffer* buffer, std::int64_t start, std::int64_t stop, float gain) noexcept;
    void startScheduled(const BlockInfo& block) noexcept;

    SpscQueue<Command> commands_;
    SpscQueue<VoiceId> finished_;
    std::vector<Voice> voices_; // audio thread
    std::unordered_map<VoiceId, std::shared_ptr<const AudioBuffer>> live_; // main thread
    std::vector<std::shared_ptr<const AudioBuffer>> held_;                   // main thread
    RcuCell<const NoteSchedule> schedule_;
    const NoteSchedule* playing_ = nullptr; // audio thread: the schedule taken in
    std::size_t next_ = 0;                  // audio thread: its next note to start
    VoiceId nextId_ = 1;
    bool clearTails_ = false; // audio thread
};

} // namespace vellor::audio
