/*
 * Turns beats into output frames and gives the sink the rest of the part as one list. startFrame_
 * anchors beat 0 and nextIndex_ marks the first note to send; starting, seeking and rehumanizing a
 * playing part update one or both, then call publish, which relies on them. Halting sends an empty
 * list instead. Notes must be loaded before a start can do anything.
 */
#include "engine/MIDI/PerformanceSequencer.h"

#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace vellor {

namespace {
// The binary search and the sink both need start order, which a varied copy may not have. Equal
// starts keep their order.
void sortByStart(std::vector<NoteEvent>& notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.startBeat < b.startBeat; });
}
} // namespace

PerformanceSequencer::PerformanceSequencer(std::shared_ptr<Humanizer> humanizer, FrameClockSource& clock)
    : humanizer_(std::move(humanizer)), clock_(clock) {}

PerformanceSequencer::~PerformanceSequencer() = default;

bool PerformanceSequencer::loadEvents(std::vector<NoteEvent> events, double bpm) {
    if (!isPositiveFinite(bpm)) {
        events_.clear();
        humanizedEvents_.clear();
        return false;
    }
    events_ = std::move(events);
    // Set before rehumanize, which hands it to the humanizer and may time a playing part by it.
    bpm_ = bpm;
    rehumanize();
    return true;
}

void PerformanceSequencer::rehumanize() {
    humanizedEvents_ = humanizer_->humanize(events_, bpm_);
    sortByStart(humanizedEvents_);
    // At 48000 Hz and 120 bpm a beat is 24000 frames: with beat 0 on frame 100000 and the clock at
    // 136000, the part stands at beat 1.5.
    if (isPlaying_ && startFrame_) {
        // The new copy takes over from where the part stands: its notes from
        // the next frame on replace those of the old copy not yet sounding.
        const double beat = (static_cast<double>(clock_.currentFrame()) - static_cast<double>(*startFrame_)) / framesPerBeat();
        nextIndex_ = firstIndexAtOrAfter(beat);
        publish();
    } else {
        nextIndex_ = std::min(nextIndex_, humanizedEvents_.size());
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

// For starts 0, 1, 1, 2 and beat 1 this gives index 1, the first of the equal notes. Past the last
// start it gives the size, so publish sends nothing.
std::size_t PerformanceSequencer::firstIndexAtOrAfter(double beat) const {
    const auto it = std::partition_point(humanizedEvents_.begin(), humanizedEvents_.end(),
                                         [beat](const NoteEvent& e) { return e.startBeat < beat; });
    return static_cast<std::size_t>(it - humanizedEvents_.begin());
}

// isPlaying_ stays set after the last note ends; the clock comparison is what reports the end.
bool PerformanceSequencer::isPlaying() const { return isPlaying_ && clock_.currentFrame() < endFrame_; }

void PerformanceSequencer::play() { playAt(clock_.currentFrame()); }

void PerformanceSequencer::playAt(std::int64_t frame, double fromBeat) {
    if (humanizedEvents_.empty() || !isPositiveFinite(clock_.sampleRate()) || !std::isfinite(fromBeat)) return;
    nextIndex_ = fromBeat > 0 ? firstIndexAtOrAfter(fromBeat) : 0;
    // Places beat 0 so that fromBeat falls on frame: at 24000 frames a beat, frame 100000 and
    // fromBeat 2 give 52000. A negative fromBeat puts beat 0 after frame, with silence before it.
    startFrame_ = saturatingRound<std::int64_t>(static_cast<double>(frame) - fromBeat * framesPerBeat());
    isPlaying_ = true;
    publish();
}

void PerformanceSequencer::publish() {
    // Built here, off the audio thread; the sink hands it over whole.
    std::vector<TimedNote> notes;
    notes.reserve(humanizedEvents_.size() - std::min(nextIndex_, humanizedEvents_.size()));
    endFrame_ = *startFrame_;
    for (std::size_t i = nextIndex_; i < humanizedEvents_.size(); ++i) {
        const NoteEvent& e = humanizedEvents_[i];
        const std::int64_t start = frameAt(e.startBeat);
        // A zero or very short duration can round to the start frame, but a note must end after it
        // starts.
        const std::int64_t end = std::max(frameAt(e.startBeat + e.duration), start + 1);
        notes.push_back({e.pitch, e.velocity, e.articulation, start, end});
        // A long early note can outlast the later ones, so the last note's end is not enough.
        endFrame_ = std::max(endFrame_, end);
    }
    scheduled_ = notes;
    if (sink_) sink_->schedule(std::move(notes));
}

void PerformanceSequencer::halt() {
    const bool wasPlaying = isPlaying_;
    isPlaying_ = false;
    scheduled_.clear();
    // Sends nothing when the part was already halted.
    if (wasPlaying && sink_) sink_->schedule({});
}

void PerformanceSequencer::pause() { halt(); }

void PerformanceSequencer::stop() {
    halt();
    startFrame_.reset();
    nextIndex_ = 0;
}

void PerformanceSequencer::seekToBar(std::int64_t bar) {
    seekToBeat(static_cast<double>(bar) * static_cast<double>(beatsPerBar_));
}

void PerformanceSequencer::seekToBeat(double beat) {
    if (!std::isfinite(beat)) return;
    nextIndex_ = firstIndexAtOrAfter(beat);
    if (isPlaying_ && startFrame_) {
        // Beat 0 moves too, so that the target beat falls on the current frame; a new nextIndex_
        // alone would leave the notes on their old frames.
        startFrame_ = saturatingRound<std::int64_t>(static_cast<double>(clock_.currentFrame()) - beat * framesPerBeat());
        publish();
    }
}

} // namespace vellor
