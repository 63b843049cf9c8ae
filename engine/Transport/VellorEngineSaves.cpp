// VellorEngine: the writes of a song's files that the engine makes by itself
// (a tapped tempo's song.json, the effects chains, the click's sync), each
// told by songFileWritten with what it wrote and where; such a write made
// again after it failed, for whichever song it was; and what is held of
// them taken by a song that loads again.
#include "engine/Transport/VellorEngine.h"

#include "platform/core/Log.h"

namespace vellor {

namespace {
constexpr const char* kTag = "VellorEngine";
} // namespace

QString SongFileWrite::fileName() const {
    if (std::holds_alternative<SongChange>(content)) return QStringLiteral("song.json");
    if (std::holds_alternative<EffectsChainMap>(content)) return songfiles::kEffectsFile;
    return songfiles::kBeatSyncFile;
}

std::optional<SongFileWrite> VellorEngine::currentSongWrite(SongFileWrite::Content content) const {
    const auto& song = songManager_->currentSong();
    if (clickOnly_ || !song) return std::nullopt;
    // A song whose id names no folder has none: its writes fail as for a folder gone.
    return SongFileWrite{song->id, oneLine(QString::fromStdString(song->title)),
                         songManager_->songDirectory(*song).value_or(QString()), std::move(content)};
}

bool VellorEngine::writeSongFile(const SongFileWrite& write) {
    std::optional<QString> keptAs;
    Status written;
    // Opened once, and every step of the write made in it: never a new
    // package folder for a song that is gone, nor a write through a package
    // swapped for a link out of the library.
    const auto package = songManager_->openPackage(write.folder);
    if (!package) {
        written = fail(package.error());
    } else if (const auto* change = std::get_if<SongChange>(&write.content)) {
        const auto changed = songManager_->changeSong(write.songId, *change);
        written = changed ? Status() : Status(fail(changed.error()));
        // The song loaded was read before: what its file holds now, another
        // program's edits included, so that nothing of them is lost.
        if (changed) adoptSongRecord(*changed);
    } else if (const auto* chains = std::get_if<EffectsChainMap>(&write.content)) {
        const auto saved = songfiles::saveEffects(*package, *chains);
        written = saved ? Status() : Status(fail(saved.error()));
        if (saved) keptAs = *saved;
    } else {
        written = std::get<songfiles::BeatSync>(write.content).save(*package);
    }
    tellWritten(write, written, keptAs);
    return written.ok();
}

void VellorEngine::tellWritten(const SongFileWrite& write, const Status& written, const std::optional<QString>& keptAs) {
    // The effects chains' lines are the application's.
    if (!written && std::holds_alternative<SongChange>(write.content))
        log(kTag, QStringLiteral("❌ Failed to save tempo: ") + written.error());
    if (!written && std::holds_alternative<songfiles::BeatSync>(write.content))
        log(kTag, QStringLiteral("❌ Failed to save beat sync: ") + written.error());
    emit songFileWritten(write, written ? QString() : written.error());
    if (keptAs) emit effectsFileKeptAside(write.songTitle, *keptAs);
}

void VellorEngine::writeBeatSyncOffThread() {
    const auto write = currentSongWrite(songfiles::BeatSync{clickTrack_->beatOffset(), songClickBpm_});
    if (!write) return;
    // Files only on the worker: the package opened there, as the write goes.
    beatSyncWriter_.run<Status>(
        [library = songManager_->songsDirectory(), write = *write]() -> Status {
            const auto package = SongManager::openPackageIn(library, write.folder);
            if (!package) return fail(package.error());
            return std::get<songfiles::BeatSync>(write.content).save(*package);
        },
        [this, write = *write](Status& written) { tellWritten(write, written, std::nullopt); });
}

void VellorEngine::writeAgain(const SongFileWrite& write) {
    // The song loaded now was read before this reached its file: it takes
    // what the file holds now, so that its next save keeps it.
    if (writeSongFile(write)) takeWrite(write);
}

void VellorEngine::setHeldWrites(HeldWrites held) {
    heldWrites_ = std::move(held);
    if (!heldWrites_) return songManager_->setHeldChange({});
    songManager_->setHeldChange([this](const std::string& id) -> std::optional<SongChange> {
        for (const SongFileWrite& write : heldWritesOf(id))
            if (const auto* change = std::get_if<SongChange>(&write.content)) return *change;
        return std::nullopt;
    });
}

std::vector<SongFileWrite> VellorEngine::heldWritesOf(const std::string& songId) const {
    return heldWrites_ ? heldWrites_(songId) : std::vector<SongFileWrite>{};
}

void VellorEngine::takeWrite(const SongFileWrite& write) {
    const auto& current = songManager_->currentSong();
    if (clickOnly_ || !current || current->id != write.songId) return;
    if (const auto* change = std::get_if<SongChange>(&write.content)) {
        // Written, it was taken with the file (writeSongFile); held, the
        // library's records have it.
        adoptSongRecord(change->appliedTo(*current));
    } else if (const auto* chains = std::get_if<EffectsChainMap>(&write.content)) {
        for (const auto& [channel, chain] : *chains) {
            if (const auto now = effectsChains_.find(channel); now != effectsChains_.end() && now->second == chain)
                continue;
            useEffectsChain(channel, chain);
            emit effectsChainChanged(channel);
        }
    } else {
        takeBeatSync(std::get<songfiles::BeatSync>(write.content));
    }
}

} // namespace vellor
