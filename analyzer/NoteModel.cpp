#include "analyzer/NoteModel.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vellor::analysis {

namespace {

// A note's partials, in semitones over it: fundamental, octave, twelfth,
// double octave, 17th, 19th, minor 21st, triple octave.
constexpr std::array<int, 8> kPartials = {0, 12, 19, 24, 28, 31, 34, 36};
// Notes from C1 to B5. The spectrum starts at C2, so a note of the lowest
// octave is heard by its partials alone: a bass under C2 sounds there as its
// octave and twelfth, which would otherwise be read as notes.
constexpr int kLowest = -12;
constexpr int kHighest = 48;
static_assert(kLowest % 12 == 0, "a note's pitch class is its index modulo 12");
constexpr double kStartDecay = 0.7;  // each partial against the one below it, before the recording teaches it
constexpr double kMostPartial = 2.0; // low notes often sound their twelfth louder than themselves, but not much more
constexpr int kRounds = 40;
constexpr int kSettle = 10;          // rounds on the starting pattern, before it is learned and notes are thinned
constexpr size_t kNotesAtOnce = 6;   // notes a frame keeps, strongest first
constexpr double kSparse = 0.3;      // cost of a note's level against what it explains
constexpr double kSteady = 0.3;      // pull of a note's level towards its level in the frames either side
constexpr size_t kNoiseShapes = 2;   // broad spectra, each with its own level per frame, for drums and noise

} // namespace

// Non-negative factorisation with the generalised Kullback-Leibler
// divergence, by multiplicative updates: frame t's spectrum is modelled as
//   sum over notes p of level[t][p] * pattern[h] at bin p + kPartials[h]
//   + sum over noise shapes s of gain[t][s] * shape[s][bin].
// The pattern's fundamental stays 1, so a note's level is its fundamental's
// and the rest of the pattern is the recording's partial strength. A note
// costs its level (kSparse), only the strongest few of a frame are kept, and
// a level is drawn towards its neighbours in time: a partial explained as a
// note of its own costs more than one the pattern carries, so the pattern
// grows until the partials that move with their notes are its own.
std::vector<std::array<double, 12>> modelledNoteClasses(const Spectrogram& spec) {
    const size_t n = spec.frames.size();
    const auto bins = static_cast<size_t>(std::max(0, spec.bins));
    std::vector<std::array<double, 12>> out(n, std::array<double, 12>{});
    if (n == 0 || bins < 12) return out;
    constexpr size_t kPitches = kHighest - kLowest;
    constexpr size_t kP = kPartials.size();

    // The bin of each note's partials, -1 outside the spectrum.
    std::vector<std::array<long, kP>> binOf(kPitches);
    for (size_t q = 0; q < kPitches; ++q)
        for (size_t h = 0; h < kP; ++h) {
            const long k = static_cast<long>(q) + kLowest + kPartials[h];
            binOf[q][h] = k >= 0 && k < static_cast<long>(bins) ? k : -1;
        }

    std::vector<double> heard(n * bins), model(n * bins), ratio(n * bins);
    double mean = 0;
    for (size_t t = 0; t < n; ++t)
        for (size_t k = 0; k < bins; ++k) {
            const double v = k < spec.frames[t].size() ? std::max(0.0, spec.frames[t][k]) : 0.0;
            heard[t * bins + k] = v;
            mean += v;
        }
    mean /= static_cast<double>(n * bins);
    const double tiny = 1e-9 * (mean + 1e-12);

    std::array<double, kP> pattern{};
    for (size_t h = 0; h < kP; ++h) pattern[h] = std::pow(kStartDecay, static_cast<double>(h));
    // Each note starts at half its bin's level; one under C2 at a share of
    // its octave's.
    std::vector<double> level(n * kPitches);
    for (size_t t = 0; t < n; ++t)
        for (size_t q = 0; q < kPitches; ++q) {
            const long p = static_cast<long>(q) + kLowest;
            const double v = p >= 0 ? heard[t * bins + static_cast<size_t>(p)] : 0.3 * heard[t * bins + static_cast<size_t>(p + 12)];
            level[t * kPitches + q] = 0.5 * v + tiny;
        }
    // A flat and a rising noise shape, each summing to 1.
    std::vector<double> shape(kNoiseShapes * bins), gain(n * kNoiseShapes);
    for (size_t s = 0; s < kNoiseShapes; ++s) {
        double sum = 0;
        for (size_t k = 0; k < bins; ++k) sum += shape[s * bins + k] = 1.0 + (s == 1 ? static_cast<double>(k) / static_cast<double>(bins) : 0.0);
        for (size_t k = 0; k < bins; ++k) shape[s * bins + k] /= sum;
    }
    for (size_t t = 0; t < n; ++t) {
        double energy = 0;
        for (size_t k = 0; k < bins; ++k) energy += heard[t * bins + k];
        for (size_t s = 0; s < kNoiseShapes; ++s) gain[t * kNoiseShapes + s] = 0.3 * energy / kNoiseShapes + tiny;
    }

    // ratio = heard / model, which every update reads.
    const auto explain = [&] {
        for (size_t t = 0; t < n; ++t) {
            double* m = &model[t * bins];
            std::fill(m, m + bins, tiny);
            for (size_t s = 0; s < kNoiseShapes; ++s) {
                const double g = gain[t * kNoiseShapes + s];
                for (size_t k = 0; k < bins; ++k) m[k] += g * shape[s * bins + k];
            }
            for (size_t q = 0; q < kPitches; ++q) {
                const double l = level[t * kPitches + q];
                if (!(l > 0)) continue;
                for (size_t h = 0; h < kP; ++h)
                    if (binOf[q][h] >= 0) m[static_cast<size_t>(binOf[q][h])] += l * pattern[h];
            }
            for (size_t k = 0; k < bins; ++k) ratio[t * bins + k] = heard[t * bins + k] / m[k];
        }
    };

    std::array<double, kPitches> patternSum{};
    std::vector<double> strongest(kPitches);
    for (int round = 0; round < kRounds; ++round) {
        explain();
        for (size_t q = 0; q < kPitches; ++q) {
            patternSum[q] = 0;
            for (size_t h = 0; h < kP; ++h)
                if (binOf[q][h] >= 0) patternSum[q] += pattern[h];
        }
        for (size_t t = 0; t < n; ++t) {
            const double* r = &ratio[t * bins];
            for (size_t q = 0; q < kPitches; ++q) {
                double& l = level[t * kPitches + q];
                if (!(l > 0)) continue;
                double fit = 0;
                for (size_t h = 0; h < kP; ++h)
                    if (binOf[q][h] >= 0) fit += pattern[h] * r[static_cast<size_t>(binOf[q][h])];
                const double before = t > 0 ? level[(t - 1) * kPitches + q] : l;
                const double after = t + 1 < n ? level[(t + 1) * kPitches + q] : l;
                l = (l * fit + kSteady * 0.5 * (before + after)) / (patternSum[q] + kSparse + kSteady);
            }
        }
        if (round >= kSettle) {
            for (size_t t = 0; t < n; ++t) {
                double* l = &level[t * kPitches];
                strongest.assign(l, l + kPitches);
                std::nth_element(strongest.begin(), strongest.begin() + (kNotesAtOnce - 1), strongest.end(), std::greater<>());
                const double least = strongest[kNotesAtOnce - 1];
                for (size_t q = 0; q < kPitches; ++q)
                    if (l[q] < least) l[q] = 0;
            }
        }
        explain();
        if (round >= kSettle) {
            for (size_t h = 1; h < kP; ++h) {
                double fit = 0, sum = 0;
                for (size_t t = 0; t < n; ++t)
                    for (size_t q = 0; q < kPitches; ++q) {
                        const long k = binOf[q][h];
                        if (k < 0) continue;
                        const double l = level[t * kPitches + q];
                        fit += l * ratio[t * bins + static_cast<size_t>(k)];
                        sum += l;
                    }
                if (sum > 0) pattern[h] = std::min(kMostPartial, pattern[h] * fit / sum);
            }
        }
        for (size_t t = 0; t < n; ++t)
            for (size_t s = 0; s < kNoiseShapes; ++s) {
                double fit = 0;
                for (size_t k = 0; k < bins; ++k) fit += shape[s * bins + k] * ratio[t * bins + k];
                gain[t * kNoiseShapes + s] *= fit;
            }
        for (size_t s = 0; s < kNoiseShapes; ++s) {
            double total = 0, sum = 0;
            for (size_t t = 0; t < n; ++t) total += gain[t * kNoiseShapes + s];
            for (size_t k = 0; k < bins; ++k) {
                double fit = 0;
                for (size_t t = 0; t < n; ++t) fit += gain[t * kNoiseShapes + s] * ratio[t * bins + k];
                if (total > 0) shape[s * bins + k] *= fit / total;
                sum += shape[s * bins + k];
            }
            if (sum > 0)
                for (size_t k = 0; k < bins; ++k) shape[s * bins + k] /= sum;
        }
    }

    for (size_t t = 0; t < n; ++t) {
        auto& c = out[t];
        double sum = 0;
        for (size_t q = 0; q < kPitches; ++q) {
            c[q % 12] += level[t * kPitches + q];
            sum += level[t * kPitches + q];
        }
        if (sum > 0)
            for (auto& v : c) v /= sum;
    }
    return out;
}

} // namespace vellor::analysis
