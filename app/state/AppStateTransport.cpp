// AppState: the transport as the screens see it. The engine owns the
// transport; whoever drives it (a screen, a key, a remote controller), the
// published values follow its signals: its phase at once, its position on
// each of its position ticks. What stays here are the screens' policies:
// the count-in display with its "GO!", the trim start and end, the seek made
// while paused and applied just after the resume, the stop just before the
// song's end, the beat pulse, the master meter and the companions' beat.
// Also the click's tempo and beat offset.
#include "app/state/AppState.h"

#include "app/state/TransportMath.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/MeterScale.h"
#include "platform/core/Numeric.h"

#include <QDir>

#include <algorithm>
#include <cmath>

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
    connect(e, &VellorEngine::countInBeat, this, [this](int beat, int) {
        if (!countIn_.active) return;
        const auto step = transport::countInStep(beat, countIn_.beatsPerBar);
        setShowCountIn(true);
        setCountInDisplay(step.text);
        setCountInBeatDisplay(saturatingCast<int>(static_cast<double>(step.beat)));
    });
    connect(e, &VellorEngine::countInCompleted, this, [this] {
        if (countIn_.active) finishCountIn(true);
    });
    connect(e, &VellorEngine::songChanged, this, &AppState::followEngineSong);
    // The phones hear of each beat as the output plays it.
    connect(e, &VellorEngine::beatPlayed, this, &AppState::tellPhonesBeat);
    connect(e, &VellorEngine::countInBeatPlayed, this, [this](int beat, int total, int perBar) {
        companions_->broadcastCountIn(beat, total, perBar);
    });
    connect(e, &VellorEngine::clickEnabledChanged, this, &AppState::clickEnabledChanged);
    connect(e, &VellorEngine::countInBarsChanged, this, &AppState::countInBarsChanged);
    e->setCountInAudible(countInAudioEnabled_);
}

void AppState::projectState() {
    const TransportPhase phase = engine_->phase();
    if (phase == TransportPhase::countingIn && !countIn_.active) {
        // A count-in under way, whoever started it: the display shows it.
        cancelCountIn();
        countIn_.active = true;
        countIn_.beatsPerBar = engine_->clickBeatsPerBar();
        countInInterrupted_ = false;
    }
    setIsPlaying(phase != TransportPhase::stopped);
    setIsPaused(phase == TransportPhase::paused);
    tellPhonesTransport(phase);
    switch (phase) {
    case TransportPhase::stopped:
        cancelCountIn();
        countInInterrupted_ = false;
        if (resumeSeekTask_) scheduler_.cancel(*resumeSeekTask_);
        resumeSeekTask_.reset();
        pausedSeek_.reset();
        setCurrentBar(0);
        setCurrentBeat(0);
        setPlaybackTime(activeTrimSettings_ && !isDummyMode() ? activeTrimSettings_->startTime : 0.0);
        setPlaybackProgress(0.0);
        lastBeatCount_ = 0;
        setBeatPulse(false);
        setOutputLevel(0.0f);
        break;
    case TransportPhase::paused:
        if (countIn_.active) {
            // The count-in is dropped; resume runs a fresh one.
            cancelCountIn();
            countInInterrupted_ = true;
        }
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
    entryClickBpm_.reset(); // a setlist entry's tempo is not this song's
    flushPendingEffects(true);
    setSelectedSong(song);
    setActiveDummyEntry(std::nullopt);
    setSelectedEffectsChannel(std::nullopt);
    log(kTag, QStringLiteral("✅ Following the engine's song: ") + oneLine(QString::fromStdString(song.title)));
    adoptLoadedSong(song);
}

// ---------------------------------------------------------------- count-in display

void AppState::finishCountIn(bool showGo) {
    countIn_.active = false;
    if (goTask_) scheduler_.cancel(*goTask_);
    goTask_.reset();
    if (!showGo || !showCountIn_) {
        setShowCountIn(false);
        setCountInDisplay(QString());
        return;
    }
    setCountInDisplay(QStringLiteral("GO!"));
    goTask_ = scheduler_.after(
        kGoDisplay,
        [this] {
            goTask_.reset();
            setShowCountIn(false);
            setCountInDisplay(QString());
        },
        this);
}

void AppState::cancelCountIn() {
    countIn_ = CountIn{};
    if (goTask_) scheduler_.cancel(*goTask_);
    goTask_.reset();
    setShowCountIn(false);
    setCountInDisplay(QString());
}

// ---------------------------------------------------------------- transport requests

void AppState::play() {
    // Between two entries of the live setlist: the next one, now.
    if (isInGap_) {
        advanceFromGap();
        return;
    }
    // Nothing loaded (a missing song, a failed load): nothing to play, not
    // the song that stayed in the engine behind it.
    if (!selectedSong_ && !isDummyMode()) return;
    cancelCountIn();
    if (resumeSeekTask_) scheduler_.cancel(*resumeSeekTask_);
    resumeSeekTask_.reset();
    pausedSeek_.reset();
    engine_->setCountInAudible(countInAudioEnabled_);
    if (!isDummyMode()) {
        // A start from the top, or from the trim start.
        if (engine_->phase() == TransportPhase::stopped || engine_->phase() == TransportPhase::countingIn)
            engine_->locate(activeTrimSettings_ && selectedSong_ ? activeTrimSettings_->startTime : 0.0);
        (void)engine_->takeOutputPeak(); // the meter starts from this run
    }
    engine_->play();
    projectState();
}

void AppState::pause() {
    engine_->pause();
    projectState();
}

void AppState::resume() {
    if (!isDummyMode() && !selectedSong_) return;
    engine_->setCountInAudible(countInAudioEnabled_);
    if (countInInterrupted_) {
        // Paused during the count-in: nothing started. Count in again, to
        // where the user sought meanwhile.
        if (pausedSeek_ && selectedSong_) {
            const double duration = selectedSong_->duration;
            engine_->locate(*pausedSeek_ * (isPositiveFinite(duration) ? duration : 0.0));
        }
        pausedSeek_.reset();
        engine_->play();
        projectState();
        return;
    }
    // The engine resumes where the stems stood; a seek made while paused
    // moves them there just after.
    const std::optional<double> seek = pausedSeek_;
    pausedSeek_.reset();
    engine_->play();
    projectState();
    if (seek) {
        if (resumeSeekTask_) scheduler_.cancel(*resumeSeekTask_);
        resumeSeekTask_ = scheduler_.after(
            kResumeSeekDelay,
            [this, fraction = *seek] {
                resumeSeekTask_.reset();
                seekTo(fraction);
            },
            this);
    }
}

void AppState::togglePlayback() {
    if (isPlaying_ && !isPaused_) pause();
    else if (isPaused_) resume();
    else if (selectedSong_ || isDummyMode()) play();
}

void AppState::seekTo(double fraction) {
    if (!selectedSong_ || isDummyMode()) return;
    const double time = selectedSong_->duration * fraction;
    if (!std::isfinite(time)) return;
    seekToTime(time, fraction);
}

void AppState::seekToTime(double seconds, double fraction) {
    if (!selectedSong_) return;
    const Song& song = *selectedSong_;
    setPlaybackTime(seconds);
    setPlaybackProgress(fraction);
    const auto at = transport::barBeatAt(seconds, song.bpm, song.timeSignature.beats);
    setCurrentBar(at.bar);
    setCurrentBeat(at.beat);
    if (!isPlaying_) return;
    if (isPaused_) {
        pausedSeek_ = fraction;
        return;
    }
    // Stems and MIDI parts go on from there together.
    engine_->locate(seconds);
}

void AppState::stop() {
    engine_->stopPlayback();
    projectState();
}

// ---------------------------------------------------------------- position loop

void AppState::updatePlaybackPosition() {
    if (!isPlaying_ || isPaused_ || isScrubbing_) return;
    const TransportPosition& at = engine_->position();
    const double t = at.seconds;
    setPlaybackTime(t);
    setCurrentBar(at.bar);
    setCurrentBeat(at.beat);
    if (isDummyMode() || !selectedSong_) return;
    const Song& song = *selectedSong_;
    if (isPositiveFinite(song.duration)) setPlaybackProgress(std::min(1.0, t / song.duration));
    const std::int64_t total = at.bar * transport::safeBeatsPerBar(song.timeSignature.beats) + at.beat;
    if (total != lastBeatCount_) {
        lastBeatCount_ = total;
        setBeatPulse(!beatPulse_);
    }

    // The master meter: the main mix's peak since the last tick on the
    // meter's dB scale; it rises at once and falls by a fixed factor.
    const float target = meter::publishedLevel(engine_->takeOutputPeak());
    const float fallen = outputLevel_ * kMeterFall;
    setOutputLevel(target > 0.0f ? std::max(target, fallen) : (fallen < kMeterRestLevel ? 0.0f : fallen));

    if (engine_->phase() != TransportPhase::playing) return;
    if ((activeTrimSettings_ && t >= activeTrimSettings_->endTime) ||
        (t > 0 && isPositiveFinite(song.duration) && t >= song.duration - kEndMargin)) {
        stop();
        emit playbackEnded();
    }
}

// ---------------------------------------------------------------- phones

void AppState::tellPhonesBeat(qint64 bar, qint64 beat, double seconds) {
    double progress = 0.0;
    if (!isDummyMode() && selectedSong_ && isPositiveFinite(selectedSong_->duration))
        progress = std::clamp(seconds / selectedSong_->duration, 0.0, 1.0);
    companions_->broadcastPosition({saturatingCast<int>(static_cast<double>(bar)),
                                    saturatingCast<int>(static_cast<double>(beat)), seconds, progress, true, false});
}

void AppState::tellPhonesTransport(TransportPhase phase) {
    // A count-in tells its own beats; the song's first beat says it plays.
    if (phase == TransportPhase::countingIn || phase == toldPhase_) return;
    const bool resumed = phase == TransportPhase::playing && toldPhase_ == TransportPhase::paused;
    toldPhase_ = phase;
    if (phase == TransportPhase::playing && !resumed) return;
    const double t = engine_->playbackTime();
    double progress = 0.0;
    if (phase != TransportPhase::stopped && !isDummyMode() && selectedSong_ && isPositiveFinite(selectedSong_->duration))
        progress = std::clamp(t / selectedSong_->duration, 0.0, 1.0);
    companions_->broadcastProgress({currentBar_, currentBeat_, phase == TransportPhase::stopped ? 0.0 : t, progress,
                                    phase != TransportPhase::stopped, phase == TransportPhase::paused});
}

// ---------------------------------------------------------------- click tempo and beat offset

void AppState::toggleClick() { engine_->setClickEnabled(!engine_->isClickEnabled()); }

void AppState::nudgeBeatOffset(double delta) {
    if (!std::isfinite(delta)) return;
    setActiveBeatOffset(activeBeatOffset_ + delta);
    engine_->setClickBeatOffset(activeBeatOffset_);
    if (selectedSong_) saveBeatSync(*selectedSong_);
    log(kTag, "🎯 Beat offset: " + fmt::signedFixed(activeBeatOffset_ * 1000.0, 1) + "ms");
}

void AppState::setBeatOffset(double seconds) {
    if (!std::isfinite(seconds)) return;
    setActiveBeatOffset(seconds);
    engine_->setClickBeatOffset(seconds);
    if (selectedSong_) saveBeatSync(*selectedSong_);
}

void AppState::nudgeClickBpm(double delta) {
    if (!std::isfinite(delta)) return;
    const double itemTempo = currentTempo();
    const double base = activeClickBpm_.value_or(isPositiveFinite(itemTempo) ? itemTempo : kDefaultTempo);
    const double next = std::max(kMinClickBpm, std::min(kMaxClickBpm, base + delta));
    setActiveClickBpm(next);
    applyClickBpm(next);
    if (selectedSong_) saveBeatSync(*selectedSong_);
    log(kTag, "🎵 Click BPM: " + fmt::fixed(next, 1) + " (song: " + fmt::fixed(itemTempo, 1) + ", Δ" +
                  fmt::signedFixed(next - itemTempo, 1) + ")");
}

void AppState::resetClickBpm() {
    setActiveClickBpm(entryClickBpm_);
    applyClickBpm(entryClickBpm_.value_or(currentTempo()));
    if (selectedSong_) saveBeatSync(*selectedSong_);
    log(kTag, "🎵 Click BPM reset to song default");
}

void AppState::applyClickBpm(double bpm) {
    engine_->configureClick(bpm, saturatingCast<int>(static_cast<double>(currentBeatsPerBar())), activeBeatOffset_);
}

void AppState::saveBeatSync() {
    if (selectedSong_) saveBeatSync(*selectedSong_);
}

void AppState::saveBeatSync(const Song& song) {
    const auto folder = songFolder(song);
    if (!folder || !QDir(*folder).exists()) return;
    // An entry's tempo is not the song's: the file keeps the song's own.
    if (!entryClickBpm_) savedClickBpm_ = activeClickBpm_;
    (void)songfiles::BeatSync{activeBeatOffset_, entryClickBpm_ ? savedClickBpm_ : activeClickBpm_}.save(*folder);
}

void AppState::loadBeatSync(const Song& song) {
    const auto folder = songFolder(song);
    const auto sync = folder ? songfiles::BeatSync::load(*folder) : std::nullopt;
    setActiveBeatOffset(sync ? sync->beatOffset : 0.0);
    savedClickBpm_ = sync ? sync->clickBpm : std::nullopt;
    if (!entryClickBpm_) setActiveClickBpm(savedClickBpm_);
    engine_->setClickBeatOffset(activeBeatOffset_);
    if (activeClickBpm_)
        engine_->configureClick(*activeClickBpm_, saturatingCast<int>(static_cast<double>(song.timeSignature.beats)),
                                activeBeatOffset_);
}

void AppState::setEntryClickBpm(std::optional<double> bpm) {
    if (bpm && !isPositiveFinite(*bpm)) bpm.reset();
    if (bpm && bpm == entryClickBpm_ && activeClickBpm_) {
        // The same entry again (back from another screen): a nudge stays.
        applyClickBpm(*activeClickBpm_);
        return;
    }
    entryClickBpm_ = bpm;
    setActiveClickBpm(bpm ? bpm : savedClickBpm_);
    applyClickBpm(activeClickBpm_.value_or(currentTempo()));
}

} // namespace vellor
