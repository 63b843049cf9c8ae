// AppState: the transport as the screens see it. The engine owns the
// transport; whoever drives it (a screen, a key, a remote controller), the
// published values read it and notify with its signals: its phase at once,
// its position whenever it publishes one. Nothing here keeps a copy. What
// stays here is presentation: the beat pulse, the master meter and the
// companions' beat (the screens' count-in overlay follows the engine's
// count-in itself). Where a start begins (the trim start, or where a seek
// put it), where a seek lands and when a song ends are the engine's. Also
// the screens' operations on the click's tempo and beat offset, which the
// engine holds.
#include "app/state/AppState.h"

#include "app/state/TransportMath.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/MeterScale.h"
#include "platform/core/Numeric.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellor {

namespace {
constexpr const char* kTag = "AppState";
// The meter's fall per loop tick, and the level below which a falling meter
// (over silence) reads 0.
constexpr float kMeterFall = 0.6f;
constexpr float kMeterRestLevel = 1e-3f;
} // namespace

double AppState::currentTempo() const {
    if (isDummyMode()) return activeDummyEntry_->effectiveBpm();
    return selectedSong_ ? selectedSong_->bpm : kDefaultTempo;
}

std::int64_t AppState::currentBeatsPerBar() const {
    if (isDummyMode()) return activeDummyEntry_->timeSignature.value_or(TimeSignature::common).beats;
    return selectedSong_ ? selectedSong_->timeSignature.beats : TimeSignature::common.beats;
}

// ---------------------------------------------------------------- following the engine

void AppState::followEngine() {
    VellorEngine* e = engine_.get();
    connect(e, &VellorEngine::stateChanged, this, &AppState::projectState);
    connect(e, &VellorEngine::positionChanged, this, &AppState::updatePlaybackPosition);
    connect(e, &VellorEngine::songChanged, this, &AppState::followEngineSong);
    // The phones hear of each beat as the output plays it.
    connect(e, &VellorEngine::beatPlayed, this, &AppState::tellPhonesBeat);
    connect(e, &VellorEngine::countInBeatPlayed, this, [this](int beat, int total, int perBar) {
        companions_->broadcastCountIn(beat, total, perBar);
    });
    connect(e, &VellorEngine::clickEnabledChanged, this, &AppState::clickEnabledChanged);
    connect(e, &VellorEngine::countInBarsChanged, this, &AppState::countInBarsChanged);
    connect(e, &VellorEngine::countInAudibleChanged, this, &AppState::countInAudioEnabledChanged);
    connect(e, &VellorEngine::beatOffsetChanged, this, &AppState::activeBeatOffsetChanged);
    connect(e, &VellorEngine::clickTempoChanged, this, &AppState::activeClickBpmChanged);
    connect(e, &VellorEngine::trimChanged, this, &AppState::activeTrimSettingsChanged);
    // The progress is a fraction of the selected song's duration: another
    // song, or a click-only item, changes it too.
    connect(library_.get(), &LibraryState::selectedSongChanged, this, &AppState::playbackProgressChanged);
    connect(library_.get(), &LibraryState::isDummyModeChanged, this, &AppState::playbackProgressChanged);
    connect(e, &VellorEngine::playbackEnded, this, &AppState::playbackEnded);
    // A tapped tempo: the phones show the song's new tempo.
    connect(e, &VellorEngine::songEdited, this, &AppState::broadcastSongChangeToCompanions);
}

void AppState::projectState() {
    const TransportPhase phase = engine_->phase();
    emit isPlayingChanged();
    emit isPausedChanged();
    tellPhonesTransport(phase);
    switch (phase) {
    case TransportPhase::stopped:
        lastBeatCount_ = 0;
        setBeatPulse(false);
        setOutputLevel(0.0f);
        break;
    case TransportPhase::paused:
        // The loop idles while paused: without this the meter would hold the
        // last level over the silence.
        setOutputLevel(0.0f);
        break;
    case TransportPhase::countingIn:
    case TransportPhase::playing: break;
    }
}

void AppState::followEngineSong() {
    if (engine_->isClickOnly()) return;
    const auto& current = engine_->songManager().currentSong();
    if (!current || (selectedSong_ && selectedSong_->id == current->id)) return;
    // Chosen elsewhere: the library's record of it when it has one.
    const Song* known = library_->find(current->id);
    const Song song = known ? *known : *current;
    flushPendingEffects(true);
    setSelectedSong(song);
    setActiveDummyEntry(std::nullopt);
    setSelectedEffectsChannel(std::nullopt);
    log(kTag, QStringLiteral("✅ Following the engine's song: ") + oneLine(QString::fromStdString(song.title)));
    adoptLoadedSong(song);
}

// ---------------------------------------------------------------- transport requests

void AppState::play() {
    // Between two entries of the live setlist: the next one, now.
    if (isInGap_) {
        advanceFromGap();
        return;
    }
    // Go Live's entry while the live screen that makes it current is still
    // being built: made current here, so that the set's entry plays rather
    // than the song loaded before, and the screen finds it current and
    // leaves the transport alone.
    if (isLiveMode() && currentView_ == AppView::live && !hasLiveEntry_ && activeSetlistEntryIndex_)
        (void)makeEntryCurrent(*activeSetlistEntryIndex_);
    // Nothing loaded (a missing song, a failed load): nothing to play; an
    // entry that cannot play says why.
    if (!selectedSong_ && !isDummyMode()) {
        (void)refusePlay();
        return;
    }
    if (!isDummyMode()) (void)engine_->takeOutputPeak(); // the meter starts from this run
    // From the cue (the trim start, or where a seek put it), or on from a
    // pause: the engine's rule.
    engine_->play();
}

void AppState::pause() { engine_->pause(); }

void AppState::resume() {
    if (!isDummyMode() && !selectedSong_) return;
    // The engine resumes where it stands: where the stems stopped, or where
    // a seek made while paused moved it (after a pause in the count-in, it
    // counts in again to there).
    engine_->play();
}

void AppState::togglePlayback() {
    if (isPlaying() && !isPaused()) pause();
    else if (isPaused()) resume();
    else play();
}

void AppState::seekTo(double fraction) {
    if (!selectedSong_ || isDummyMode()) return;
    const double time = selectedSong_->duration * fraction;
    if (!std::isfinite(time)) return;
    seekToTime(time);
}

void AppState::seekToTime(double seconds) {
    if (!selectedSong_) return;
    // Running, stems and MIDI parts go on from there together; paused, the
    // resume starts there; stopped, the next start. The engine publishes
    // the place, and the display follows.
    engine_->locate(seconds);
}

void AppState::stop() { engine_->stopPlayback(); }

// ---------------------------------------------------------------- position loop

int AppState::currentBar() const { return saturatingCast<int>(static_cast<double>(engine_->position().bar)); }

int AppState::currentBeat() const { return saturatingCast<int>(static_cast<double>(engine_->position().beat)); }

double AppState::progressAt(double seconds) const {
    if (isDummyMode() || !selectedSong_ || !isPositiveFinite(selectedSong_->duration)) return 0.0;
    const double p = seconds / selectedSong_->duration;
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

double AppState::playbackProgress() const { return progressAt(engine_->position().seconds); }

void AppState::updatePlaybackPosition() {
    emit playbackTimeChanged();
    emit currentBarChanged();
    emit currentBeatChanged();
    emit playbackProgressChanged();
    // The pulse and the meter move while a song runs (its count-in too).
    if (!engine_->isRunning() || isDummyMode() || !selectedSong_) return;
    const TransportPosition& at = engine_->position();
    const std::int64_t total = at.bar * transport::safeBeatsPerBar(selectedSong_->timeSignature.beats) + at.beat;
    if (total != lastBeatCount_) {
        lastBeatCount_ = total;
        setBeatPulse(!beatPulse_);
    }

    // The master meter: the main mix's peak since the last tick on the
    // meter's dB scale; it rises at once and falls by a fixed factor.
    const float target = meter::publishedLevel(engine_->takeOutputPeak());
    const float fallen = outputLevel_ * kMeterFall;
    setOutputLevel(target > 0.0f ? std::max(target, fallen) : (fallen < kMeterRestLevel ? 0.0f : fallen));
}

// ---------------------------------------------------------------- phones

void AppState::tellPhonesBeat(qint64 bar, qint64 beat, double seconds) {
    companions_->broadcastPosition({saturatingCast<int>(static_cast<double>(bar)),
                                    saturatingCast<int>(static_cast<double>(beat)), seconds, progressAt(seconds), true,
                                    false});
}

CompanionBridge::Position AppState::positionForPhones() const {
    const TransportPhase phase = engine_->phase();
    const bool running = phase == TransportPhase::playing || phase == TransportPhase::paused;
    return {currentBar(), currentBeat(), playbackTime(), playbackProgress(), running, isPaused()};
}

void AppState::tellPhonesTransport(TransportPhase phase) {
    if (phase == toldPhase_) return;
    const TransportPhase before = std::exchange(toldPhase_, phase);
    switch (phase) {
    case TransportPhase::countingIn:
        // A count-in tells its own beats.
        return;
    case TransportPhase::playing:
        // A start is said by the song's first beat; a resume at once.
        if (before != TransportPhase::paused) return;
        break;
    case TransportPhase::paused: break;
    case TransportPhase::stopped: {
        // Whatever was running (a count-in too), that nothing plays and
        // where the next start begins; no beat is played there.
        const double cue = engine_->position().seconds;
        companions_->broadcastProgress({currentBar(), currentBeat(), cue, progressAt(cue), false, false});
        return;
    }
    }
    const double t = engine_->playbackTime();
    companions_->broadcastProgress({currentBar(), currentBeat(), t, progressAt(t), true, phase == TransportPhase::paused});
}

// ---------------------------------------------------------------- click tempo and beat offset

void AppState::toggleClick() { engine_->setClickEnabled(!engine_->isClickEnabled()); }

void AppState::nudgeBeatOffset(double delta) {
    if (!std::isfinite(delta)) return;
    engine_->setClickBeatOffsetNow(activeBeatOffset() + delta);
    log(kTag, "🎯 Beat offset: " + fmt::signedFixed(activeBeatOffset() * 1000.0, 1) + "ms");
}

void AppState::setBeatOffset(double seconds) { engine_->setClickBeatOffsetNow(seconds); }

void AppState::nudgeClickBpm(double delta) {
    if (!std::isfinite(delta)) return;
    const double itemTempo = currentTempo();
    const double base = activeClickBpm().value_or(isPositiveFinite(itemTempo) ? itemTempo : kDefaultTempo);
    const double next = std::max(kMinClickBpm, std::min(kMaxClickBpm, base + delta));
    engine_->setClickTempoOverride(next);
    log(kTag, "🎵 Click BPM: " + fmt::fixed(next, 1) + " (song: " + fmt::fixed(itemTempo, 1) + ", Δ" +
                  fmt::signedFixed(next - itemTempo, 1) + ")");
}

void AppState::resetClickBpm() {
    engine_->resetClickTempo();
    log(kTag, "🎵 Click BPM reset to song default");
}

void AppState::loadBeatSync(const Song& song) {
    const auto& loaded = engine_->songManager().currentSong();
    if (loaded && loaded->id == song.id) engine_->loadBeatSync();
}

} // namespace vellor
