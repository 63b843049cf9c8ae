#pragma once
// Plays one instrument's MIDI part on the output's frame clock. It holds the
// notes as parsed, asks its humanizer for a varied copy, and on every start,
// move and stop hands its note sink the whole rest of the part at once, each
// note with the exact frames it starts and ends on. The sink passes them to
// the audio thread, which starts every note in the block that holds its
// frame: nothing runs on the main thread while the part plays, so a busy or
// stalled main thread neither drops nor delays a note.
//
// Bars and beats are counted from 0 with the song's beats per bar, as the
// engine counts them. Positions are beats from the top of the part; beat 0
// sounds on the start frame given to playAt (or the current frame for play).
// Main thread only.
#include "engine/Humanizer/Humanizer.h"
#include "engine/MIDI/NoteSink.h"
#include "engine/Models/NoteEvent.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vellor {

class PerformanceSequencer {
public:
    PerformanceSequencer(std::shared_ptr<Humanizer> humanizer, FrameClockSource& clock);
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
    // before fromBeat are left out (at 0 and below, every note plays). Does
    // nothing for an empty part.
    void playAt(std::int64_t frame, double fromBeat = 0);
    // Stops: no further note starts (those sounding end on their frames);
    // the next play starts at the top again.
    void pause();
    void stop();
    // Moves to the top of bar `bar` (from 0). While playing the part goes on
    // from there at once; otherwise only the next note to play changes.
    void seekToBar(std::int64_t bar);
    void seekToBeat(double beat);

    double bpm() const { return bpm_; }
    // Refuses a tempo that is not a positive finite number. A playing part
    // keeps the timing it was started with until its next start.
    bool setBpm(double bpm);
    int beatsPerBar() const { return beatsPerBar_; }
    void setBeatsPerBar(int beats) { beatsPerBar_ = beats > 0 ? beats : 1; }
    // From a start until the clock passes the end of the part's last note.
    bool isPlaying() const;
    // The notes handed to the sink by the last start or move (none after a stop).
    const std::vector<TimedNote>& scheduled() const { return scheduled_; }

    void setSink(NoteSink* sink) { sink_ = sink; }

    Humanizer& humanizer() const { return *humanizer_; }
    const std::vector<NoteEvent>& events() const { return events_; }
    const std::vector<NoteEvent>& humanizedEvents() const { return humanizedEvents_; }

private:
    // Hands the sink the notes from nextIndex_ on, timed from startFrame_.
    void publish();
    void halt();
    std::size_t firstIndexAtOrAfter(double beat) const;
    double framesPerBeat() const;
    std::int64_t frameAt(double beat) const;

    std::vector<NoteEvent> events_;
    std::vector<NoteEvent> humanizedEvents_;
    std::vector<TimedNote> scheduled_;
    std::size_t nextIndex_ = 0;              // first note the next start or move plays
    std::optional<std::int64_t> startFrame_; // the frame of beat 0
    std::int64_t endFrame_ = 0;              // where the scheduled notes are over
    double bpm_ = 120;
    int beatsPerBar_ = 4;
    bool isPlaying_ = false;
    std::shared_ptr<Humanizer> humanizer_;
    FrameClockSource& clock_;
    NoteSink* sink_ = nullptr;
};

} // namespace vellor
