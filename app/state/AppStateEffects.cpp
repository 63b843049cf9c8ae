// AppState: each channel's effects chain (debounced apply and save), the
// effects panel's channel, and the song's saved mix.
#include "app/state/AppState.h"

#include "app/state/SetlistManager.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <QDir>

namespace vellor {

namespace {
constexpr const char* kTag = "AppState";
const QString kMaster = QStringLiteral("master");

QString songTitle(const Song& s) { return oneLine(QString::fromStdString(s.title)); }
} // namespace

// ---------------------------------------------------------------- chains

EffectsChain AppState::effectsChain(const std::string& channel) const {
    const auto it = effectsChains_.find(channel);
    return it != effectsChains_.end() ? it->second : EffectsChain{};
}

QVariant AppState::effectsChainValue(const QString& channel) const {
    return QVariant::fromValue(EffectsChainValue(effectsChain(channel.toStdString())));
}

void AppState::setEffectsChainValue(const QVariant& chain, const QString& channel) {
    if (const auto c = recordOf<EffectsChainValue>(chain)) setEffectsChain(*c, channel.toStdString());
    else log(kTag, QStringLiteral("❌ Not an effects chain for ") + oneLine(channel));
}

void AppState::setEffectsChain(const EffectsChain& chain, const std::string& channel) {
    effectsChains_[channel] = chain;
    log(kTag, "🎛️ setEffectsChain for " + oneLine(channel) + " — EQ enabled: " + (chain.eq.isEnabled ? "true" : "false"));
    if (auto it = effectsDebounceTimers_.find(channel); it != effectsDebounceTimers_.end()) {
        scheduler_.cancel(it->second);
        effectsDebounceTimers_.erase(it);
    }
    effectsDebounceTimers_[channel] = scheduler_.after(
        kEffectsDebounce,
        [this, channel, chain] {
            effectsDebounceTimers_.erase(channel);
            const double tempo = selectedSong_ ? selectedSong_->bpm : kDefaultTempo;
            const auto& processors = engine_->audioEngine().effectsProcessors();
            if (auto it = processors.find(QString::fromStdString(channel)); it != processors.end())
                it->second->apply(chain, tempo);
            saveEffectsChains();
        },
        this);
}

void AppState::flushPendingEffects(bool save) {
    if (effectsDebounceTimers_.empty()) return;
    for (const auto& [channel, id] : effectsDebounceTimers_) scheduler_.cancel(id);
    effectsDebounceTimers_.clear();
    if (save) saveEffectsChains();
}

void AppState::saveEffectsChains() {
    if (!selectedSong_) return;
    const auto folder = songFolder(*selectedSong_);
    Status saved = fail(QStringLiteral("The song's folder is missing"));
    if (folder && QDir(*folder).exists()) saved = songfiles::saveEffects(*folder, effectsChains_);
    if (saved) log(kTag, QStringLiteral("🎛️ Saved effects chains for: ") + songTitle(*selectedSong_));
    else log(kTag, QStringLiteral("❌ Failed to save effects chains: ") + saved.error());
}

void AppState::applyStoredChains() {
    const double tempo = selectedSong_ ? selectedSong_->bpm : kDefaultTempo;
    const auto& processors = engine_->audioEngine().effectsProcessors();
    for (const auto& [channel, chain] : effectsChains_)
        if (auto it = processors.find(QString::fromStdString(channel)); it != processors.end())
            it->second->apply(chain, tempo);
}

// ---------------------------------------------------------------- effects panel

void AppState::cancelPanelTasks() {
    for (const auto id : panelTasks_) scheduler_.cancel(id);
    panelTasks_.clear();
}

void AppState::openEffectsPanel(const QString& channel) {
    setSelectedEffectsChannel(channel);
    log(kTag, QStringLiteral("🎛️ openEffectsPanel for ") + oneLine(channel));
    auto& audio = engine_->audioEngine();
    if (audio.effectsProcessors().count(channel)) return;

    const bool wasRunning = isPlaying_ && !isPaused_;
    const bool master = channel == kMaster;
    if (master) audio.enableMasterEffectsProcessor();

    // 0.3 s after the graph took the processor (and reset every processor to
    // neutral), every stored chain goes back in, and running stems are
    // realigned on one frame where they are.
    auto afterSettle = [this, wasRunning] {
        panelTasks_.push_back(scheduler_.after(
            kPanelResumeDelay,
            [this, wasRunning] {
                panelTasks_.push_back(scheduler_.after(
                    std::chrono::milliseconds(0),
                    [this, wasRunning] {
                        panelTasks_.clear();
                        applyStoredChains();
                        // Running parts go on together from where they stand.
                        if (wasRunning && isPlaying_ && !isPaused_ && !isDummyMode()) engine_->realignParts();
                    },
                    this));
            },
            this));
    };
    panelTasks_.push_back(scheduler_.after(
        std::chrono::milliseconds(0),
        [this, master, channel, afterSettle] {
            auto& audio = engine_->audioEngine();
            if (master) {
                if (const auto restarted = audio.restartIfNeeded(); !restarted) {
                    log(kTag, QStringLiteral("⚠️ Could not enable master EQ: ") + restarted.error());
                    return;
                }
            } else if (const auto ready = audio.enableEffectsProcessor(channel); !ready) {
                log(kTag, QStringLiteral("⚠️ Could not enable effects processor: ") + ready.error());
                return;
            }
            afterSettle();
        },
        this));
}

// ---------------------------------------------------------------- mix

void AppState::loadSavedMix(const Song& song) {
    const auto folder = songFolder(song);
    if (!folder) return;
    const auto mix = songfiles::loadMix(*folder);
    if (mix) applyMixerSnapshot(*mix);
    // The chains come back whether or not the song has a saved mix.
    if (auto chains = songfiles::loadEffects(*folder)) {
        effectsChains_ = std::move(*chains);
        for (const auto& [channel, chain] : effectsChains_)
            engine_->audioEngine().applyEffectsChain(chain, QString::fromStdString(channel), song.bpm);
        log(kTag, QStringLiteral("🎛️ Applied saved effects chains for: ") + songTitle(song));
    }
    if (mix) log(kTag, QStringLiteral("🎚️ Applied saved mix for: ") + songTitle(song));
}

MixerSnapshot AppState::captureMixerSnapshot() const {
    MixerSnapshot snap;
    if (selectedSong_) {
        const auto& muted = engine_->userMuted();
        const auto& instruments = selectedSong_->instruments;
        for (const auto& [name, config] : instruments) {
            snap.stemVolumes[name] = engine_->volume(QString::fromStdString(name));
            const bool isMuted = muted.count(name) != 0;
            snap.stemMutes[name] = isMuted;
            bool othersMuted = true;
            for (const auto& [other, c] : instruments)
                if (other != name && !muted.count(other)) othersMuted = false;
            snap.stemSolos[name] = instruments.size() > 1 && !isMuted && othersMuted;
        }
    }
    snap.masterVolume = engine_->masterVolume();
    snap.clickEnabled = engine_->isClickEnabled();
    snap.clickVolume = engine_->clickVolume();
    snap.countInBars = countInBars();
    snap.countInAudioEnabled = countInAudioEnabled_;
    return snap;
}

QVariant AppState::captureMixerSnapshotValue() const {
    return QVariant::fromValue(MixerSnapshotValue(captureMixerSnapshot()));
}

void AppState::applyMixerSnapshotValue(const QVariant& snapshot) {
    if (const auto m = recordOf<MixerSnapshotValue>(snapshot)) applyMixerSnapshot(*m);
    else log(kTag, "❌ Not a mixer snapshot");
}

void AppState::applyMixerSnapshot(const MixerSnapshot& snapshot) {
    engine_->setMasterVolume(snapshot.masterVolume);
    for (const auto& [name, volume] : snapshot.stemVolumes) engine_->setVolume(name, volume);
    for (const auto& [name, muted] : snapshot.stemMutes) engine_->setMuted(name, muted);
    engine_->setClickEnabled(snapshot.clickEnabled);
    engine_->setClickVolume(snapshot.clickVolume);
    setCountInBars(saturatingCast<int>(static_cast<double>(snapshot.countInBars)));
    setCountInAudioEnabled(snapshot.countInAudioEnabled);
}

// ---------------------------------------------------------------- SAVE MIX

std::optional<Status> AppState::saveMix() {
    const auto entryIndex = activeSetlistEntryIndex_;
    // Nothing to store a mix for: no song, and no setlist entry being performed.
    if (!selectedSong_ && !(entryIndex && (activeSetlistId_ || activeSetlist_))) return std::nullopt;
    const MixerSnapshot snapshot = captureMixerSnapshot();
    QString error;

    if (selectedSong_) {
        const auto folder = songFolder(*selectedSong_);
        const Status saved = folder ? songfiles::saveMix(*folder, snapshot)
                                    : Status(fail(QStringLiteral("the song has no package folder")));
        if (!saved) error = QStringLiteral("mix.json: ") + saved.error();
    }

    if (activeSetlistId_ && entryIndex) {
        SetlistManager store;
        store.loadSetlists();
        const PerformanceSetlist* found = nullptr;
        for (const auto& s : store.setlists())
            if (QString::fromStdString(s.id) == *activeSetlistId_) {
                found = &s;
                break;
            }
        QString failure;
        if (!found) {
            failure = QStringLiteral("the setlist is not on disk");
        } else if (*entryIndex < 0 || std::size_t(*entryIndex) >= found->entries.size()) {
            failure = QStringLiteral("the setlist has no entry %1").arg(*entryIndex + 1);
        } else {
            PerformanceSetlist changed = *found;
            changed.entries[std::size_t(*entryIndex)].mixerSnapshot = snapshot;
            if (const auto saved = store.saveSetlist(changed); !saved) failure = saved.error();
        }
        if (!failure.isEmpty() && error.isEmpty()) error = QStringLiteral("setlist: ") + failure;
    }

    if (entryIndex && activeSetlist_ && *entryIndex >= 0 && std::size_t(*entryIndex) < activeSetlist_->entries.size()) {
        PerformanceSetlist live = *activeSetlist_;
        live.entries[std::size_t(*entryIndex)].mixerSnapshot = snapshot;
        setActiveSetlist(live);
    }

    saveEffectsChains();
    if (!error.isEmpty()) return Status(fail(error));
    return Status();
}

} // namespace vellor
