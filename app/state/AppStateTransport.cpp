// AppState: the transport as the screens see it (play with count-in, pause,
// resume, seek, stop), the 50 ms position loop, and the click's tempo and
// beat offset.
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

QString stemChannel(const std::string& name) { return QString::fromStdString(name) + QStringLiteral("_stem"); }
} // namespace

double AppState::currentTempo() const {
    if (isDummyMode()) return activeDummyEntry_->effectiveBpm();
    return selectedSong_ ? selectedSong_->bpm : kDefaultTempo;
}

std::int64_t AppState::currentBeatsPerBar() const {
    if (isDummyMode()) return activeDummyEntry_->timeSignature.value_or(TimeSignature::common).beats;
    return selectedSong_ ? selectedSong_->timeSignature.beats : TimeSignature::common.beats;
}

// ---------------------------------------------------------------- count-in

void AppState::prepareCountIn(bool clickOnly) {
    auto& click = engine_->clickTrack();
    countIn_ = CountIn{};
    countIn_.clickOnly = clickOnly;
    countIn_.rememberedVolume = click.volume();
    if (!countInAudioEnabled_ && countInBars_ > 0) {
        click.setVolume(0.0f);
        countIn_.silenced = true;
    }
    countIn_.active = countInBars_ > 0;
    countInInterrupted_ = false;
    // The count-in's bars are the click's: its beats per bar at this moment.
    const int beatsPerBar = click.beatsPerBar();
    click.onCountInBeat = [this, beatsPerBar](int beat, int) {
        const auto step = transport::countInStep(beat, beatsPerBar);
        setShowCountIn(true);
        setCountInDisplay(step.text);
        setCountInBeatDisplay(saturatingCast<int>(static_cast<double>(step.beat)));
    };
}

void AppState::onCountInComplete(std::int64_t downbeatFrame) {
    if (countIn_.active && countIn_.clickOnly) {
        // A click-only entry: the click counts its beats from the downbeat.
        auto& click = engine_->clickTrack();
        click.setTimeSource(ClickTimeSource::frameClockSince(downbeatFrame));
        if (click.isEnabled()) click.startClickAt(downbeatFrame);
    } else if (engineCountInComplete_) {
        engineCountInComplete_(downbeatFrame);
    }
    if (countIn_.active) finishCountIn(true, downbeatFrame);
}

void AppState::finishCountIn(bool showGo, std::optional<std::int64_t> downbeatFrame) {
    const CountIn done = countIn_;
    countIn_.active = false;
    if (done.silenced) {
        engine_->clickTrack().setVolume(done.rememberedVolume);
        countIn_.silenced = false;
    }
    if (done.clickOnly) {
        // Bars count from the downbeat, as the click does; it is still a
        // moment ahead when the count-in reports its end.
        double ahead = 0.0;
        if (downbeatFrame) {
            const auto& graph = engine_->audioEngine().graph();
            ahead = std::max(0.0, static_cast<double>(*downbeatFrame - graph.renderedFrames()) / graph.sampleRate());
        }
        setPlaybackTime(0.0);
        lastPlaybackCheckTime_ = nowSeconds() + ahead;
    }
    if (done.seekAfter && selectedSong_) {
        const double duration = selectedSong_->duration;
        seekToTime(*done.seekAfter, isPositiveFinite(duration) ? *done.seekAfter / duration : 0.0, downbeatFrame);
    }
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
    if (countIn_.silenced) engine_->clickTrack().setVolume(countIn_.rememberedVolume);
    countIn_ = CountIn{};
    if (goTask_) scheduler_.cancel(*goTask_);
    goTask_.reset();
    setShowCountIn(false);
    setCountInDisplay(QString());
}

// ---------------------------------------------------------------- transport

void AppState::play() {
    // A count-in still under way gives its click volume back first.
    cancelCountIn();
    if (resumeSeekTask_) scheduler_.cancel(*resumeSeekTask_);
    resumeSeekTask_.reset();
    pausedSeek_.reset();
    auto& click = engine_->clickTrack();
    click.setCountInBars(countInBars_);

    if (isDummyMode()) {
        prepareCountIn(true);
        setIsPlaying(true);
        setIsPaused(false);
        lastKnownPlaybackTime_ = 0.0;
        lastPlaybackCheckTime_ = countIn_.active ? std::nullopt : std::optional<double>(nowSeconds());
        setPlaybackTime(0.0);
        startClickOnly();
        startPlaybackTimer();
        return;
    }

    click.setTimeSource(ClickTimeSource::transport());
    prepareCountIn(false);
    if (countIn_.active && activeTrimSettings_) countIn_.seekAfter = activeTrimSettings_->startTime;
    setIsPlaying(true);
    setIsPaused(false);
    lastKnownPlaybackTime_ = 0.0;
    lastPlaybackCheckTime_ = nowSeconds();
    engine_->audioEngine().takeMainMixPeak(); // the meter starts from this run
    engine_->play();
    if (countIn_.active && !click.isCountingIn()) finishCountIn(false); // no count-in ran after all
    startPlaybackTimer();
    if (activeTrimSettings_ && countInBars_ < 1 && selectedSong_) {
        const double start = activeTrimSettings_->startTime;
        const double duration = selectedSong_->duration;
        seekToTime(start, isPositiveFinite(duration) ? start / duration : 0.0);
    }
}

// Starts a click-only entry's count-in, or its click at once. The engine's
// transport is not involved: the click runs on its own frame clock whether or
// not a song was ever loaded.
void AppState::startClickOnly() {
    auto& click = engine_->clickTrack();
    if (countIn_.active) {
        click.startCountIn();
        if (countIn_.active && !click.isCountingIn()) finishCountIn(false);
        return;
    }
    const std::int64_t at = engine_->audioEngine().startTimeNow().frame;
    click.setTimeSource(ClickTimeSource::frameClockSince(at));
    if (click.isEnabled()) click.startClickAt(at);
}

void AppState::pause() {
    engine_->pause();
    engine_->clickTrack().stopClick();
    if (countIn_.active) {
        // The count-in is dropped; resume runs a fresh one.
        cancelCountIn();
        countInInterrupted_ = true;
    }
    setIsPaused(true);
    // The loop idles while paused: without this the meter would hold the
    // last level over the silence.
    setOutputLevel(0.0f);
}

void AppState::resume() {
    auto& click = engine_->clickTrack();
    if (isDummyMode()) {
        click.setCountInBars(countInBars_);
        const bool freshCountIn = countInInterrupted_;
        if (freshCountIn) prepareCountIn(true);
        setIsPlaying(true);
        setIsPaused(false);
        lastKnownPlaybackTime_ = 0.0;
        lastPlaybackCheckTime_ = countIn_.active ? std::nullopt : std::optional<double>(nowSeconds());
        setPlaybackTime(0.0);
        if (freshCountIn) startClickOnly();
        else if (click.isEnabled()) click.startClick();
        startPlaybackTimer();
        return;
    }
    if (!selectedSong_) return;

    if (countInInterrupted_) {
        // Paused during the count-in: the stems never started. Count in again.
        click.setCountInBars(countInBars_);
        prepareCountIn(false);
        const double duration = selectedSong_->duration;
        if (pausedSeek_) countIn_.seekAfter = *pausedSeek_ * (isPositiveFinite(duration) ? duration : 0.0);
        else if (activeTrimSettings_) countIn_.seekAfter = activeTrimSettings_->startTime;
        pausedSeek_.reset();
        setIsPlaying(true);
        setIsPaused(false);
        engine_->play();
        if (countIn_.active && !click.isCountingIn()) finishCountIn(false);
        startPlaybackTimer();
        return;
    }

    // The engine resumes where the stems stood; a seek made while paused
    // moves them there just after.
    const std::optional<double> seek = pausedSeek_;
    pausedSeek_.reset();
    engine_->play();
    setIsPlaying(true);
    setIsPaused(false);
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
    startPlaybackTimer();
}

void AppState::togglePlayback() {
    if (isPlaying_ && !isPaused_) pause();
    else if (isPaused_) resume();
    else if (selectedSong_ || isDummyMode()) play();
}

void AppState::seekTo(double fraction) {
    if (!selectedSong_) return;
    const double time = selectedSong_->duration * fraction;
    if (!std::isfinite(time)) return;
    seekToTime(time, fraction);
}

void AppState::seekToTime(double seconds, double fraction, std::optional<std::int64_t> frame) {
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
    // Every stem restarts on one frame at the new position.
    auto& audio = engine_->audioEngine();
    std::vector<std::shared_ptr<StemPlayer>> players;
    for (const auto& [name, config] : song.instruments)
        if (auto p = audio.stemPlayer(stemChannel(name))) players.push_back(std::move(p));
    for (const auto& p : players) p->stop();
    for (const auto& p : players) {
        if (frame) p->play(seconds, audio::AudioTime{*frame});
        else p->play(seconds);
    }
    lastKnownPlaybackTime_ = 0.0;
}

void AppState::stop() {
    engine_->stopPlayback();
    engine_->clickTrack().stopClick();
    cancelCountIn();
    countInInterrupted_ = false;
    if (resumeSeekTask_) scheduler_.cancel(*resumeSeekTask_);
    resumeSeekTask_.reset();
    pausedSeek_.reset();
    setIsPlaying(false);
    setIsPaused(false);
    stopPlaybackTimer();
    setCurrentBar(0);
    setCurrentBeat(0);
    setPlaybackTime(activeTrimSettings_ ? activeTrimSettings_->startTime : 0.0);
    setPlaybackProgress(0.0);
    lastBeatCount_ = 0;
    lastKnownPlaybackTime_ = 0.0;
    lastPlaybackCheckTime_.reset();
    setBeatPulse(false);
    setOutputLevel(0.0f);
}

// ---------------------------------------------------------------- position loop

void AppState::startPlaybackTimer() {
    stopPlaybackTimer();
    updatePlaybackPosition();
    playbackTask_ = scheduler_.every(kLoopInterval, [this] { updatePlaybackPosition(); }, this);
}

void AppState::stopPlaybackTimer() {
    if (playbackTask_) scheduler_.cancel(*playbackTask_);
    playbackTask_.reset();
}

void AppState::updatePlaybackPosition() {
    if (!isPlaying_ || isPaused_ || isScrubbing_) return;
    if (isDummyMode()) updateClickOnlyPosition();
    else updateSongPosition();
}

void AppState::updateClickOnlyPosition() {
    const double now = nowSeconds();
    if (lastPlaybackCheckTime_ && now >= *lastPlaybackCheckTime_) {
        setPlaybackTime(playbackTime_ + (now - *lastPlaybackCheckTime_));
        lastPlaybackCheckTime_ = now;
    }
    const auto at = transport::barBeatAt(playbackTime_, currentTempo(), currentBeatsPerBar());
    setCurrentBar(at.bar);
    setCurrentBeat(at.beat);
    broadcastToCompanions();
}

std::optional<double> AppState::stemPosition(std::int64_t frame) const {
    if (!selectedSong_) return std::nullopt;
    const auto& muted = engine_->userMuted();
    auto& audio = engine_->audioEngine();
    // Unmuted stems first, in name order; a muted one only when none tells.
    for (const bool unmutedOnly : {true, false}) {
        for (const auto& [name, config] : selectedSong_->instruments) {
            if (unmutedOnly && muted.count(name)) continue;
            if (const auto player = audio.stemPlayer(stemChannel(name)))
                if (const auto t = player->positionWithin(frame)) return t;
        }
    }
    return std::nullopt;
}

void AppState::updateSongPosition() {
    if (!selectedSong_) return;
    const Song& song = *selectedSong_;
    const double now = nowSeconds();

    double t = 0.0;
    if (const auto fromStems = stemPosition(engine_->audioEngine().graph().renderedFrames())) t = *fromStems;
    else if (lastKnownPlaybackTime_ > 0 && lastPlaybackCheckTime_)
        t = (now - *lastPlaybackCheckTime_) + lastKnownPlaybackTime_;
    const bool known = t > 0;
    if (known) {
        lastKnownPlaybackTime_ = t;
        lastPlaybackCheckTime_ = now;
    }

    setPlaybackTime(t);
    if (isPositiveFinite(song.duration)) setPlaybackProgress(std::min(1.0, t / song.duration));

    const auto at = transport::barBeatAt(t, song.bpm, song.timeSignature.beats);
    setCurrentBar(at.bar);
    setCurrentBeat(at.beat);
    if (at.total != lastBeatCount_) {
        lastBeatCount_ = at.total;
        setBeatPulse(!beatPulse_);
        broadcastToCompanions();
    }

    // The master meter: the main mix's peak since the last tick on the
    // meter's dB scale; it rises at once and falls by a fixed factor.
    const float target = meter::publishedLevel(engine_->audioEngine().takeMainMixPeak());
    const float fallen = outputLevel_ * kMeterFall;
    setOutputLevel(target > 0.0f ? std::max(target, fallen) : (fallen < kMeterRestLevel ? 0.0f : fallen));

    if (activeTrimSettings_ && t >= activeTrimSettings_->endTime) stop();
    else if (known && isPositiveFinite(song.duration) && t >= song.duration - kEndMargin) stop();
}

// ---------------------------------------------------------------- click tempo and beat offset

void AppState::restartClick() {
    auto& click = engine_->clickTrack();
    if (click.isEnabled() && isPlaying_ && !isPaused_) click.startClick();
}

void AppState::toggleClick() {
    auto& click = engine_->clickTrack();
    click.setEnabled(!click.isEnabled());
    setClickEnabledMirror(click.isEnabled());
    if (click.isEnabled()) restartClick();
}

void AppState::nudgeBeatOffset(double delta) {
    if (!std::isfinite(delta)) return;
    setActiveBeatOffset(activeBeatOffset_ + delta);
    engine_->clickTrack().setBeatOffset(activeBeatOffset_);
    restartClick();
    if (selectedSong_) saveBeatSync(*selectedSong_);
    log(kTag, "🎯 Beat offset: " + fmt::signedFixed(activeBeatOffset_ * 1000.0, 1) + "ms");
}

void AppState::setBeatOffset(double seconds) {
    if (!std::isfinite(seconds)) return;
    setActiveBeatOffset(seconds);
    engine_->clickTrack().setBeatOffset(seconds);
    restartClick();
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
    setActiveClickBpm(std::nullopt);
    applyClickBpm(currentTempo());
    if (selectedSong_) saveBeatSync(*selectedSong_);
    log(kTag, "🎵 Click BPM reset to song default");
}

void AppState::applyClickBpm(double bpm) {
    engine_->clickTrack().configure(bpm, saturatingCast<int>(static_cast<double>(currentBeatsPerBar())),
                                    activeBeatOffset_);
    restartClick();
}

void AppState::saveBeatSync() {
    if (selectedSong_) saveBeatSync(*selectedSong_);
}

void AppState::saveBeatSync(const Song& song) {
    const auto folder = songFolder(song);
    if (!folder || !QDir(*folder).exists()) return;
    (void)songfiles::BeatSync{activeBeatOffset_, activeClickBpm_}.save(*folder);
}

void AppState::loadBeatSync(const Song& song) {
    const auto folder = songFolder(song);
    const auto sync = folder ? songfiles::BeatSync::load(*folder) : std::nullopt;
    setActiveBeatOffset(sync ? sync->beatOffset : 0.0);
    setActiveClickBpm(sync ? sync->clickBpm : std::nullopt);
    auto& click = engine_->clickTrack();
    click.setBeatOffset(activeBeatOffset_);
    if (activeClickBpm_)
        click.configure(*activeClickBpm_, saturatingCast<int>(static_cast<double>(song.timeSignature.beats)),
                        activeBeatOffset_);
}

} // namespace vellor
