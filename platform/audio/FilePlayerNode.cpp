/*
 * Transport calls on the main thread edit main_ and publish a copy through mailbox_; beginBlock()
 * adopts the latest one as audio_, the timeline that process() and positionAt() then work from.
 * Each timeline carries the epoch of a read session in the stream, so its reads ask for the audio
 * requested for it. A changed serial makes beginBlock() store the old timeline's remaining sound,
 * already faded, in fall_, and process() adds that to the new output. A pause keeps the serial and
 * just sets an end frame.
 */
#include "platform/audio/FilePlayerNode.h"

#include <algorithm>
#include <cstring>

namespace vellor::audio {

Result<std::shared_ptr<FilePlayerNode>> FilePlayerNode::open(AudioGraph& graph, const QString& path) {
    auto stream = FileStream::open(path, graph.sampleRate());
    if (!stream) return fail(stream.error());
    return std::shared_ptr<FilePlayerNode>(new FilePlayerNode(graph, std::move(*stream)));
}

FilePlayerNode::FilePlayerNode(AudioGraph& graph, std::shared_ptr<FileStream> stream)
    : Node(graph), streamer_(graph.streamer()), stream_(std::move(stream)), fadeFrames_(graph.fadeFrames()),
      fall_(kBusChannels, graph.fadeFrames()), scratch_(kBusChannels, graph.fadeFrames()) {
    streamer_->add(stream_);
    // Have the beginning ready for the first play.
    main_.epoch = session(0);
    // The serial is still 0, as in audio_, so adopting this starts no fall. It carries the epoch
    // that dropOtherSessions() has to keep.
    publish();
}

FilePlayerNode::~FilePlayerNode() { streamer_->remove(stream_.get()); }

double FilePlayerNode::durationSeconds() const { return graph().framesToSeconds(lengthFrames()); }

// A session requested but not yet played from is reused for the same position: stop() requests 0,
// and a playFrom(0) after it takes over that epoch and what was read ahead.
std::uint16_t FilePlayerNode::session(std::int64_t position) {
    if (sessionFresh_ && sessionPos_ == position) return sessionEpoch_;
    sessionEpoch_ = nextEpoch_++;
    sessionPos_ = position;
    sessionFresh_ = true;
    stream_->request(sessionEpoch_, position);
    return sessionEpoch_;
}

void FilePlayerNode::publish() { mailbox_.write(main_); }

void FilePlayerNode::playFrom(std::int64_t position, std::int64_t startFrame, Onset onset) {
    position = std::clamp<std::int64_t>(position, 0, lengthFrames());
    // Already playing just this since before `startFrame` (a realignment of
    // players that never drifted): nothing changes, and the audio read ahead
    // stays, where a new read session could fall silent on a slow disk.
    if (main_.playing && main_.preRoll == preRoll_ && startFrame >= main_.startFrame &&
        positionOn(main_, startFrame) == position)
        return;
    Timeline t;
    t.epoch = session(position);
    // Used up from here on: another play from the same position needs a new session, as this one's
    // reading moves on.
    sessionFresh_ = false;
    t.startFrame = startFrame;
    t.startPos = position;
    t.endFrame = kNever;
    t.preRoll = preRoll_;
    t.serial = nextSerial_++;
    t.playing = true;
    t.rise = onset == Onset::rise;
    main_ = t;
    publish();
}

void FilePlayerNode::play(std::int64_t startFrame) {
    if (main_.playing) return;
    playFrom(positionFrames(), startFrame);
}

void FilePlayerNode::pause(std::int64_t atFrame) {
    if (!main_.playing) return;
    // An end before the start would be an inverted range. Paused at 47000 with a start at 48000,
    // the timeline ends at 48000, plays nothing and holds startPos.
    main_.endFrame = std::max(atFrame, main_.startFrame);
    main_.playing = false;
    publish();
}

void FilePlayerNode::stop() {
    // Start and end are both 0, an empty range that sounds nothing and holds position 0; the new
    // serial lets the old sound fall.
    Timeline t;
    t.epoch = session(0);
    t.preRoll = preRoll_;
    t.serial = nextSerial_++;
    main_ = t;
    publish();
}

// Holds startPos before the start and the position reached after the end. With startFrame 1000,
// startPos 500 and endFrame 1300, frame 900 gives 500, frame 1200 gives 700 and frame 2000 gives
// 800.
std::int64_t FilePlayerNode::positionOn(const Timeline& t, std::int64_t frame) const noexcept {
    const std::int64_t f = std::clamp(frame, t.startFrame, std::max(t.startFrame, t.endFrame));
    return std::min(t.startPos + (f - t.startFrame), lengthFrames());
}

std::int64_t FilePlayerNode::positionFrames() const { return positionOn(main_, graph().renderedFrames()); }

double FilePlayerNode::currentTimeSeconds() const { return graph().framesToSeconds(positionFrames()); }

void FilePlayerNode::setPreRollFrames(int frames) {
    frames = std::max(0, frames);
    if (frames == preRoll_) return;
    preRoll_ = frames;
    if (main_.playing) {
        // Fed from elsewhere in the file: the old feed falls as the new one rises.
        const std::int64_t at = graph().startFrameNow();
        // preRoll_ has already changed, so playFrom() does not take this for a player that plays
        // on unchanged.
        playFrom(positionOn(main_, at), at, Onset::rise);
    } else {
        main_.preRoll = frames;
        publish();
    }
}

std::optional<std::int64_t> FilePlayerNode::positionAt(std::int64_t frame) const noexcept {
    if (frame < audio_.startFrame || frame >= audio_.endFrame) return std::nullopt;
    return positionOn(audio_, frame);
}

void FilePlayerNode::beginBlock(const BlockInfo& block) noexcept {
    const Timeline& t = mailbox_.read();
    if (t.serial != audio_.serial) {
        // Must come before riseFrom_ and audio_ are replaced and the old session is dropped: the
        // fall is made from all three.
        if (!openingFromSilence_) beginFall(block.startFrame);
        riseFrom_ = t.rise ? std::max(t.startFrame - t.preRoll, block.startFrame) : kNever;
    }
    openingFromSilence_ = false;
    audio_ = t;
    stream_->dropOtherSessions(audio_.epoch);
}

void FilePlayerNode::clearTails() noexcept {
    fallFrames_ = 0;
    openingFromSilence_ = true;
}

float FilePlayerNode::riseGain(std::int64_t frame) const noexcept {
    if (riseFrom_ == kNever) return 1.0f;
    const std::int64_t k = frame - riseFrom_;
    if (k >= fadeFrames_) return 1.0f;
    // The stop's fall the other way round: 1/(n+1) on the first frame, up to 1 after n.
    return k < 0 ? 0.0f : static_cast<float>(k + 1) / static_cast<float>(fadeFrames_ + 1);
}

void FilePlayerNode::beginFall(std::int64_t frame) noexcept {
    const int n = fadeFrames_;
    // What still falls from an earlier change moves to the front.
    int kept = 0;
    // A fall of 240 frames begun at 1000 and interrupted at 1128 has off 128 and keeps 112 frames.
    // Their gains are already applied, so they are only moved.
    if (fallFrames_ > 0 && fallStart_ + fallFrames_ > frame) {
        const auto off = static_cast<std::size_t>(frame - fallStart_);
        kept = fallFrames_ - static_cast<int>(off);
        for (int c = 0; c < kBusChannels; ++c)
            std::memmove(fall_.channel(c), fall_.channel(c) + off, sizeof(float) * static_cast<std::size_t>(kept));
    }
    // Cleared because the new fall is added to these samples, not written over them.
    for (int c = 0; c < kBusChannels; ++c) std::fill(fall_.channel(c) + kept, fall_.channel(c) + n, 0.0f);
    fallStart_ = frame;
    fallFrames_ = kept;
    // The timeline given way to, as it would have gone on sounding from `frame`.
    const Timeline& t = audio_;
    const std::int64_t a = t.startFrame - t.preRoll;
    const std::int64_t b = t.endFrame == kNever ? kNever : t.endFrame - t.preRoll;
    // The old timeline is silent here, but fallFrames_ is set already, so an earlier fall still
    // runs out.
    if (frame < a || frame >= b) return;
    const int count = static_cast<int>(std::min<std::int64_t>(n, b - frame));
    const int got = stream_->readBuffered(t.epoch, t.startPos + (frame - a), scratch_.channel(0), scratch_.channel(1), count);
    for (int i = 0; i < got; ++i) {
        // With n = 3 the fall is 0.75, 0.5, 0.25, the complement of a rise. The factor riseGain()
        // lets a timeline that is still rising fall from the level it had reached.
        const float g = riseGain(frame + i) * static_cast<float>(n - i) / static_cast<float>(n + 1);
        for (int c = 0; c < kBusChannels; ++c) fall_.channel(c)[i] += scratch_.channel(c)[i] * g;
    }
    fallFrames_ = std::max(fallFrames_, got);
}

void FilePlayerNode::process(const BlockInfo& block, AudioBuffer& bus) noexcept {
    // Frames [offset, offset + count) come from the file, the rest is silence.
    const Timeline& t = audio_;
    const std::int64_t a = t.startFrame - t.preRoll;
    const std::int64_t b = t.endFrame == kNever ? kNever : t.endFrame - t.preRoll;
    const std::int64_t s = block.startFrame;
    const std::int64_t lo = std::max(s, a);
    const std::int64_t hi = std::min(s + block.frames, b);
    // Derived from the frame clock, not from what was read so far, so a late read shifts nothing.
    // A block at 960 with a = 1000 gets offset 40 and starts at startPos.
    const std::int64_t filePos = t.startPos + (lo - a);
    int offset = 0, count = 0;
    if (lo < hi && filePos < lengthFrames()) {
        offset = static_cast<int>(lo - s);
        count = static_cast<int>(hi - lo);
        const int missing = stream_->read(t.epoch, filePos, bus.channel(0) + offset, bus.channel(1) + offset, count, !block.realTime);
        if (missing > 0 && block.stats) block.stats->lateReads.fetch_add(1, std::memory_order_relaxed);
    }
    for (int c = 0; c < kBusChannels; ++c) {
        float* x = bus.channel(c);
        std::fill(x, x + offset, 0.0f);
        std::fill(x + offset + count, x + block.frames, 0.0f);
    }
    if (riseFrom_ != kNever && count > 0) {
        for (int i = offset; i < offset + count && s + i < riseFrom_ + fadeFrames_; ++i) {
            const float g = riseGain(s + i);
            bus.channel(0)[i] *= g;
            bus.channel(1)[i] *= g;
        }
        if (s + block.frames >= riseFrom_ + fadeFrames_) riseFrom_ = kNever; // risen
    }
    if (fallFrames_ > 0) {
        // A fall may span blocks: 240 frames in blocks of 128 add 128, then 112.
        const std::int64_t from = s - fallStart_;
        const int m = static_cast<int>(std::min<std::int64_t>(block.frames, fallFrames_ - from));
        for (int c = 0; c < kBusChannels; ++c) {
            float* x = bus.channel(c);
            const float* f = fall_.channel(c) + from;
            for (int i = 0; i < m; ++i) x[i] += f[i];
        }
        if (from + block.frames >= fallFrames_) fallFrames_ = 0; // fallen
    }
}

} // namespace vellor::audio
