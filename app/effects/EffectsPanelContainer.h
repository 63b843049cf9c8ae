#pragma once
// Connects the channel effects panel to the application state for the
// channel named by the state's selected effects channel:
//   - the chain shown is the state's chain for the channel (a default chain
//     when it keeps none; reading stores nothing), and every edit is handed
//     to the state's setter, which keeps and applies it;
//   - the tempo is the selected song's, 120 without a song;
//   - the panel is visible while the selection names this channel, and
//     closing it clears the selection (writing true does nothing);
//   - the meter reads the channel's compressor.
// The host calls refresh() when the state changed by other means (another
// song, a chain loaded, the selection) and setChannel() when the selection
// moves to another channel while the panel is shown; the panel keeps its tab.
#include "app/effects/ChannelEffectsPanelModel.h"
#include "engine/Models/EffectsChain.h"

namespace vellor {
class VellorAudioEngine;
}

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vellor::effects {

// What the container uses of the application state.
struct EffectsPanelHost {
    std::function<EffectsChain(const QString& channel)> effectsChain;
    std::function<void(const EffectsChain& chain, const QString& channel)> setEffectsChain;
    std::function<std::optional<QString>()> selectedEffectsChannel;
    std::function<void()> clearSelectedEffectsChannel;
    std::function<std::optional<double>()> selectedSongBpm;
    // The channel compressor's current reduction in dB, when it has one.
    std::function<std::optional<float>(const QString& channel)> gainReductionDb;
};

// The meter reading for EffectsPanelHost::gainReductionDb from the audio
// graph: the compressor of the channel's effects processor ("master"
// included); none for a channel without one. The engine must outlive it.
std::function<std::optional<float>(const QString& channel)> gainReductionIn(const VellorAudioEngine& engine);

class EffectsPanelContainer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(vellor::effects::ChannelEffectsPanelModel* panel READ panel CONSTANT)
public:
    static constexpr double kDefaultBpm = 120.0;

    EffectsPanelContainer(EffectsPanelHost host, QString channel, QColor channelColor, Scheduler* scheduler = nullptr,
                          QObject* parent = nullptr);

    ChannelEffectsPanelModel* panel() const { return panel_; }
    const QString& channel() const { return channel_; }

    void setChannel(const QString& channel, const QColor& color);
    void refresh();

private:
    double currentBpm() const;

    EffectsPanelHost host_;
    QString channel_;
    ChannelEffectsPanelModel* panel_ = nullptr;
};

} // namespace vellor::effects
