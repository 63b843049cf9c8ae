#include "app/state/EffectsMixState.h"

#include "app/state/RecordValues.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"


namespace vellor {

namespace {
constexpr const char* kTag = "AppState";
} // namespace

EffectsMixState::EffectsMixState(VellorEngine& engine, const LibraryState& library, QObject* parent)
    : QObject(parent), engine_(engine), library_(library) {
    connect(&engine_, &VellorEngine::effectsChainsSaved, this, [](const QString& title, const QString& error) {
        if (error.isEmpty()) log(kTag, QStringLiteral("🎛️ Saved effects chains for: ") + title);
        else log(kTag, QStringLiteral("❌ Failed to save effects chains: ") + error);
    });
}

// ---------------------------------------------------------------- chains

void EffectsMixState::setEffectsChain(const EffectsChain& chain, const QString& channel) {
    log(kTag, QStringLiteral("🎛️ setEffectsChain for ") + oneLine(channel) + QStringLiteral(" — EQ enabled: ") +
                  (chain.eq.isEnabled ? QStringLiteral("true") : QStringLiteral("false")));
    engine_.setEffectsChain(channel, chain);
}

void EffectsMixState::flushPending(bool save) {
    if (!engine_.effectsSavePending()) return;
    if (save) engine_.saveEffectsChains();
    else engine_.dropPendingEffectsSave();
}

void EffectsMixState::setSelectedEffectsChannel(std::optional<QString> channel) {
    if (channel == selectedEffectsChannel_) return;
    selectedEffectsChannel_ = std::move(channel);
    emit selectedEffectsChannelChanged();
}

// ---------------------------------------------------------------- mix and trim

std::optional<MixerSnapshot> EffectsMixState::savedMix(const Song& song) const {
    const auto folder = library_.songFolder(song);
    return folder ? songfiles::loadMix(*folder) : std::nullopt;
}

Status EffectsMixState::saveMix(const Song& song, const MixerSnapshot& mix) const {
    const auto folder = library_.songFolder(song);
    if (!folder) return fail(QStringLiteral("the song has no package folder"));
    return songfiles::saveMix(*folder, mix);
}

// ---------------------------------------------------------------- QML forms

QVariant EffectsMixState::effectsChainValue(const QString& channel) const {
    return QVariant::fromValue(EffectsChainValue(effectsChain(channel)));
}

void EffectsMixState::setEffectsChainValue(const QVariant& chain, const QString& channel) {
    if (const auto c = recordOf<EffectsChainValue>(chain)) setEffectsChain(*c, channel);
    else log(kTag, QStringLiteral("❌ Not an effects chain for ") + oneLine(channel));
}

} // namespace vellor
