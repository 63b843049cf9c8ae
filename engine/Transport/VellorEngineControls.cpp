// VellorEngine: the click's tempo and beat offset with the song's beat sync,
// the count-in's sound, the one tap-tempo series and the loaded song's trim.
// Each is one value here (and in the click generator the render reads); every
// change comes out of its signal and a status broadcast.
#include "engine/Transport/VellorEngine.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellor {

namespace {
// None for a tempo that is not a positive number; the rest held to the tempo range.
std::optional<double> usableTempo(std::optional<double> bpm) {
    if (bpm && !isPositiveFinite(*bpm)) bpm.reset();
    if (bpm) bpm = ranges::clamp(*bpm, ranges::kTempo);
    return bpm;
}
} // namespace

// ---------------------------------------------------------------- click tempo

void VellorEngine::applyClickTempo() {
    const bool hasItem = clickOnly_ || songManager_->currentSong().has_value();
    const double bpm = clickOverride_ ? *clickOverride_ : (hasItem ? tempo() : kDefaultTempo);
    clickTrack_->configure(bpm, static_cast<int>(std::min<std::int64_t>(beatsPerBar(), std::numeric_limits<int>::max())),
                           clickTrack_->beatOffset());
    // A running click follows at once.
    if (clickTrack_->isClicking()) clickTrack_->startClick();
    emit clickTempoChanged();
    broadcastStatus();
}

void VellorEngine::setOverrideValue(std::optional<double> bpm) {
    clickOverride_ = usableTempo(bpm);
    // An entry's tempo is not the song's: the file keeps the song's own.
    if (!entryClickBpm_) songClickBpm_ = clickOverride_;
    applyClickTempo();
}

void VellorEngine::setClickTempoOverride(std::optional<double> bpm) {
    setOverrideValue(bpm);
    saveBeatSync();
}

void VellorEngine::resetClickTempo() { setClickTempoOverride(entryClickBpm_); }

void VellorEngine::setEntryClickBpm(std::optional<double> bpm) {
    bpm = usableTempo(bpm);
    if (bpm && bpm == entryClickBpm_ && clickOverride_) {
        // The same entry again (back from another screen): a nudge stays.
        applyClickTempo();
        return;
    }
    entryClickBpm_ = bpm;
    clickOverride_ = bpm ? bpm : songClickBpm_;
    applyClickTempo();
}

// ---------------------------------------------------------------- beat offset

void VellorEngine::setBeatOffsetValue(double seconds) {
    if (std::isnan(seconds)) return;
    seconds = ranges::clamp(seconds, ranges::kBeatOffset);
    const bool changed = seconds != clickTrack_->beatOffset();
    clickTrack_->setBeatOffset(seconds);
    if (clickTrack_->isClicking()) clickTrack_->startClick();
    if (!changed) return;
    emit beatOffsetChanged();
    broadcastStatus();
}

void VellorEngine::setClickBeatOffsetNow(double seconds) {
    if (std::isnan(seconds)) return;
    setBeatOffsetValue(seconds);
    saveBeatSync();
}

void VellorEngine::setClickBeatOffset(double seconds) {
    if (std::isnan(seconds)) return;
    setBeatOffsetValue(seconds);
    // A burst of them makes one write, with the values then.
    if (beatSyncSaveTask_ || !currentSongWrite(songfiles::BeatSync{})) return;
    beatSyncSaveTask_ = scheduler_.after(
        kRemoteSaveDelay,
        [this] {
            beatSyncSaveTask_.reset();
            writeBeatSyncOffThread();
        },
        &lifetime_);
}

void VellorEngine::dropPendingBeatSyncSave() {
    if (beatSyncSaveTask_) scheduler_.cancel(*beatSyncSaveTask_);
    beatSyncSaveTask_.reset();
}

void VellorEngine::flushBeatSyncSave() {
    if (!beatSyncSaveTask_) return;
    saveBeatSync(); // drops the waiting one: it writes the values now
}

// ---------------------------------------------------------------- beat sync file

std::optional<QString> VellorEngine::currentSongFolder() const {
    if (clickOnly_) return std::nullopt;
    const auto& song = songManager_->currentSong();
    return song ? songManager_->songDirectory(*song) : std::nullopt;
}

void VellorEngine::loadBeatSync() {
    const auto folder = currentSongFolder();
    takeBeatSync(folder ? songfiles::BeatSync::load(*folder) : std::nullopt);
}

void VellorEngine::takeBeatSync(const std::optional<songfiles::BeatSync>& sync) {
    songClickBpm_ = sync ? sync->clickBpm : std::nullopt;
    // An entry's tempo in force (nudged or not) stays.
    if (!entryClickBpm_) clickOverride_ = songClickBpm_;
    setBeatOffsetValue(sync ? sync->beatOffset : 0.0);
    applyClickTempo();
}

void VellorEngine::saveBeatSync() {
    dropPendingBeatSyncSave();
    // A write under way on the worker lands first: this one is newer.
    beatSyncWriter_.waitUntilIdle();
    // The values live on here and in the click whatever the write does.
    if (const auto write = currentSongWrite(songfiles::BeatSync{clickTrack_->beatOffset(), songClickBpm_}))
        writeSongFile(*write);
}

void VellorEngine::clearBeatSync() {
    songClickBpm_.reset();
    clickOverride_.reset();
    setBeatOffsetValue(0.0);
    applyClickTempo();
}

// ---------------------------------------------------------------- count-in sound

void VellorEngine::setCountInAudible(bool on) {
    if (on == clickTrack_->countInAudible()) return;
    clickTrack_->setCountInAudible(on);
    emit countInAudibleChanged();
    broadcastStatus();
}

// ---------------------------------------------------------------- tap tempo

void VellorEngine::tap() { tapAt(scheduler_.nowSeconds(), false); }

void VellorEngine::tapPressedAt(std::uint64_t pressStampMs) {
    const auto placed = tapPressClock_.place(pressStampMs, scheduler_.nowSeconds());
    // A press handled sooner after its stamp than those before it shows
    // that they were pressed further back than they were placed.
    tapTempo_.moveStampedTaps(placed.earlier);
    tapAt(placed.at, true);
}

void VellorEngine::tapAt(double seconds, bool stamped) {
    const auto outcome = tapTempo_.tap(seconds, stamped);
    emit tapped();
    if (outcome.computed) broadcastStatus();
    if (!outcome.apply || clickOnly_ || !songManager_->currentSong()) return;
    const double bpm = tapTempo_.bpm();
    setSongTempo(bpm);
    log("TapTempo", "Set BPM: " + fmt::decimal(bpm));
}

void VellorEngine::setSongTempo(double bpm) {
    if (clickOnly_ || !songManager_->currentSong() || !isPositiveFinite(bpm)) return;
    bpm = ranges::clamp(bpm, ranges::kTempo);
    Song song = *songManager_->currentSong();
    song.bpm = bpm;
    // At once in memory, whatever the write does; on disk the tempo alone.
    songManager_->updateSong(song);
    if (const auto write = currentSongWrite(SongChange::tempo(bpm))) writeSongFile(*write);
    // The click follows the song's tempo again.
    setOverrideValue(std::nullopt);
    saveBeatSync();
    // Standing still, the place shown is counted again at the new tempo
    // (running, the next tick does it).
    if (!isRunning()) publishPosition(position_.seconds);
    emit songEdited(*songManager_->currentSong());
}

void VellorEngine::adoptSongRecord(const Song& song) {
    const auto& current = songManager_->currentSong();
    if (clickOnly_ || !current || current->id != song.id) return;
    Song adopted = song;
    adopted.instruments = current->instruments;
    if (adopted == *current) return;
    const bool newTempo = adopted.bpm != current->bpm;
    songManager_->setCurrentSong(adopted);
    applyClickTempo();
    // A tempo-synced delay follows the song's tempo.
    if (newTempo)
        for (const auto& [channel, processor] : audioEngine_->effectsProcessors())
            if (const auto chain = effectsChains_.find(channel); processor && chain != effectsChains_.end())
                processor->apply(chain->second, tempo());
    if (!isRunning()) publishPosition(position_.seconds);
    emit songEdited(adopted);
}

// ---------------------------------------------------------------- trim

void VellorEngine::loadTrim() {
    // Read again, into the library's copy: the one the setlist cards count.
    const auto& song = songManager_->currentSong();
    setTrim(!clickOnly_ && song ? songManager_->readTrim(*song) : std::nullopt);
}

void VellorEngine::setTrim(std::optional<TrimSettings> trim) {
    if (trim == trim_) return;
    trim_ = trim;
    // Playing, the output fades onto the new trim end's frame.
    if (phase_ == TransportPhase::playing && runStartFrame_) openOutput(audioEngine_->graph().renderedFrames());
    // Standing still at the top, the next start is from the new one.
    if (phase_ == TransportPhase::stopped) {
        cueSeconds_ = topSeconds();
        publishPosition(cueSeconds_);
    }
    emit trimChanged();
    broadcastStatus();
}

} // namespace vellor
