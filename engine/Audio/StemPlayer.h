#pragma once
// Plays one stem file of a song package on its channel: a streamed file
// player node behind an output mixer. Starts land on exact frames of the
// output's frame clock: play() and play(from) on the frame shared by every
// start of the current main-thread turn, play(from, at) on the given frame,
// so stems started together stay sample-aligned. Main thread only.
#include "platform/audio/FilePlayerNode.h"
#include "platform/audio/MixerNode.h"
#include "platform/core/Result.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vellor {

class StemPlayer {
public:
    // Opens the stem for reading; the error names the file and the reason.
    static Result<std::shared_ptr<StemPlayer>> create(audio::AudioGraph& graph, const QString& name, const QString& fileURL);

    const QString& name() const { return name_; }
    // Volume 1.0; its only input is the file player node.
    const std::shared_ptr<audio::MixerNode>& outputNode() const { return outputNode_; }
    const std::shared_ptr<audio::FilePlayerNode>& node() const { return player_; }

    double duration() const;
    // Plays at once from where the player stands (the start after stop()).
    void play();
    // Plays at once from `seconds`.
    void play(double from);
    // Plays from `seconds` (from the beginning when 0 or below) starting on
    // `at`, beginning as `onset` says (what it played before falls away).
    void play(double from, audio::AudioTime at, audio::Onset onset = audio::Onset::whole);
    // Plays from the top of bar `fromBar` (from 1) at once.
    void play(std::int64_t fromBar, double bpm, int beatsPerBar);
    void pause();
    void stop();
    double currentTime() const;
    // Where the stem stands at frame `frame` of the output's frame clock, in
    // seconds, while it is within the stem: moved from its top and short of
    // its end. None at the top, and once it has played to its end, where it
    // stands still while a longer song goes on.
    std::optional<double> positionWithin(std::int64_t frame) const;
    bool isPlaying() const;

private:
    StemPlayer(audio::AudioGraph& graph, QString name, std::shared_ptr<audio::FilePlayerNode> player);
    std::int64_t frames(double seconds) const;

    audio::AudioGraph& graph_;
    QString name_;
    std::shared_ptr<audio::FilePlayerNode> player_;
    std::shared_ptr<audio::MixerNode> outputNode_;
};

} // namespace vellor
