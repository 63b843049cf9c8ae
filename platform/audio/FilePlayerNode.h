#pragma once
// A file player node: plays an audio file streamed from disk (see
// DiskStreamer), converted to the graph's rate, as stereo.
//
// Transport runs on the main thread and works on the frame clock: a play
// starts on an exact frame from an exact file position, a pause takes effect
// on an exact frame. The audio thread only follows the latest timeline, so
// every stem started for the same frame is sample-aligned, also after seeks,
// pauses and late disk reads (a late read plays silence but the position
// moves on). Positions are in frames at the graph's rate.
//
// A player never steps: what it sounded when another play or a stop takes
// its place falls to silence over the graph's fade (AudioGraph::fadeFrames),
// and a play asked to rise (a start in the middle of the music) rises from
// silence over as many frames from the first one it sounds.
#include "platform/audio/AudioGraph.h"
#include "platform/audio/DiskStreamer.h"
#include "platform/core/Result.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace vellor::audio {

// How a play begins: whole from its first frame (the top of a song), or
// rising from silence over the graph's fade (anywhere else).
enum class Onset : std::uint8_t { whole, rise };

class FilePlayerNode final : public Node {
public:
    // Opens the file (the error names the file and the reason).
    static Result<std::shared_ptr<FilePlayerNode>> open(AudioGraph& graph, const QString& path);
    ~FilePlayerNode() override;

    const QString& path() const { return stream_->path(); }
    std::int64_t lengthFrames() const { return stream_->lengthFrames(); }
    double durationSeconds() const;

    // ---- main thread ----
    // Plays from `position` starting on frame `startFrame`, beginning as
    // `onset` says. A player that already plays on to exactly there keeps
    // playing untouched.
    void playFrom(std::int64_t position, std::int64_t startFrame, Onset onset = Onset::whole);
    // Continues from the held position (0 after stop) unless already playing.
    void play(std::int64_t startFrame);
    // Holds the position reached at frame `atFrame`.
    void pause(std::int64_t atFrame);
    // Stops at once and goes back to the start.
    void stop();
    bool isPlaying() const { return main_.playing; }
    // Position at the render position of the frame clock, within the file.
    std::int64_t positionFrames() const;
    // Position at frame `frame` of the frame clock by the latest transport
    // call (the position a pause or start made now will hold or begin from).
    std::int64_t positionAtFrame(std::int64_t frame) const { return positionOn(main_, frame); }
    double currentTimeSeconds() const;

    // Feeds the file this many frames early, for a processor after the player
    // that delays its output by as much (a pitch shifter): the delayed output
    // then lines up with the other players. Takes effect at once while
    // playing (the player continues from where it is).
    void setPreRollFrames(int frames);
    int preRollFrames() const { return preRoll_; }

    // ---- audio thread ----
    // The file position heard at `frame`, or none when the player is not
    // playing then. Valid for frames of the block being rendered, from any
    // node's process().
    std::optional<std::int64_t> positionAt(std::int64_t frame) const noexcept;

    void beginBlock(const BlockInfo& block) noexcept override;
    // The output opens from silence: nothing it played before is heard
    // falling after that (it fell, or would fall, unheard).
    void clearTails() noexcept override;
    void process(const BlockInfo& block, AudioBuffer& bus) noexcept override;
    bool writesWholeBlock() const noexcept override { return true; }

    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

private:
    struct Timeline {
        std::int64_t startFrame = 0; // frame at which startPos is heard
        std::int64_t startPos = 0;
        std::int64_t endFrame = 0;   // frame at which it falls silent (kNever: plays on)
        std::int32_t preRoll = 0;
        std::uint32_t serial = 0;    // a new one for every play and stop
        std::uint16_t epoch = 0;
        bool playing = false;
        bool rise = false;
    };
    FilePlayerNode(AudioGraph& graph, std::shared_ptr<FileStream> stream);
    std::uint16_t session(std::int64_t position);
    void publish();
    std::int64_t positionOn(const Timeline& t, std::int64_t frame) const noexcept;
    // Audio thread, as `audio_` gives way to another timeline on `frame`:
    // what it sounds from there falls into fall_, over what still falls.
    void beginFall(std::int64_t frame) noexcept;
    // The gain of the timeline's rise on `frame` (1 past it, or without one).
    float riseGain(std::int64_t frame) const noexcept;

    std::shared_ptr<DiskStreamer> streamer_;
    std::shared_ptr<FileStream> stream_;
    TripleBuffer<Timeline> mailbox_;
    Timeline main_;  // main thread
    Timeline audio_; // audio thread: the timeline of the current block
    std::uint32_t nextSerial_ = 1;
    // Audio thread: the sound of timelines given way to, falling, ready to
    // add from frame fallStart_ on (fallFrames_ of them; 0: nothing falls);
    // scratch_ takes what is read for it. Both fade-long, made with the node.
    const int fadeFrames_;
    AudioBuffer fall_;
    AudioBuffer scratch_;
    std::int64_t fallStart_ = 0;
    int fallFrames_ = 0;
    bool openingFromSilence_ = false; // audio thread: tails cleared before this block
    std::int64_t riseFrom_ = kNever; // audio thread: the first frame of the current timeline's rise
    std::uint16_t nextEpoch_ = 1;
    std::uint16_t sessionEpoch_ = 0;
    std::int64_t sessionPos_ = 0;
    bool sessionFresh_ = false; // requested and not played from yet
    int preRoll_ = 0;
};

} // namespace vellor::audio
