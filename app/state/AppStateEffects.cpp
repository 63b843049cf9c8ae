// AppState: the effects panel (opening it adds the channel's processor while
// playback goes on), the mix as the engine holds it, and SAVE MIX. The chains
// are the engine's; the saved mix is read by EffectsMixState; SAVE MIX
// writes mix.json on a worker of its own.
#include "app/state/AppState.h"

#include "app/state/SongStateFiles.h"
#include "platform/core/FileFailure.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <QPointer>

#include <memory>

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

bool AppState::saveMix(std::function<void(Status)> done) {
    // Nothing to store a mix for: no song, and no setlist entry being performed.
    if (!selectedSong_ && !liveSet_->performsEntry()) return false;
    const MixerSnapshot snapshot = captureMixerSnapshot();
    const QString title = selectedSong_ ? oneLine(QString::fromStdString(selectedSong_->title)) : QString();

    // Every part is written whatever becomes of the others; the user reads
    // one sentence, for the first part that failed, and the log has each.
    struct Parts {
        QString mix, effects, setlist; // what the user reads of each failed part
        int waiting = 2;               // mix.json and the setlist entry
    };
    const auto parts = std::make_shared<Parts>();
    const QPointer<AppState> self(this);
    const auto partDone = [self, parts, done] {
        if (--parts->waiting > 0) return;
        const QString shown = !parts->mix.isEmpty() ? parts->mix : !parts->effects.isEmpty() ? parts->effects : parts->setlist;
        if (self && !shown.isEmpty()) self->effectsMix_->showSaveProblem(shown);
        if (done) done(shown.isEmpty() ? Status() : Status(fail(shown)));
    };

    if (selectedSong_) {
        if (const auto saved = effectsMix_->saveEffectsChainsNow(); !saved) // logged there
            parts->effects = saveFailedText(QStringLiteral("The effects of \"%1\" were not saved").arg(title), saved.error());
        // mix.json off the main thread: a write waits for the disk.
        mixWriter_.run<Status>(
            [folder = songFolder(*selectedSong_), library = engine_->songManager().songsDirectory(), snapshot]() -> Status {
                // Opened where it is written, as the write goes.
                const auto package = SongManager::openPackageIn(library, folder.value_or(QString()));
                if (!package) return fail(package.error());
                return songfiles::saveMix(*package, snapshot);
            },
            [parts, partDone, title](Status& saved) {
                if (!saved) {
                    log("AppState", QStringLiteral("❌ SAVE MIX: mix.json not written: ") + saved.error());
                    parts->mix = saveFailedText(QStringLiteral("The mix of \"%1\" was not saved").arg(title), saved.error());
                }
                partDone();
            });
    } else {
        partDone();
    }
    liveSet_->storeEntryMix(snapshot, *setlistStore_, [parts, partDone](Status stored) {
        if (!stored) {
            log("AppState", QStringLiteral("❌ SAVE MIX: setlist not written: ") + stored.error());
            parts->setlist = saveFailedText(QStringLiteral("The mix was not stored in the setlist"), stored.error());
        }
        partDone();
    });
    return true;
}

} // namespace vellor
