// AppState: the effects panel (opening it adds the channel's processor while
// playback goes on), the mix as the engine holds it, and SAVE MIX. The chains
// are the engine's; the saved mix file and the trim are EffectsMixState's.
#include "app/state/AppState.h"

#include "platform/core/FileFailure.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

namespace vellor {

namespace {
constexpr const char* kTag = "AppState";
const QString kMaster = QStringLiteral("master");

QString songTitle(const Song& s) { return oneLine(QString::fromStdString(s.title)); }
} // namespace

// ---------------------------------------------------------------- chains

EffectsChain AppState::effectsChain(const QString& channel) const { return effectsMix_->effectsChain(channel); }

QVariant AppState::effectsChainValue(const QString& channel) const { return effectsMix_->effectsChainValue(channel); }

void AppState::setEffectsChainValue(const QVariant& chain, const QString& channel) {
    effectsMix_->setEffectsChainValue(chain, channel);
}

void AppState::setEffectsChain(const EffectsChain& chain, const QString& channel) {
    effectsMix_->setEffectsChain(chain, channel);
}

void AppState::saveEffectsChains() { effectsMix_->saveEffectsChains(); }

// ---------------------------------------------------------------- effects panel

void AppState::openEffectsPanel(const QString& channel) {
    setSelectedEffectsChannel(channel);
    log(kTag, QStringLiteral("🎛️ openEffectsPanel for ") + oneLine(channel));
    if (engine_->hasEffectsProcessor(channel)) return;
    // The master's processor goes in after the main mix while playback goes
    // on, already holding the master's chain: nothing to re-apply later.
    if (const auto ready = engine_->openEffectsProcessor(channel); !ready)
        log(kTag, (channel == kMaster ? QStringLiteral("⚠️ Could not enable master EQ: ")
                                      : QStringLiteral("⚠️ Could not enable effects processor: ")) +
                      ready.error());
}

// ---------------------------------------------------------------- mix

void AppState::loadSavedMix(const Song& song) {
    const auto mix = effectsMix_->savedMix(song);
    if (mix) applyMixerSnapshot(*mix);
    // The engine brought the song's chains with it, before its first block.
    if (engine_->effectsChainsFromFile())
        log(kTag, QStringLiteral("🎛️ Applied saved effects chains for: ") + songTitle(song));
    if (mix) log(kTag, QStringLiteral("🎚️ Applied saved mix for: ") + songTitle(song));
}

MixerSnapshot AppState::captureMixerSnapshot() const {
    MixerSnapshot snap;
    if (selectedSong_) {
        const auto& muted = engine_->userMuted();
        const QStringList instruments = instrumentNames(*selectedSong_);
        for (const QString& name : instruments) {
            snap.stemVolumes[name] = engine_->volume(name);
            const bool isMuted = muted.contains(name);
            snap.stemMutes[name] = isMuted;
            bool othersMuted = true;
            for (const QString& other : instruments)
                if (other != name && !muted.contains(other)) othersMuted = false;
            snap.stemSolos[name] = instruments.size() > 1 && !isMuted && othersMuted;
        }
        if (const auto& before = engine_->mutesBeforeSolo()) {
            snap.stemMutesBeforeSolo.emplace();
            for (const QString& name : instruments) (*snap.stemMutesBeforeSolo)[name] = before->contains(name);
        }
    }
    snap.masterVolume = engine_->masterVolume();
    snap.clickEnabled = engine_->isClickEnabled();
    snap.clickVolume = engine_->clickVolume();
    snap.countInBars = countInBars();
    snap.countInAudioEnabled = countInAudioEnabled();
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
    // The solo these mutes make gives back, when un-soloed, what stood before it.
    if (snapshot.stemMutesBeforeSolo) {
        QSet<QString> before;
        for (const auto& [name, muted] : *snapshot.stemMutesBeforeSolo)
            if (muted) before.insert(name);
        engine_->keepMutesBeforeSolo(std::move(before));
    }
    engine_->setClickEnabled(snapshot.clickEnabled);
    engine_->setClickVolume(snapshot.clickVolume);
    setCountInBars(saturatingCast<int>(static_cast<double>(snapshot.countInBars)));
    setCountInAudioEnabled(snapshot.countInAudioEnabled);
}

// ---------------------------------------------------------------- SAVE MIX

std::optional<Status> AppState::saveMix() {
    // Nothing to store a mix for: no song, and no setlist entry being performed.
    if (!selectedSong_ && !liveSet_->performsEntry()) return std::nullopt;
    const MixerSnapshot snapshot = captureMixerSnapshot();
    const QString title = selectedSong_ ? oneLine(QString::fromStdString(selectedSong_->title)) : QString();

    // Every part is written whatever became of the others; the user reads
    // one sentence, for the first part that failed, and the log has each.
    QString shown;
    const auto failed = [&](const QString& what, const QString& error) {
        if (shown.isEmpty()) shown = saveFailedText(what, error);
    };
    if (selectedSong_)
        if (const auto saved = effectsMix_->saveMix(*selectedSong_, snapshot); !saved) {
            log("AppState", QStringLiteral("❌ SAVE MIX: mix.json not written: ") + saved.error());
            failed(QStringLiteral("The mix of \"%1\" was not saved").arg(title), saved.error());
        }
    if (selectedSong_)
        if (const auto saved = effectsMix_->saveEffectsChainsNow(); !saved) // logged there
            failed(QStringLiteral("The effects of \"%1\" were not saved").arg(title), saved.error());
    if (const auto stored = liveSet_->storeEntryMix(snapshot, *setlistStore_); !stored) {
        log("AppState", QStringLiteral("❌ SAVE MIX: setlist not written: ") + stored.error());
        failed(QStringLiteral("The mix was not stored in the setlist"), stored.error());
    }

    if (!shown.isEmpty()) return Status(fail(shown));
    return Status();
}

} // namespace vellor
