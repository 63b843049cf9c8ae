#pragma once
// Makes a MIDI part sound played rather than programmed: every call returns a
// slightly different copy of the notes. Starts move by a random amount around
// a fixed push or pull, velocities and lengths vary a little, and now and then
// an articulation is exchanged for a related one, all scaled by the profile's
// feel. Ghost notes and groove templates work on whole note lists.
//
// Note times are beats from the start of the part; the profile's timing and
// the templates' shifts are seconds, converted with the tempo given. A tempo
// that is not a positive finite number cannot convert them: those time-based
// moves are then left out (pushPull, in beats, still applies).
//
// The order in which random numbers are drawn is fixed, so a seeded humanizer
// repeats itself exactly for the same calls. One thread at a time.
#include "engine/Models/NoteEvent.h"
#include "engine/Models/Song.h"

#include <QRandomGenerator64>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vellor {

// Marsaglia's xorshift64 (shifts 13, 7, 17). A seed of 0 stays 0 for ever.
struct SeededRNG {
    explicit SeededRNG(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t x = state;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        state = x;
        return x;
    }
    std::uint64_t state;
};

// Shifts, in seconds (positive is late), by position in a bar of 4 beats.
struct GrooveTemplate {
    std::string name;
    std::map<double, double> beatShifts; // position in beats from the downbeat -> seconds

    // The shift of the nearest position when it lies within 0.125 beats, else
    // 0 (the lower position wins a tie; no wrap-around across the bar line).
    double shiftForBeat(double position) const;

    static const GrooveTemplate& laidBack();
    static const GrooveTemplate& driving();
    static const GrooveTemplate& straight();
    static const GrooveTemplate& swing();
};

// The articulations a note of the given articulation may turn into, in order.
std::span<const Articulation> articulationAlternatives(Articulation a);

class Humanizer {
public:
    // Without a seed the humanizer draws from a securely seeded generator.
    explicit Humanizer(HumanizationProfile profile, std::optional<std::uint64_t> seed = std::nullopt);

    HumanizationProfile profile;          // read at every call
    std::optional<std::uint64_t> seed;    // as constructed; changing it does not re-seed

    // Every note through humanizeNote with the profile's feel; same length and order.
    std::vector<NoteEvent> humanize(const std::vector<NoteEvent>& events, double bpm);
    // A new note (fresh id) varied by `feel`, or the profile's feel when none.
    NoteEvent humanizeNote(const NoteEvent& note, double bpm, std::optional<double> feel = std::nullopt);
    // The notes, unchanged, plus a quiet short note in the middle of each gap of
    // at least a quarter beat with probability `density`; sorted by start.
    std::vector<NoteEvent> injectGhostNotes(const std::vector<NoteEvent>& notes, double density, double bpm);
    // Every note moved by the template's shift for its position in the bar.
    std::vector<NoteEvent> applyGrooveTemplate(const std::vector<NoteEvent>& notes, const GrooveTemplate& groove,
                                               double bpm);

private:
    std::uint64_t nextRandom();
    double uniform(double a, double b);          // closed range
    std::uint64_t uniformBelow(std::uint64_t n); // 0 ..< n, one draw
    double gaussianRandom();
    static std::uint8_t clampVelocity(double v);
    Articulation maybeSwapArticulation(Articulation current, double variance);

    std::optional<SeededRNG> seeded_;
    QRandomGenerator64 system_;
};

} // namespace vellor
