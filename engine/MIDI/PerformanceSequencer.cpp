#include "engine/MIDI/PerformanceSequencer.h"

#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace vellor {

namespace {
constexpr double kLongestNoteSeconds = 24.0 * 3600.0;

void sortByStart(std::vector<NoteEvent>& notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.startBeat < b.startBeat; });
}
} // namespace

PerformanceSequencer::PerformanceSequencer(std::shared_ptr<Humanizer> humanizer, FrameClockSource& clock,
                                           Scheduler& scheduler)
    : humanizer_(std::move(humanizer)), clock_(clock), scheduler_(scheduler) {}

PerformanceSequencer::~PerformanceSequencer() {
    if (timer_) scheduler_.cancel(*timer_);
}

bool PerformanceSequencer::loadEvents(std::vector<NoteEvent> events, double bpm) {
    if (!isPositiveFinite(bpm)) {
        events_.clear();
        humanizedEvents_.clear();
        return false;
    }
    events_ = std::move(events);
    bpm_ = bpm;
    rehumanize();
    return true;
}

void PerformanceSequencer::rehumanize() {
    humanizedEvents_ = humanizer_->humanize(events_, bpm_);
    sortByStart(humanizedEvents_);
    if (isPlaying_ && startFrame_) {
        // Notes of the old copy not yet sounding give way to the new copy.
        const std::int64_t now = clock_.currentFrame();
        if (sink_) sink_->cancelAfter(now);
        currentIndex_ = std::min(currentIndex_, humanizedEvents_.size());
        dispatchIndex_ = currentIndex_;
        dispatch(now);
    }
}

bool PerformanceSequencer::setBpm(double bpm) {
    if (!isPositiveFinite(bpm)) return false;
    bpm_ = bpm;
    return true;
}

double PerformanceSequencer::framesPerBeat() const { return clock_.sampleRate() * 60.0 / bpm_; }

std::int64_t PerformanceSequencer::frameAt(double beat) const {
    return saturatingRound<std::int64_t>(static_cast<double>(*startFrame_) + beat * framesPerBeat());
}

std::size_t PerformanceSequencer::firstIndexAtOrAfter(double beat) const {
    const auto it = std::partition_point(humanizedEvents_.begin(), humanizedEvents_.end(),
                                         [beat](const NoteEvent& e) { return e.startBeat < beat; });
    return static_cast<std::size_t>(it - humanizedEvents_.begin());
}

void PerformanceSequencer::play() { playAt(clock_.currentFrame()); }

void PerformanceSequencer::playAt(std::int64_t frame, double fromBeat) {
    if (humanizedEvents_.empty() || !isPositiveFinite(clock_.sampleRate()) || !std::isfinite(fromBeat)) return;
    if (isPlaying_) halt(); // one run at a time: withdraw what the earlier run queued
    currentIndex_ = fromBeat > 0 ? firstIndexAtOrAfter(fromBeat) : 0;
    dispatchIndex_ = currentIndex_;
    startFrame_ = saturatingRound<std::int64_t>(static_cast<double>(frame) - fromBeat * framesPerBeat());
    isPlaying_ = true;
    timer_ = scheduler_.every(kTickInterval, [this] { tick(); }, &lifetime_);
    dispatch(clock_.currentFrame());
}

void PerformanceSequencer::halt() {
    isPlaying_ = false;
    if (timer_) scheduler_.cancel(*timer_);
    timer_.reset();
    if (sink_) sink_->cancelAfter(clock_.currentFrame());
}

void PerformanceSequencer::pause() { halt(); }

void PerformanceSequencer::stop() {
    halt();
    startFrame_.reset();
}

void PerformanceSequencer::seekToBar(std::int64_t bar) {
    seekToBeat(static_cast<double>(bar) * static_cast<double>(beatsPerBar_));
}

void PerformanceSequencer::seekToBeat(double beat) {
    if (!std::isfinite(beat)) return;
    currentIndex_ = firstIndexAtOrAfter(beat);
    dispatchIndex_ = currentIndex_;
    if (isPlaying_ && startFrame_) {
        const std::int64_t now = clock_.currentFrame();
        if (sink_) sink_->cancelAfter(now);
        startFrame_ = saturatingRound<std::int64_t>(static_cast<double>(now) - beat * framesPerBeat());
        dispatch(now);
    }
}

void PerformanceSequencer::dispatch(std::int64_t now) {
    const double horizon = static_cast<double>(now) + kLookaheadSeconds * clock_.sampleRate();
    while (dispatchIndex_ < humanizedEvents_.size()) {
        const NoteEvent& e = humanizedEvents_[dispatchIndex_];
        const std::int64_t start = frameAt(e.startBeat);
        if (static_cast<double>(start) > horizon) break;
        ++dispatchIndex_;
        if (!sink_) continue;
        const std::int64_t end = std::max(frameAt(e.startBeat + e.duration), start + 1);
        sink_->play(e, e.velocity, start, end);
    }
}

void PerformanceSequencer::tick() {
    if (!isPlaying_ || !startFrame_) return;
    const std::int64_t now = clock_.currentFrame();
    dispatch(now);

    while (currentIndex_ < humanizedEvents_.size() && frameAt(humanizedEvents_[currentIndex_].startBeat) <= now) {
        const NoteEvent event = humanizedEvents_[currentIndex_++];
        if (onNotePlay_) onNotePlay_(event);
        if (onNoteStop_) {
            // Bounded, so an absurd length from a damaged file stays a valid delay.
            const double seconds = std::clamp(event.duration * 60.0 / bpm_, 0.0, kLongestNoteSeconds);
            scheduler_.after(
                Scheduler::seconds(seconds),
                [this, event] {
                    if (onNoteStop_) onNoteStop_(event);
                },
                &lifetime_);
        }
        if (!isPlaying_ || !startFrame_) return; // a callback stopped the part
    }

    const double position =
        std::max(0.0, (static_cast<double>(now) - static_cast<double>(*startFrame_)) / framesPerBeat());
    const auto bar = saturatingCast<std::int64_t>(position / beatsPerBar_);
    const auto beat = saturatingCast<std::int64_t>(position - static_cast<double>(bar) * beatsPerBar_);
    if (onBeat_) onBeat_(bar, std::min<std::int64_t>(beat, beatsPerBar_ - 1));

    if (currentIndex_ >= humanizedEvents_.size()) stop();
}

} // namespace vellor
