/*
 * Turns seconds, bars and start times into frames of the graph's clock and drives one streamed
 * file node with them. create() opens the file first, so a player exists only around a node that
 * opened. The node feeds the player's own output mixer, which the engine attaches to a channel.
 * The bar form of play() goes through the seconds form, and that one through frames().
 */
#include "engine/Audio/StemPlayer.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <QFileInfo>

#include <algorithm>

namespace vellor {

Result<std::shared_ptr<StemPlayer>> StemPlayer::create(audio::AudioGraph& graph, const QString& name, const QString& fileURL) {
    auto node = audio::FilePlayerNode::open(graph, fileURL);
    if (!node) return fail(node.error());
    std::shared_ptr<StemPlayer> p(new StemPlayer(graph, name, std::move(*node)));
    log("StemPlayer", QStringLiteral("%1: Loaded %2 (%3s)").arg(name, QFileInfo(fileURL).fileName(), fmt::qfixed(p->duration(), 1)));
    return p;
}

StemPlayer::StemPlayer(audio::AudioGraph& graph, QString name, std::shared_ptr<audio::FilePlayerNode> player)
    : graph_(graph), name_(std::move(name)), player_(std::move(player)),
      outputNode_(std::make_shared<audio::MixerNode>(graph, 1.0f)) {
    outputNode_->addInput(player_);
}

std::int64_t StemPlayer::frames(double seconds) const {
    // A negative time becomes frame 0, so the file node is not asked to start before the top.
    return std::max<std::int64_t>(0, graph_.secondsToFrames(finiteOr(seconds, 0.0)));
}

double StemPlayer::duration() const { return player_->durationSeconds(); }

void StemPlayer::play() { player_->play(graph_.startFrameNow()); }

void StemPlayer::play(double from) { player_->playFrom(frames(from), graph_.startFrameNow()); }

void StemPlayer::play(double from, audio::AudioTime at, audio::Onset onset) {
    player_->playFrom(from > 0 ? frames(from) : 0, at.frame, onset);
}

// At 120 bpm with 4 beats to the bar, bar 3 starts at 60 / 120 * (4 * 2) = 4 seconds. Bar 0 would
// give a negative time, which frames() turns into the top.
void StemPlayer::play(std::int64_t fromBar, double bpm, int beatsPerBar) {
    // The bar's time is only defined for a usable tempo; otherwise the top.
    const double seconds = isPositiveFinite(bpm) ? 60.0 / bpm * (static_cast<double>(beatsPerBar) * static_cast<double>(fromBar - 1)) : 0.0;
    play(seconds);
}

void StemPlayer::pause() { player_->pause(graph_.startFrameNow()); }

void StemPlayer::stop() { player_->stop(); }

double StemPlayer::currentTime() const { return player_->currentTimeSeconds(); }

std::optional<double> StemPlayer::positionWithin(std::int64_t frame) const {
    const std::int64_t pos = player_->positionAtFrame(frame);
    if (pos <= 0 || pos >= player_->lengthFrames()) return std::nullopt;
    return graph_.framesToSeconds(pos);
}

bool StemPlayer::isPlaying() const { return player_->isPlaying(); }

} // namespace vellor
