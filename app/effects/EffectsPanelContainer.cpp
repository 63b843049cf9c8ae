/*
 * Links one channel's effects panel to its host by wrapping the host's functions in the bindings
 * the panel model takes. The lambdas read channel_ when they run, so after setChannel the same
 * panel reads and writes the new channel. Host functions may be empty; each is tested before use,
 * with a default value or no action in its place.
 */
#include "app/effects/EffectsPanelContainer.h"

#include "engine/Audio/VellorAudioEngine.h"

namespace vellor::effects {

// Holds the engine by reference, so the engine must outlive the returned function.
std::function<std::optional<float>(const QString&)> gainReductionIn(const VellorAudioEngine& engine) {
    return [&engine](const QString& channel) { return engine.gainReductionDb(channel); };
}

EffectsPanelContainer::EffectsPanelContainer(EffectsPanelHost host, QString channel, QColor channelColor,
                                             Scheduler* scheduler, QObject* parent)
    : QObject(parent), host_(std::move(host)), channel_(std::move(channel)) {
    ChainBinding chain{
        [this] { return host_.effectsChain ? host_.effectsChain(channel_) : EffectsChain{}; },
        [this](const EffectsChain& c) {
            if (host_.setEffectsChain) host_.setEffectsChain(c, channel_);
        },
    };
    FlagBinding visible{
        [this] {
            const auto selected = host_.selectedEffectsChannel ? host_.selectedEffectsChannel() : std::nullopt;
            return selected && *selected == channel_;
        },
        [this](bool v) {
            // A true is ignored: the panel can close itself, while opening follows from the host's
            // selected channel.
            if (!v && host_.clearSelectedEffectsChannel) host_.clearSelectedEffectsChannel();
        },
    };
    ChannelEffectsPanelModel::Options options;
    options.scheduler = scheduler;
    if (host_.gainReductionDb)
        options.gainReductionDb = [this] { return host_.gainReductionDb(channel_).value_or(0.0f); };
    panel_ = new ChannelEffectsPanelModel(channel_, channelColor, currentBpm(), std::move(chain), std::move(visible),
                                          std::move(options), this);
}

double EffectsPanelContainer::currentBpm() const {
    const auto bpm = host_.selectedSongBpm ? host_.selectedSongBpm() : std::nullopt;
    return bpm.value_or(kDefaultBpm);
}

// channel_ is set first, since the panel's bindings read it and must already find the new channel.
void EffectsPanelContainer::setChannel(const QString& channel, const QColor& color) {
    channel_ = channel;
    panel_->setChannel(channel, color);
    refresh();
}

void EffectsPanelContainer::refresh() {
    panel_->setBpm(currentBpm());
    panel_->reload();
}

} // namespace vellor::effects
