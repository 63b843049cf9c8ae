/*
 * Varies notes by random draws and shifts them by groove tables. The random path runs from one raw
 * 64-bit source through uniform and Gaussian helpers into humanizeNote, which humanize applies
 * note by note. Ghost notes draw from the same source, so calls on one object affect the numbers
 * later calls get. Groove templates use no randomness: a note's place in its bar picks a shift in
 * seconds, which the tempo turns into beats.
 */
#include "engine/Humanizer/Humanizer.h"

#include "platform/core/Numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vellor {

namespace {

// Beats per second at `bpm`, or 0 when the tempo cannot time anything.
double beatsPerSecond(double bpm) { return isPositiveFinite(bpm) ? bpm / 60.0 : 0.0; }

// Stable, so notes that start together keep their relative order.
void sortByStart(std::vector<NoteEvent>& notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.startBeat < b.startBeat; });
}

} // namespace

// The strict comparison keeps the lower key on a tie. With laidBack, position 0.95 is 0.05 from
// beat 1 and gives 0.008; 3.95 is nearest to 3, too far away, and gives 0. A distance of exactly
// 0.125 also gives 0.
double GrooveTemplate::shiftForBeat(double position) const {
    if (beatShifts.empty()) return 0;
    auto best = beatShifts.begin();
    for (auto it = beatShifts.begin(); it != beatShifts.end(); ++it)
        if (std::fabs(it->first - position) < std::fabs(best->first - position)) best = it;
    return std::fabs(best->first - position) < 0.125 ? best->second : 0;
}

const GrooveTemplate& GrooveTemplate::laidBack() {
    static const GrooveTemplate t{"Laid Back", {{0, 0.0}, {1, 0.008}, {2, 0.005}, {3, 0.012}}};
    return t;
}
const GrooveTemplate& GrooveTemplate::driving() {
    static const GrooveTemplate t{"Driving", {{0, 0.0}, {1, -0.005}, {2, -0.003}, {3, -0.008}}};
    return t;
}
const GrooveTemplate& GrooveTemplate::straight() {
    static const GrooveTemplate t{"Straight", {}};
    return t;
}
const GrooveTemplate& GrooveTemplate::swing() {
    static const GrooveTemplate t{"Swing", {{0.5, 0.015}, {1.5, 0.015}, {2.5, 0.015}, {3.5, 0.015}}};
    return t;
}

std::span<const Articulation> articulationAlternatives(Articulation a) {
    using A = Articulation;
    // The arrays are static because the returned span only points at them.
    static constexpr std::array sustain{A::staccato, A::hammerOn};
    static constexpr std::array muted{A::ghostNote, A::staccato};
    static constexpr std::array staccato{A::sustain, A::muted};
    static constexpr std::array ghostNote{A::muted};
    static constexpr std::array hammerOn{A::sustain, A::slideUp};
    static constexpr std::array pullOff{A::sustain, A::slideDown};
    static constexpr std::array slideUp{A::hammerOn, A::sustain};
    static constexpr std::array slideDown{A::pullOff, A::sustain};
    switch (a) {
    case A::sustain: return sustain;
    case A::muted: return muted;
    case A::staccato: return staccato;
    case A::ghostNote: return ghostNote;
    case A::hammerOn: return hammerOn;
    case A::pullOff: return pullOff;
    case A::slideUp: return slideUp;
    case A::slideDown: return slideDown;
    case A::harmonic:
    case A::pop:
    case A::slap: return {};
    }
    return {};
}

Humanizer::Humanizer(HumanizationProfile profile, std::optional<std::uint64_t> seed)
    : profile(profile), seed(seed), system_(QRandomGenerator64::securelySeeded()) {
    if (seed) seeded_.emplace(*seed);
}

std::uint64_t Humanizer::nextRandom() { return seeded_ ? seeded_->next() : system_.generate64(); }

double Humanizer::uniform(double a, double b) {
    // The top 53 bits over 2^53 - 1, so both ends of the range can come up.
    const double u = static_cast<double>(nextRandom() >> 11) / 9007199254740991.0;
    return a + (b - a) * u;
}

// Takes the high half of a 128-bit product instead of a remainder: with n = 2, draws below 2^63
// give 0 and the rest give 1.
std::uint64_t Humanizer::uniformBelow(std::uint64_t n) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(nextRandom()) * n) >> 64);
}

// Box-Muller, using two draws and keeping only the cosine value. Starting u1 at 0.001 keeps the
// logarithm finite and bounds the result to about ±3.72.
double Humanizer::gaussianRandom() {
    const double u1 = uniform(0.001, 1.0);
    const double u2 = uniform(0.001, 1.0);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// Fractions are cut off, not rounded: 99.9 becomes 99.
std::uint8_t Humanizer::clampVelocity(double v) {
    if (!(v >= 1.0)) return 1; // also NaN
    return static_cast<std::uint8_t>(std::min(v, 127.0));
}

Articulation Humanizer::maybeSwapArticulation(Articulation current, double variance) {
    // Drawn before the alternatives are looked at, so every call uses this number; a second is
    // drawn only for a swap. A variance of 0 cannot swap, as r is at least 0.
    const double r = uniform(0, 1);
    const auto alternatives = articulationAlternatives(current);
    if (variance > r && !alternatives.empty()) return alternatives[uniformBelow(alternatives.size())];
    return current;
}

std::vector<NoteEvent> Humanizer::humanize(const std::vector<NoteEvent>& events, double bpm) {
    std::vector<NoteEvent> out;
    out.reserve(events.size());
    for (const auto& e : events) out.push_back(humanizeNote(e, bpm, profile.feel));
    return out;
}

NoteEvent Humanizer::humanizeNote(const NoteEvent& note, double bpm, std::optional<double> feel) {
    const double f = feel.value_or(profile.feel);

    const double z1 = gaussianRandom();
    // The random part is seconds times beats per second: timingVariance 0.01, feel 0.5, 120 bpm
    // and z1 = 1 give 0.01 beats. pushPull adds hundredths of a beat, whatever the feel.
    const double offset = z1 * (profile.timingVariance * f) * beatsPerSecond(bpm) + profile.pushPull * 0.01;

    const double z2 = gaussianRandom();
    const std::uint8_t velocity =
        clampVelocity(static_cast<double>(note.velocity) * (1.0 + profile.velocityVariance * f * z2));

    const Articulation articulation = maybeSwapArticulation(note.articulation, profile.articulationVariance * f);

    const double z3 = gaussianRandom();
    double duration = note.duration * (1.0 + 0.05 * f * z3);
    // Negated comparisons, here and for the start, also replace NaN by the lower limit.
    if (!(duration >= 0.05)) duration = 0.05;

    double start = note.startBeat + offset;
    if (!(start >= 0)) start = 0;

    return NoteEvent(note.pitch, velocity, start, duration, note.channel, articulation);
}

std::vector<NoteEvent> Humanizer::injectGhostNotes(const std::vector<NoteEvent>& notes, double density, double) {
    // This path draws nothing and keeps the caller's order.
    if (!(density > 0)) return notes;
    std::vector<NoteEvent> sorted = notes;
    sortByStart(sorted);
    std::vector<NoteEvent> out = notes;
    // Written as i + 1 < size because size() - 1 would wrap round on an empty list.
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        const NoteEvent& a = sorted[i];
        const double end = a.startBeat + a.duration;
        const double gap = sorted[i + 1].startBeat - end;
        // Overlaps and chords have a negative gap and are passed over before any draw.
        if (!(gap >= 0.25)) continue;
        if (density > uniform(0, 1)) {
            const auto velocity = static_cast<std::uint8_t>(uniform(15, 35));
            // A note ending at 1.5 with the next at 2 gets its ghost at 1.75. In the smallest gap,
            // 0.25, the ghost ends just as the next note begins.
            out.emplace_back(a.pitch, velocity, end + gap * 0.5, 0.125, a.channel, Articulation::ghostNote);
        }
    }
    sortByStart(out);
    return out;
}

std::vector<NoteEvent> Humanizer::applyGrooveTemplate(const std::vector<NoteEvent>& notes,
                                                      const GrooveTemplate& groove, double bpm) {
    std::vector<NoteEvent> out;
    out.reserve(notes.size());
    const double perSecond = beatsPerSecond(bpm);
    for (const auto& n : notes) {
        // Beat 6 folds to position 2; laidBack's 0.005 seconds there, at 120 bpm, move the note to
        // 6.01.
        const double position = n.startBeat - 4.0 * std::trunc(n.startBeat / 4.0);
        const double shift = groove.shiftForBeat(position);
        out.emplace_back(n.pitch, n.velocity, n.startBeat + shift * perSecond, n.duration, n.channel, n.articulation);
    }
    return out;
}

} // namespace vellor
