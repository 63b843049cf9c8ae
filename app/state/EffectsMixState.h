#pragma once
// The current song's sound as it is kept beside it: each channel's effects
// chain as the application edits it (the chains are the engine's: held,
// heard and saved there), the channel whose effects panel is open, the saved
// mix ("mix.json") and the trim ("trim.json").
//
// Main thread only.
#include "app/state/LibraryState.h"
#include "app/state/SongStateFiles.h"
#include "app/state/TrimSettings.h"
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

    // ---- trim ----
    const std::optional<TrimSettings>& activeTrimSettings() const { return activeTrimSettings_; }
    void setActiveTrimSettings(std::optional<TrimSettings> trim);
    // The song's trim.json becomes the active trim (none when it has none).
    void loadTrim(const Song& song);

    // QML forms (RecordValues.h): an EffectsChainValue; a TrimValue or null.
    QVariant effectsChainValue(const QString& channel) const;
    // A value that is not an EffectsChainValue is refused (logged).
    void setEffectsChainValue(const QVariant& chain, const QString& channel);
    QVariant activeTrimSettingsValue() const;
    // A TrimValue, or null for none; anything else is refused (logged).
    void setActiveTrimSettingsValue(const QVariant& v);

signals:
    void selectedEffectsChannelChanged();
    void activeTrimSettingsChanged();

private:
    VellorEngine& engine_;
    const LibraryState& library_;
    std::optional<QString> selectedEffectsChannel_;
    std::optional<TrimSettings> activeTrimSettings_;
};

} // namespace vellor
