#include "platform/audio/FilePlayerNode.h"

#include <algorithm>

namespace vellor::audio {

Result<std::shared_ptr<FilePlayerNode>> FilePlayerNode::open(AudioGraph& graph, const QString& path) {
    auto stream = FileStream::open(path, graph.sampleRate());
    if (!stream) return fail(stream.error());
    return std::shared_ptr<FilePlayerNode>(new FilePlayerNode(graph, std::move(*stream)));
}

FilePlayerNode::FilePlayerNode(AudioGraph& graph, std::shared_ptr<FileStream> stream)
    : Node(graph), streamer_(graph.streamer()), stream_(std::move(stream)) {
    streamer_->add(stream_);
    // Have the beginning ready for the first play.
    main_.epoch = session(0);
    publish();
}

FilePlayerNode::~FilePlayerNode() { streamer_->remove(stream_.get()); }

double FilePlayerNode::durationSeconds() const { return graph().framesToSeconds(lengthFrames()); }

std::uint16_t FilePlayerNode::session(std::int64_t position) {
    if (sessionFresh_ && sessionPos_ == position) return sessionEpoch_;
    sessionEpoch_ = nextEpoch_++;
    sessionPos_ = position;
    sessionFresh_ = true;
    stream_->request(sessionEpoch_, position);
    return sessionEpoch_;
}

void FilePlayerNode::publish() { mailbox_.write(main_); }

void FilePlayerNode::playFrom(std::int64_t position, std::int64_t startFrame) {
    position = std::clamp<std::int64_t>(position, 0, lengthFrames());
    // Already playing just this since before `startFrame` (a realignment of
    // players that never drifted): nothing changes, and the audio read ahead
    // stays, where a new read session could fall silent on a slow disk.
    if (main_.playing && main_.preRoll == preRoll_ && startFrame >= main_.startFrame &&
        positionOn(main_, startFrame) == position)
        return;
    Timeline t;
    t.epoch = session(position);
    sessionFresh_ = false;
    t.startFrame = startFrame;
    t.startPos = position;
    t.endFrame = kNever;
    t.preRoll = preRoll_;
    t.playing = true;
    main_ = t;
    publish();
}

void FilePlayerNode::play(std::int64_t startFrame) {
    if (main_.playing) return;
    playFrom(positionFrames(), startFrame);
}

void FilePlayerNode::pause(std::int64_t atFrame) {
    if (!main_.playing) return;
    main_.endFrame = std::max(atFrame, main_.startFrame);
    main_.playing = false;
    publish();
}

void FilePlayerNode::stop() {
    Timeline t;
    t.epoch = session(0);
    t.preRoll = preRoll_;
    main_ = t;
    publish();
}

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
        const std::int64_t at = graph().startFrameNow();
        playFrom(positionOn(main_, at), at);
    } else {
        main_.preRoll = frames;
        publish();
    }
}

std::optional<std::int64_t> FilePlayerNode::positionAt(std::int64_t frame) const noexcept {
    if (frame < audio_.startFrame || frame >= audio_.endFrame) return std::nullopt;
    return positionOn(audio_, frame);
}

void FilePlayerNode::beginBlock(const BlockInfo&) noexcept {
    audio_ = mailbox_.read();
    stream_->dropOtherSessions(audio_.epoch);
}

void FilePlayerNode::process(const BlockInfo& block, AudioBuffer& bus) noexcept {
    // Frames [offset, offset + count) come from the file, the rest is silence.
    const Timeline& t = audio_;
    const std::int64_t a = t.startFrame - t.preRoll;
    const std::int64_t b = t.endFrame == kNever ? kNever : t.endFrame - t.preRoll;
    const std::int64_t s = block.startFrame;
    const std::int64_t lo = std::max(s, a);
    const std::int64_t hi = std::min(s + block.frames, b);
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
}

} // namespace vellor::audio
