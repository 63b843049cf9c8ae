#pragma once
// Plays one instrument's MIDI part. It holds the notes as parsed, asks its
// humanizer for a varied copy, and while playing runs a 1 ms main-thread
// tick that works on the output's frame clock:
// - it hands every note starting within the next kLookaheadSeconds to the
//   note sink with the exact frames it starts and ends on, so a late or busy
//   main thread does not move notes in time;
// - when the clock reaches a note's start it calls onNotePlay, and onNoteStop
//   once the note's length has passed (these tell; the sink is what sounds);
// - it reports the bar and beat of the position through onBeat on every tick.
//
// Bars and beats are counted from 0 with the song's beats per bar, as the
// engine counts them. Positions are beats from the top of the part; beat 0
// sounds on the start frame given to playAt (or the current frame for play).
// Main thread only.
#include "engine/Humanizer/Humanizer.h"
#include "engine/MIDI/NoteSink.h"
#include "engine/Models/NoteEvent.h"
#include "platform/core/Scheduler.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vellor {

class PerformanceSequencer {
public:
    using NoteCallback = std::function<void(const NoteEvent&)>;
    using BeatCallback = std::function<void(std::int64_t bar, std::int64_t beat)>;

    static constexpr Scheduler::Duration kTickInterval = std::chrono::milliseconds(1);
    static constexpr double kLookaheadSeconds = 0.1;

    PerformanceSequencer(std::shared_ptr<Humanizer> humanizer, FrameClockSource& clock, Scheduler& scheduler);
    ~PerformanceSequencer();
    PerformanceSequencer(const PerformanceSequencer&) = delete;
    PerformanceSequencer& operator=(const PerformanceSequencer&) = delete;

    // Keeps the notes and plays a humanized copy of them at `bpm`. A tempo
    // that is not a positive finite number cannot time notes: the part is
    // emptied (play() then does nothing) and false is returned.
    bool loadEvents(std::vector<NoteEvent> events, double bpm);
    // A fresh humanized copy of the loaded notes. A playing part continues at
    // its current place with the new copy.
    void rehumanize();

    // Starts the part at its first note, beat 0 on the current frame.
    void play();
    // Starts the part so that `fromBeat` sounds on `frame`; notes that start
    // before fromBeat are skipped (at 0 and below, every note plays). Does
    // nothing for an empty part.
    void playAt(std::int64_t frame, double fromBeat = 0);
    // Stops; the next play starts at the top again.
    void pause();
    void stop();
    // Moves to the top of bar `bar` (from 0). While playing the part goes on
    // from there at once; otherwise only the next note to play changes.
    void seekToBar(std::int64_t bar);
    void seekToBeat(double beat);

    double bpm() const { return bpm_; }
    // Refuses a tempo that is not a positive finite number. While playing, the
    // position is recomputed from the start frame with the new tempo.
    bool setBpm(double bpm);
    int beatsPerBar() const { return beatsPerBar_; }
    void setBeatsPerBar(int beats) { beatsPerBar_ = beats > 0 ? beats : 1; }
    bool isPlaying() const { return isPlaying_; }

    void setSink(NoteSink* sink) { sink_ = sink; }
    void setOnNotePlay(NoteCallback cb) { onNotePlay_ = std::move(cb); }
    void setOnNoteStop(NoteCallback cb) { onNoteStop_ = std::move(cb); }
    void setOnBeat(BeatCallback cb) { onBeat_ = std::move(cb); }

    Humanizer& humanizer() const { return *humanizer_; }
    const std::vector<NoteEvent>& events() const { return events_; }
    const std::vector<NoteEvent>& humanizedEvents() const { return humanizedEvents_; }

private:
    void tick();
    void dispatch(std::int64_t now);
    void halt();
    std::size_t firstIndexAtOrAfter(double beat) const;
    double framesPerBeat() const;
    std::int64_t frameAt(double beat) const;

    std::vector<NoteEvent> events_;
    std::vector<NoteEvent> humanizedEvents_;
    std::size_t currentIndex_ = 0;  // next note whose start calls onNotePlay
    std::size_t dispatchIndex_ = 0; // next note to hand to the sink
    std::optional<std::int64_t> startFrame_; // the frame of beat 0
    std::optional<Scheduler::TaskId> timer_;
    double bpm_ = 120;
    int beatsPerBar_ = 4;
    bool isPlaying_ = false;
    NoteCallback onNotePlay_;
    NoteCallback onNoteStop_;
    BeatCallback onBeat_;
    std::shared_ptr<Humanizer> humanizer_;
    FrameClockSource& clock_;
    Scheduler& scheduler_;
    NoteSink* sink_ = nullptr;
    QObject lifetime_; // scheduled work does nothing once the sequencer is gone
};

} // namespace vellor
