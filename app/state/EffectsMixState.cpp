#include "app/state/EffectsMixState.h"

#include "app/state/RecordValues.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

#include <QDir>

namespace vellor {

namespace {
constexpr const char* kTag = "AppState";
QString songTitle(const Song& s) { return oneLine(QString::fromStdString(s.title)); }
} // namespace

EffectsMixState::EffectsMixState(VellorEngine& engine, const LibraryState& library, Scheduler& scheduler,
                                 QObject* parent)
    : QObject(parent), engine_(engine), library_(library), scheduler_(scheduler) {}

EffectsMixState::~EffectsMixState() {
    for (const auto& [channel, id] : debounce_) scheduler_.cancel(id);
}

double EffectsMixState::tempo() const {
    const auto& song = library_.selectedSong();
    return song ? song->bpm : kDefaultTempo;
}

// ---------------------------------------------------------------- chains

EffectsChain EffectsMixState::effectsChain(const QString& channel) const {
    const auto it = chains_.find(channel);
    return it != chains_.end() ? it->second : EffectsChain{};
}

void EffectsMixState::setEffectsChain(const EffectsChain& chain, const QString& channel) {
    chains_[channel] = chain;
    log(kTag, QStringLiteral("🎛️ setEffectsChain for ") + oneLine(channel) + QStringLiteral(" — EQ enabled: ") +
                  (chain.eq.isEnabled ? QStringLiteral("true") : QStringLiteral("false")));
    if (auto it = debounce_.find(channel); it != debounce_.end()) {
        scheduler_.cancel(it->second);
        debounce_.erase(it);
    }
    debounce_[channel] = scheduler_.after(
        kDebounce,
        [this, channel, chain] {
            debounce_.erase(channel);
            engine_.applyToEffectsProcessor(chain, channel, tempo());
            saveEffectsChains();
        },
        this);
}

void EffectsMixState::flushPending(bool save) {
    if (debounce_.empty()) return;
    for (const auto& [channel, id] : debounce_) scheduler_.cancel(id);
    debounce_.clear();
    if (save) saveEffectsChains();
}

void EffectsMixState::saveEffectsChains() {
    const auto& song = library_.selectedSong();
    if (!song) return;
    const auto folder = library_.songFolder(*song);
    Status saved = fail(QStringLiteral("The song's folder is missing"));
    if (folder && QDir(*folder).exists()) saved = songfiles::saveEffects(*folder, chains_);
    if (saved) log(kTag, QStringLiteral("🎛️ Saved effects chains for: ") + songTitle(*song));
    else log(kTag, QStringLiteral("❌ Failed to save effects chains: ") + saved.error());
}

void EffectsMixState::applyStoredChains() {
    const double bpm = tempo();
    for (const auto& [channel, chain] : chains_) engine_.applyToEffectsProcessor(chain, channel, bpm);
}

bool EffectsMixState::loadChains(const Song& song) {
    const auto folder = library_.songFolder(song);
    if (!folder) return false;
    auto chains = songfiles::loadEffects(*folder);
    if (!chains) return false;
    chains_ = std::move(*chains);
    for (const auto& [channel, chain] : chains_)
        engine_.applyEffectsChain(chain, channel, song.bpm);
    log(kTag, QStringLiteral("🎛️ Applied saved effects chains for: ") + songTitle(song));
    return true;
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

void EffectsMixState::setActiveTrimSettings(std::optional<TrimSettings> trim) {
    if (trim == activeTrimSettings_) return;
    activeTrimSettings_ = trim;
    emit activeTrimSettingsChanged();
}

void EffectsMixState::loadTrim(const Song& song) {
    const auto folder = library_.songFolder(song);
    setActiveTrimSettings(folder ? TrimSettings::load(*folder) : std::nullopt);
    if (activeTrimSettings_)
        log(kTag, "✂️ Trim loaded: " + fmt::decimal(activeTrimSettings_->startTime) + "s → " +
                      fmt::decimal(activeTrimSettings_->endTime) + "s");
}

// ---------------------------------------------------------------- QML forms

QVariant EffectsMixState::effectsChainValue(const QString& channel) const {
    return QVariant::fromValue(EffectsChainValue(effectsChain(channel)));
}

void EffectsMixState::setEffectsChainValue(const QVariant& chain, const QString& channel) {
    if (const auto c = recordOf<EffectsChainValue>(chain)) setEffectsChain(*c, channel);
    else log(kTag, QStringLiteral("❌ Not an effects chain for ") + oneLine(channel));
}

QVariant EffectsMixState::activeTrimSettingsValue() const { return optionalValue<TrimValue>(activeTrimSettings_); }

void EffectsMixState::setActiveTrimSettingsValue(const QVariant& v) {
    if (v.isNull() || !v.isValid()) {
        setActiveTrimSettings(std::nullopt);
        return;
    }
    if (const auto trim = recordOf<TrimValue>(v)) setActiveTrimSettings(*trim);
    else log(kTag, "❌ Not a trim");
}

} // namespace vellor
