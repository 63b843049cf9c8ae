#pragma once
// The current song's sound as it is kept beside it: each channel's effects
// chain as the application edits it (the chains are the engine's: held,
// heard and saved there), the channel whose effects panel is open and the
// saved mix ("mix.json").
//
// Main thread only.
#include "app/state/LibraryState.h"
#include "app/state/SongStateFiles.h"
#include "engine/Transport/VellorEngine.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace vellor {

class EffectsMixState : public QObject {
    Q_OBJECT
public:
    EffectsMixState(VellorEngine& engine, const LibraryState& library, QObject* parent = nullptr);

    // ---- chains (the engine's) ----
    // The channel's chain; the neutral chain when it has none.
    EffectsChain effectsChain(const QString& channel) const { return engine_.effectsChain(channel); }
    const EffectsChainMap& effectsChains() const { return engine_.effectsChains(); }
    // The channel's chain from now on: heard from the next block, saved with
    // every chain a moment after the last edit (VellorEngine::kEffectsSaveDelay).
    void setEffectsChain(const EffectsChain& chain, const QString& channel);
    // An edit still waiting for its save: saved now, or dropped.
    void flushPending(bool save);
    // Every chain into the current song's effects.json (logged either way).
    void saveEffectsChains() { engine_.saveEffectsChains(); }

    const std::optional<QString>& selectedEffectsChannel() const { return selectedEffectsChannel_; }
    void setSelectedEffectsChannel(std::optional<QString> channel);

    // ---- mix ----
    std::optional<MixerSnapshot> savedMix(const Song& song) const;
    Status saveMix(const Song& song, const MixerSnapshot& mix) const;

    // QML forms (RecordValues.h): an EffectsChainValue.
    QVariant effectsChainValue(const QString& channel) const;
    // A value that is not an EffectsChainValue is refused (logged).
    void setEffectsChainValue(const QVariant& chain, const QString& channel);

signals:
    void selectedEffectsChannelChanged();

private:
    VellorEngine& engine_;
    const LibraryState& library_;
    std::optional<QString> selectedEffectsChannel_;
};

} // namespace vellor
