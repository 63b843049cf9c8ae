#include "analyzer/Key.h"

#include "analyzer/NoteModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace vellor::analysis {
namespace {

constexpr int kKeys = 24;
constexpr double kSilence = 1e-3;      // frame level against the loudest frame
// No key only where the sustained part holds next to no partials, or few
// that fit no key: drums, noise, silence. Anything tonal gets its best key.
constexpr double kNoPartials = 0.15;   // share of the heard energy standing out as sustained partials
constexpr double kFewPartials = 0.27;  // ... and below this, a best profile fit under kNoKeyFit
constexpr double kNoKeyFit = 0.56;
constexpr double kTonicWeight = 0.1;   // tonic evidence against profile fit, within a key and its relative
constexpr double kPartialDecay = 0.6;  // a partial's weight against the one below it, in the chroma
constexpr double kRelativeFit = 0.25;  // profile fit that tells a key from its relative
constexpr double kHeldShare = 0.2;     // notes counted by the time they sound, against the modelled notes

// Listener ratings of how well each pitch class fits a key (Krumhansl and
// Kessler), from the tonic up.
constexpr std::array<double, 12> kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

using Chroma = std::array<double, 12>;

// Scales a histogram to sum to 1; an empty one stays empty.
void normalise(Chroma& c) {
    const double sum = std::accumulate(c.begin(), c.end(), 0.0);
    if (sum > 0)
        for (auto& v : c) v /= sum;
}

double pearson(const Chroma& x, const std::array<double, 12>& profile, int shift) {
    double mx = 0, my = 0;
    for (int i = 0; i < 12; ++i) {
        mx += x[static_cast<size_t>(i)];
        my += profile[static_cast<size_t>(i)];
    }
    mx /= 12;
    my /= 12;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < 12; ++i) {
        const double a = x[static_cast<size_t>((i + shift) % 12)] - mx, b = profile[static_cast<size_t>(i)] - my;
        sxy += a * b;
        sxx += a * a;
        syy += b * b;
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

// One chord label per beat: root + 12 for minor triads, -1 where nothing
// tonal sounds.
struct Frame {
    Chroma chroma{}; // sums to 1
    Chroma bass{};   // sums to 1 (or all 0)
    Chroma notes{};  // sums to 1 (or all 0)
    double weight = 0;
};

int chordOf(const Chroma& c, const Chroma& bass) {
    int best = -1;
    double bestScore = -1e9;
    for (int label = 0; label < kKeys; ++label) {
        const int root = label % 12;
        const bool minor = label >= 12;
        const int third = (root + (minor ? 3 : 4)) % 12, fifth = (root + 7) % 12;
        double in = c[static_cast<size_t>(root)] + c[static_cast<size_t>(third)] + c[static_cast<size_t>(fifth)];
        const double score = in + 0.5 * bass[static_cast<size_t>(root)];
        if (score > bestScore) {
            bestScore = score;
            best = label;
        }
    }
    return best;
}

// The sustained part of a constant-Q spectrogram: each bin's level held
// over time (its median over kHoldFrames frames) against the frame's level
// around it (the median over an octave of bins). Partials that sustain keep
// their level; drum hits, which are short and spread over the spectrum,
// fall away. A soft mask keeps each bin's share of both.
std::vector<std::vector<double>> sustainedPart(const Spectrogram& spec) {
    constexpr size_t kHoldFrames = 9;  // 1.7 s
    constexpr size_t kSpreadBins = 13; // an octave
    const size_t n = spec.frames.size();
    const auto bins = static_cast<size_t>(spec.bins);
    std::vector<std::vector<double>> held(n, std::vector<double>(bins, 0.0)), out = held;
    std::vector<double> window;
    for (size_t k = 0; k < bins; ++k) {
        for (size_t i = 0; i < n; ++i) {
            const size_t lo = i >= kHoldFrames / 2 ? i - kHoldFrames / 2 : 0, hi = std::min(n, i + kHoldFrames / 2 + 1);
            window.clear();
            for (size_t j = lo; j < hi; ++j) window.push_back(spec.frames[j][k]);
            const auto mid = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
            std::nth_element(window.begin(), mid, window.end());
            held[i][k] = *mid;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const auto& m = spec.frames[i];
        for (size_t k = 0; k < bins; ++k) {
            const size_t lo = k >= kSpreadBins / 2 ? k - kSpreadBins / 2 : 0, hi = std::min(bins, k + kSpreadBins / 2 + 1);
            window.assign(m.begin() + static_cast<std::ptrdiff_t>(lo), m.begin() + static_cast<std::ptrdiff_t>(hi));
            const auto mid = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
            std::nth_element(window.begin(), mid, window.end());
            const double h = held[i][k] * held[i][k], p = *mid * *mid;
            out[i][k] = h + p > 0 ? m[k] * h / (h + p) : 0.0;
        }
    }
    return out;
}

// The notes that sound, by pitch class, counted by how long they sound
// rather than how loud: each frame a note is on adds the frame's weight to
// its class, so a soft note counts as much as a loud one, and a struck note
// counts until it has faded. A note starts in a bin that is a peak among its
// neighbours, stands above the floor of its half octave and is not an
// upper partial (octave, twelfth, double octave, 17th) of a note below
// that stands out too; a low note's partials often sound louder than the
// note itself, so a bin up to kPartialOver times the level of such a note
// is taken for its partial. It lasts while the bin stays a peak above the
// floor and within kFade of its level at the start, and a fresh attack
// starts it again.
// Bins above B5 are left out: there upper partials and cymbals outnumber
// notes.
Chroma heldNoteClasses(const Spectrogram& spec, const std::vector<Frame>& frames) {
    constexpr size_t kTop = 48;         // C2 to B5
    constexpr double kStart = 1.5;      // level over the floor where a note starts
    constexpr double kStay = 1.2;       // ... and below which it ends
    constexpr double kFade = 0.056;     // 25 dB under its start
    constexpr double kAttack = 2.0;     // rise from one frame to the next that starts a note again
    constexpr double kPartialOver = 2.0;
    constexpr std::array<int, 4> kPartials = {12, 19, 24, 28};
    const size_t bins = std::min(kTop, static_cast<size_t>(spec.bins));
    std::vector<char> on(bins, 0);
    std::vector<double> start(bins, 0.0), previous(bins, 0.0), floor(bins, 0.0);
    Chroma out{};
    for (size_t i = 0; i < spec.frames.size(); ++i) {
        const auto& m = spec.frames[i];
        for (size_t k = 0; k < bins; ++k) floor[k] = neighbourhoodFloor(m, k, bins);
        for (size_t k = 0; k < bins; ++k) {
            const double v = m[k];
            const bool peak = (k == 0 || v >= m[k - 1]) && (k + 1 >= bins || v >= m[k + 1]);
            bool partial = false;
            for (int offset : kPartials) {
                const auto o = static_cast<size_t>(offset);
                if (o <= k && v < kPartialOver * m[k - o] && m[k - o] > kStart * floor[k - o]) partial = true;
            }
            if (on[k]) {
                if (!peak || v < kStay * floor[k] || v < kFade * start[k]) on[k] = 0;
                else if (v > kAttack * previous[k] && !partial) start[k] = v;
            }
            if (!on[k] && peak && v > 0 && v > kStart * floor[k] && !partial) {
                on[k] = 1;
                start[k] = v;
            }
            previous[k] = v;
            if (on[k]) out[k % 12] += frames[i].weight;
        }
    }
    normalise(out);
    return out;
}

} // namespace

std::string keyName(int index) {
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (index < 0 || index >= kKeys) return {};
    return std::string(names[index % 12]) + (index < 12 ? " major" : " minor");
}

KeyResult detectKey(const Spectrogram& spec, const std::vector<double>& beatTimes) {
    KeyResult r;
    const size_t n = spec.frames.size();
    if (n == 0 || spec.bins < 24 || spec.hopSeconds <= 0) return r;

    // Frames: pitch-class profile, bass profile and a weight that falls for
    // silence and for noisy (drum, cymbal) frames.
    std::vector<Frame> frames(n);
    std::vector<double> energy(n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (double m : spec.frames[i]) energy[i] += m;
    const double loudest = *std::max_element(energy.begin(), energy.end());
    if (!(loudest > 0)) return r;
    std::vector<double> heard;
    for (double e : energy)
        if (e > kSilence * loudest) heard.push_back(e);
    if (heard.empty()) return r;
    std::nth_element(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(heard.size() / 2), heard.end());
    const double typical = heard[heard.size() / 2];
    // Chords and the tonal evidence are read from the sustained part: how
    // much of the heard energy stands out there as partials. The notes are
    // read from the whole frame, so that a short note counts for as long as
    // it sounds, as a held one does (the sustained part keeps only notes
    // that outlast its hold). Drum hits spread over many pitch classes,
    // which moves a profile fit little, and the frame's tonal share keeps
    // drum frames light.
    const auto sustained = sustainedPart(spec);
    const auto modelled = modelledNoteClasses(spec);
    double tonality = 0;
    for (size_t i = 0; i < n; ++i) {
        if (energy[i] <= kSilence * loudest) continue;
        const auto& m = sustained[i];
        auto& f = frames[i];
        const auto pcs = pitchClasses(m);
        f.chroma = pcs.all;
        f.bass = pcs.bass;
        f.notes = modelled[i];
        double below = 0, partials = 0;
        for (size_t k = 0; k < std::min<size_t>(48, spec.frames[i].size()); ++k) below += spec.frames[i][k];
        for (double v : pcs.all) partials += v;
        const double tonal = below > 0 ? partials / below : 0.0;
        tonality += tonal;
        f.weight = tonal * std::min(1.0, energy[i] / typical);
        normalise(f.chroma);
        normalise(f.bass);
    }

    // The mean chroma (partials and all) and the mean of the notes.
    Chroma mean{}, notes{};
    double weightSum = 0;
    for (const auto& f : frames) {
        for (int c = 0; c < 12; ++c) {
            mean[static_cast<size_t>(c)] += f.weight * f.chroma[static_cast<size_t>(c)];
            notes[static_cast<size_t>(c)] += f.weight * f.notes[static_cast<size_t>(c)];
        }
        weightSum += f.weight;
    }
    if (!(weightSum > 0)) return r;
    // The modelled notes and the notes by the time they sound, in one
    // reading: the model weighs notes by their level, so loud low notes
    // outweigh their length and struck notes fade from it before they end;
    // the time alone counts what stands out of the spectrum for a moment as
    // a whole note.
    {
        const auto held = heldNoteClasses(spec, frames);
        normalise(notes);
        for (size_t i = 0; i < notes.size(); ++i) notes[i] = (1 - kHeldShare) * notes[i] + kHeldShare * held[i];
    }
    // Whether anything tonal sounds is read from the chroma: a note sounds
    // with its partials (octave, twelfth, double octave, major seventeenth,
    // nineteenth), so the profiles are spread the same way before they are
    // compared with it.
    const auto withPartials = [](const std::array<double, 12>& p) {
        constexpr int kIntervals[6] = {0, 0, 7, 0, 4, 7};
        std::array<double, 12> out{};
        for (int pc = 0; pc < 12; ++pc)
            for (int h = 0; h < 6; ++h)
                out[static_cast<size_t>((pc + kIntervals[h]) % 12)] += std::pow(kPartialDecay, h) * p[static_cast<size_t>(pc)];
        return out;
    };
    const auto majorP = withPartials(kMajorProfile), minorP = withPartials(kMinorProfile);
    double tonalFit = -1;
    for (int k = 0; k < kKeys; ++k) tonalFit = std::max(tonalFit, pearson(mean, k < 12 ? majorP : minorP, k % 12));
    // Which key is read from the notes, against the profiles themselves.
    std::array<double, kKeys> fit{};
    for (int k = 0; k < kKeys; ++k) fit[static_cast<size_t>(k)] = pearson(notes, k < 12 ? kMajorProfile : kMinorProfile, k % 12);

    // Chords on the beat grid (half seconds without beats).
    std::vector<double> grid;
    const double duration = static_cast<double>(n) * spec.hopSeconds;
    if (beatTimes.size() >= 4) {
        grid = beatTimes;
    } else {
        for (double t = 0; t < duration; t += 0.5) grid.push_back(t);
    }
    grid.push_back(duration);
    std::vector<int> labels;
    for (size_t b = 0; b + 1 < grid.size(); ++b) {
        auto first = static_cast<size_t>(std::max(0.0, std::round(grid[b] / spec.hopSeconds)));
        auto last = static_cast<size_t>(std::max(0.0, std::round(grid[b + 1] / spec.hopSeconds)));
        first = std::min(first, n - 1);
        last = std::clamp(last, first + 1, n);
        Chroma c{}, bass{};
        double w = 0;
        for (size_t i = first; i < last; ++i) {
            const auto& f = frames[i];
            for (int p = 0; p < 12; ++p) {
                c[static_cast<size_t>(p)] += f.weight * f.chroma[static_cast<size_t>(p)];
                bass[static_cast<size_t>(p)] += f.weight * f.bass[static_cast<size_t>(p)];
            }
            w += f.weight;
        }
        if (w < 0.05 * static_cast<double>(last - first)) {
            labels.push_back(-1);
            continue;
        }
        for (auto& v : c) v /= w;
        normalise(bass);
        labels.push_back(chordOf(c, bass));
    }
    // A lone beat between two beats of one chord is a passing note.
    for (size_t i = 1; i + 1 < labels.size(); ++i)
        if (labels[i - 1] == labels[i + 1] && labels[i] != labels[i - 1]) labels[i] = labels[i - 1];
    struct Segment { int label; int beats; };
    std::vector<Segment> segments;
    for (int l : labels) {
        if (l < 0) continue;
        if (!segments.empty() && segments.back().label == l) ++segments.back().beats;
        else segments.push_back({l, 1});
    }

    // Tonic evidence of each key: the chords the piece ends and starts on,
    // the share of time on the tonic chord, and how often the dominant
    // (or, in minor, the subtonic) moves to it rather than elsewhere.
    std::array<double, kKeys> tonic{};
    if (!segments.empty()) {
        std::array<double, kKeys> time{};
        int total = 0;
        for (const auto& s : segments) {
            time[static_cast<size_t>(s.label)] += s.beats;
            total += s.beats;
        }
        const double mostTime = *std::max_element(time.begin(), time.end());
        for (int k = 0; k < kKeys; ++k) {
            const int root = k % 12;
            const bool minor = k >= 12;
            const int label = k; // the tonic triad has the key's own index
            const auto sameChord = [&](int l) { return l == label ? 1.0 : l % 12 == root ? 0.3 : 0.0; };
            // The chord the piece ends (or starts) on, over its last (first)
            // two beats: a lone beat at either end, a ring-out or a pickup,
            // does not name it alone.
            const auto atEnd = [&](auto from, auto to) {
                constexpr int kEndBeats = 2;
                double sum = 0;
                int beats = 0;
                for (auto it = from; it != to && beats < kEndBeats; ++it) {
                    const int take = std::min(it->beats, kEndBeats - beats);
                    sum += take * sameChord(it->label);
                    beats += take;
                }
                return beats > 0 ? sum / beats : 0.0;
            };
            const double last = atEnd(segments.rbegin(), segments.rend());
            const double first = atEnd(segments.begin(), segments.end());
            const double share = mostTime > 0 ? time[static_cast<size_t>(label)] / mostTime : 0.0;
            int moves = 0, resolved = 0;
            for (size_t i = 0; i + 1 < segments.size(); ++i) {
                const int from = segments[i].label;
                const bool dominant = from % 12 == (root + 7) % 12 || (minor && from == (root + 10) % 12);
                if (!dominant) continue;
                ++moves;
                if (segments[i + 1].label == label) ++resolved;
            }
            const double cadence = moves > 0 ? static_cast<double>(resolved) / moves : 0.0;
            tonic[static_cast<size_t>(k)] = 0.35 * last + 0.15 * first + 0.25 * share + 0.25 * cadence;
        }
        (void)total;
    }

    // A key and its relative share their scale; profiles tell them apart
    // poorly (a natural-minor song fits its relative major's profile). The
    // better fit of the two chooses the pair; within it, the fit counts a
    // quarter and the tonic evidence decides.
    const auto relativeOf = [](int k) { return k < 12 ? 12 + (k + 9) % 12 : (k - 12 + 3) % 12; };
    std::array<double, kKeys> strength{}, within{};
    for (int k = 0; k < kKeys; ++k) {
        const auto i = static_cast<size_t>(k), j = static_cast<size_t>(relativeOf(k));
        within[i] = kRelativeFit * (fit[i] - fit[j]) + kTonicWeight * (tonic[i] - tonic[j]);
        strength[i] = std::max(fit[i], fit[j]);
    }
    std::vector<int> order(kKeys);
    std::iota(order.begin(), order.end(), 0);
    // Pairs by their fit; within a pair, the key its evidence favours first.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto i = static_cast<size_t>(a), j = static_cast<size_t>(b);
        return strength[i] != strength[j] ? strength[i] > strength[j] : within[i] > within[j];
    });
    for (int k : order) r.candidates.push_back({keyName(k), fit[static_cast<size_t>(k)]});

    const int best = order[0];
    const double bestFit = fit[static_cast<size_t>(best)];
    const double heardFrames = static_cast<double>(heard.size());
    const double partials = tonality / heardFrames;
    if (partials < kNoPartials || (partials < kFewPartials && tonalFit < kNoKeyFit)) return r;
    r.key = keyName(best);
    // Unsure when another key comes near both on the fit that chose this
    // one and on that fit with each key's tonic evidence counted: the tonic
    // evidence can make the choice surer, never less sure than the fit
    // alone, so the lead is never below 0.
    const auto b = static_cast<size_t>(best);
    double lead = 1e9;
    for (int k = 0; k < kKeys; ++k) {
        const auto i = static_cast<size_t>(k);
        if (k != best)
            lead = std::min(lead, std::max(strength[b] - strength[i], strength[b] + within[b] - strength[i] - within[i]));
    }
    lead = std::max(0.0, lead);
    r.confidence = std::clamp(bestFit, 0.0, 1.0) * std::min(1.0, 0.5 + 5.0 * lead);
    return r;
}

} // namespace vellor::analysis
