#pragma once
// The current song's sound as it is kept beside it: each channel's effects
// chain (applied and saved a moment after the last edit, "effects.json"), the
// channel whose effects panel is open, the saved mix ("mix.json") and the trim
// ("trim.json").
//
// Main thread only. Every timer goes through the Scheduler given. The chains
// reach the engine's effects processors that exist; a processor added later
// takes them from applyStoredChains().
#include "app/state/LibraryState.h"
#include "app/state/SongStateFiles.h"
#include "app/state/TrimSettings.h"
#include "engine/Transport/VellorEngine.h"
#include "platform/core/Scheduler.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace vellor {

class EffectsMixState : public QObject {
    Q_OBJECT
public:
    static constexpr auto kDebounce = std::chrono::milliseconds(100);
    static constexpr double kDefaultTempo = 120.0; // chains' tempo without a song

    EffectsMixState(VellorEngine& engine, const LibraryState& library, Scheduler& scheduler, QObject* parent = nullptr);
    ~EffectsMixState() override;

    // ---- chains ----
    // The channel's chain; the neutral chain when it has none.
    EffectsChain effectsChain(const QString& channel) const;
    const EffectsChainMap& effectsChains() const { return chains_; }
    // Keeps the chain now; applies it to the channel's processor and saves
    // every chain kDebounce after the channel's last edit.
    void setEffectsChain(const EffectsChain& chain, const QString& channel);
    // Edits still waiting for their pause: dropped, or saved now.
    void flushPending(bool save);
    // Every chain into the selected song's effects.json (logged either way).
    void saveEffectsChains();
    // Every chain to the processors there are, at the selected song's tempo.
    void applyStoredChains();
    // A song's effects.json: its chains replace the ones held and reach the
    // processors; false (and nothing changed) when it has none.
    bool loadChains(const Song& song);
    // No chains (a new current item).
    void clearChains() { chains_.clear(); }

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
    double tempo() const;

    VellorEngine& engine_;
    const LibraryState& library_;
    Scheduler& scheduler_;
    EffectsChainMap chains_;
    std::map<QString, Scheduler::TaskId> debounce_;
    std::optional<QString> selectedEffectsChannel_;
    std::optional<TrimSettings> activeTrimSettings_;
};

} // namespace vellor
