#include "analyzer/Tempo.h"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numeric>

namespace vellor::analysis {
namespace {

constexpr int kHop = 512;
constexpr int kFrame = 1024;
constexpr double kSlowest = 40.0;  // bpm, longest lag the autocorrelation looks at
constexpr double kFastest = 300.0; // bpm, shortest lag
constexpr double kGridTolerance = 0.08;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Normalised autocorrelation of the mean-removed onset function, indexed by lag
// in hops (entries below the shortest lag are 0).
std::vector<double> autocorrelation(const std::vector<double>& df, size_t maxLag, size_t minLag) {
    std::vector<double> x(df);
    const double mean = x.empty() ? 0 : std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
    for (auto& v : x) v -= mean;
    double r0 = 0;
    for (double v : x) r0 += v * v;
    std::vector<double> r(maxLag + 2, 0.0);
    if (r0 <= 0) return r;
    for (size_t lag = minLag; lag <= maxLag + 1 && lag < x.size(); ++lag) {
        double s = 0;
        for (size_t i = lag; i < x.size(); ++i) s += x[i] * x[i - lag];
        // Unbiased: shorter overlaps are not penalised against short lags.
        r[lag] = s / r0 * static_cast<double>(x.size()) / static_cast<double>(x.size() - lag);
    }
    return r;
}

double valueAtLag(const std::vector<double>& r, double lag) {
    if (lag < 0 || lag + 1 >= static_cast<double>(r.size())) return 0;
    const auto i = static_cast<size_t>(lag);
    const double f = lag - static_cast<double>(i);
    return r[i] * (1 - f) + r[i + 1] * f;
}

// Slope of the least-squares line through beat times, fitted separately over
// every run of beats that stays on one grid (a slip or a gap starts a new run)
// and combined with weights growing with run length.
double fitBeatPeriod(const std::vector<double>& beats, double& onGrid) {
    onGrid = 0;
    if (beats.size() < 4) return 0;
    std::vector<double> d;
    for (size_t i = 1; i < beats.size(); ++i) d.push_back(beats[i] - beats[i - 1]);
    const double m = median(d);
    if (m <= 0) return 0;
    size_t good = 0;
    double weightSum = 0, slopeSum = 0;
    size_t runStart = 0;
    auto closeRun = [&](size_t end) { // beats [runStart, end]
        const size_t n = end - runStart + 1;
        if (n < 4) return;
        double sk = 0, st = 0;
        for (size_t i = runStart; i <= end; ++i) {
            sk += static_cast<double>(i - runStart);
            st += beats[i];
        }
        const double mk = sk / static_cast<double>(n), mt = st / static_cast<double>(n);
        double num = 0, den = 0;
        for (size_t i = runStart; i <= end; ++i) {
            const double k = static_cast<double>(i - runStart) - mk;
            num += k * (beats[i] - mt);
            den += k * k;
        }
        if (den <= 0) return;
        const double w = den; // the slope's variance falls as 1 / sum k^2
        slopeSum += w * num / den;
        weightSum += w;
    };
    for (size_t i = 0; i < d.size(); ++i) {
        if (std::abs(d[i] - m) <= kGridTolerance * m) {
            ++good;
            continue;
        }
        closeRun(i);
        runStart = i + 1;
    }
    closeRun(beats.size() - 1);
    onGrid = static_cast<double>(good) / static_cast<double>(d.size());
    return weightSum > 0 ? slopeSum / weightSum : m;
}

// Onsets read on a grid of beats. Each band below 4 kHz (kick, bass and
// snare body, snare and chords) rises on its own scale: its magnitude flux
// over its mean flux. A pulse's strength is that of its strongest band, so
// a snare counts as much as a kick while cymbals and hi-hats (above 4 kHz)
// do not make a level.
class PulseReader {
public:
    PulseReader(const OnsetFunction& onsets, const std::vector<double>& beats) : hop_(onsets.hopSeconds), beats_(beats) {
        const size_t n = onsets.bands.size();
        strength_.assign(n, 0.0);
        for (int b = 0; b < OnsetFunction::kBands - 1; ++b) {
            std::vector<double> flux(n, 0.0);
            double sum = 0;
            for (size_t h = 1; h < n; ++h) {
                const auto bu = static_cast<size_t>(b);
                flux[h] = std::max(0.0, std::sqrt(static_cast<double>(onsets.bands[h][bu])) -
                                            std::sqrt(static_cast<double>(onsets.bands[h - 1][bu])));
                sum += flux[h];
            }
            const double mean = sum / static_cast<double>(std::max<size_t>(n, 1));
            if (!(mean > 0)) continue;
            for (size_t h = 0; h < n; ++h) {
                flux[h] /= mean;
                strength_[h] = std::max(strength_[h], flux[h]);
            }
            band_[static_cast<size_t>(b)] = std::move(flux);
        }
    }
    // Time of beat position u (in tracked beats, fractional between them).
    double timeAt(double u) const {
        const auto n = static_cast<double>(beats_.size());
        if (u <= 0) return beats_.front() + u * (beats_[1] - beats_[0]);
        if (u >= n - 1) return beats_.back() + (u - (n - 1)) * (beats_.back() - beats_[beats_.size() - 2]);
        const auto i = static_cast<size_t>(u);
        return beats_[i] + (u - static_cast<double>(i)) * (beats_[i + 1] - beats_[i]);
    }
    double strength(double t) const {
        const auto c = static_cast<std::ptrdiff_t>(std::lround(t / hop_));
        double best = 0;
        for (std::ptrdiff_t i = c - 2; i <= c + 2; ++i)
            if (i >= 0 && i < static_cast<std::ptrdiff_t>(strength_.size())) best = std::max(best, strength_[static_cast<size_t>(i)]);
        return best;
    }
    // The rise of one band (0: kick and bass, 1: low body, 2: snare and
    // claps) around time t, on the band's own scale.
    double bandStrength(double t, int band) const {
        const auto& v = band_[static_cast<size_t>(band)];
        const auto c = static_cast<std::ptrdiff_t>(std::lround(t / hop_));
        double best = 0;
        for (std::ptrdiff_t i = c - 2; i <= c + 2; ++i)
            if (i >= 0 && i < static_cast<std::ptrdiff_t>(v.size())) best = std::max(best, v[static_cast<size_t>(i)]);
        return best;
    }
    size_t beats() const { return beats_.size(); }

private:
    double hop_;
    const std::vector<double>& beats_;
    std::vector<double> strength_;
    std::array<std::vector<double>, OnsetFunction::kBands - 1> band_;
};

// How a metrical level (a pulse `ratio` tracked beats long) sits in the
// onsets: strength on its pulses, strength inside them (halves, thirds),
// and how even its pulses are (the weakest of every second and every third
// pulse against the strongest).
struct LevelReading {
    double ratio = 1, phase = 0;
    double on = 0, half = 0, third = 0, even2 = 1, even3 = 1;
};

LevelReading readLevel(const PulseReader& p, double ratio) {
    LevelReading best;
    best.ratio = ratio;
    const double span = static_cast<double>(p.beats() - 1);
    // Slower levels choose the phase that puts their pulses on the strongest beats.
    // Levels a third of a beat off the tracked one (2/3, 4/3) take their
    // phases in thirds of a beat.
    const bool thirds = std::abs(ratio * 3 - std::round(ratio * 3)) < 1e-6 && std::abs(ratio * 2 - std::round(ratio * 2)) > 1e-6;
    const int phases = thirds ? static_cast<int>(std::ceil(ratio * 3 - 1e-9)) : ratio > 1 ? static_cast<int>(std::ceil(ratio * 2 - 1e-9)) : 1;
    bool first = true;
    for (int k = 0; k < phases; ++k) {
        LevelReading r;
        r.ratio = ratio;
        r.phase = thirds ? k / 3.0 : ratio > 1 ? k * 0.5 : 0.0;
        double on = 0, half = 0, third = 0;
        std::array<double, 2> c2{};
        std::array<double, 3> c3{};
        std::array<int, 2> n2{};
        std::array<int, 3> n3{};
        int n = 0;
        for (double u = r.phase; u + ratio <= span; u += ratio, ++n) {
            const double s = p.strength(p.timeAt(u));
            on += s;
            half += p.strength(p.timeAt(u + ratio / 2));
            third += 0.5 * (p.strength(p.timeAt(u + ratio / 3)) + p.strength(p.timeAt(u + 2 * ratio / 3)));
            c2[static_cast<size_t>(n % 2)] += s;
            ++n2[static_cast<size_t>(n % 2)];
            c3[static_cast<size_t>(n % 3)] += s;
            ++n3[static_cast<size_t>(n % 3)];
        }
        if (n < 8) continue;
        r.on = on / n;
        r.half = half / n;
        r.third = third / n;
        const auto evenness = [](const auto& sums, const auto& counts) {
            double lo = 1e300, hi = 0;
            for (size_t i = 0; i < sums.size(); ++i) {
                const double m = counts[i] > 0 ? sums[i] / counts[i] : 0.0;
                lo = std::min(lo, m);
                hi = std::max(hi, m);
            }
            return hi > 0 ? lo / hi : 1.0;
        };
        r.even2 = evenness(c2, n2);
        r.even3 = evenness(c3, n3);
        if (first || r.on > best.on) best = r;
        first = false;
    }
    return best;
}

// How strong the pulses between a level's pulses must be (as a share of its
// own) for the level twice or three times as fast to be the beat: a half
// at 60 bpm wants half the strength, at 120 bpm two thirds, so that drums
// decide, not a preferred tempo, from 70 to 160 bpm. Above 160 bpm the
// demand grows three times as fast: songs are seldom written that fast,
// and continuous eighths must not double a beat.
double insertedPulsesNeeded(double fasterBpm) {
    return std::clamp(0.5 + 0.3 * std::log2(fasterBpm / 120.0) + 0.6 * std::max(0.0, std::log2(fasterBpm / 160.0)), 0.2, 1.0);
}

// Whether the pulses between a level's pulses, as a share of its own, are
// clearly strong enough for the level `fasterBpm` to be the beat, or clearly
// too weak for it: the tracker is a witness too, so leaving its level takes
// clear evidence.
constexpr double kLevelMargin = 0.08;
bool clearlyStrongEnough(double share, double fasterBpm) { return share >= insertedPulsesNeeded(fasterBpm) + kLevelMargin; }
bool clearlyTooWeak(double share, double fasterBpm) { return share < insertedPulsesNeeded(fasterBpm) - kLevelMargin; }

// Whether a level's pulses divide in three rather than in two.
bool dividesInThree(const LevelReading& level) { return level.on > 0 && level.third > 1.5 * level.half; }

// The felt beat among the tracked level and its multiples and divisions by
// two and three: move to a faster level while the pulses between this
// level's pulses are clearly strong enough, to a slower one while this
// level's extra pulses are clearly too weak.
LevelReading chooseLevel(const PulseReader& p, double trackedBpm) {
    constexpr double kSlowestBeat = 40, kFastestBeat = 240;
    LevelReading at = readLevel(p, 1.0);
    for (int step = 0; step < 4; ++step) {
        const double bpm = trackedBpm / at.ratio;
        bool moved = false;
        for (int m : {2, 3}) {
            if (bpm / m < kSlowestBeat) continue;
            const auto slower = readLevel(p, at.ratio * m);
            const double inner = m == 2 ? slower.half : slower.third;
            if (slower.on > 0 && clearlyTooWeak(inner / slower.on, bpm)) {
                at = slower;
                moved = true;
                break;
            }
        }
        if (moved) continue;
        if (at.on <= 0) break;
        const double half = at.half / at.on, third = at.third / at.on;
        if (third > half && bpm * 3 <= kFastestBeat && clearlyStrongEnough(third, bpm * 3)) {
            at = readLevel(p, at.ratio / 3);
        } else if (bpm * 2 <= kFastestBeat && clearlyStrongEnough(half, bpm * 2)) {
            at = readLevel(p, at.ratio / 2);
        } else {
            break;
        }
    }
    return at;
}

// How plainly a level's pulses alternate kick and backbeat: the snare band
// rising on every second pulse and not between, the kick band on the
// others. 1 for a plain rock backbeat on this level, about 0 on the levels
// twice as fast or slow (where both fall on the same pulses, or the snare
// between them), and 0 where the kick and the snare band both rise on the
// same pulses: that is an accent, not a backbeat.
double backbeat(const PulseReader& p, const LevelReading& level) {
    const double span = static_cast<double>(p.beats() - 1);
    std::array<double, 2> kick{}, snare{};
    int n = 0;
    for (double u = level.phase; u + level.ratio <= span; u += level.ratio, ++n) {
        const double t = p.timeAt(u);
        kick[static_cast<size_t>(n % 2)] += p.bandStrength(t, 0);
        snare[static_cast<size_t>(n % 2)] += p.bandStrength(t, 2);
    }
    if (n < 8) return 0;
    const auto contrast = [](double a, double b) { return a + b > 0 ? (a - b) / (a + b) : 0.0; };
    const double onTwo = contrast(snare[1], snare[0]), onOne = contrast(kick[0], kick[1]);
    if (onTwo * onOne <= 0) return 0;
    return std::abs(0.5 * (onTwo + onOne));
}

// How plainly a level's accents repeat every bar: the strongest correlation
// of the strengths on its pulses with the same strengths `lag` pulses
// later, over the whole piece (0 with too few pulses to tell).
double barRepeat(const PulseReader& p, const LevelReading& level, std::initializer_list<int> lags) {
    constexpr size_t kFewest = 16;
    const double span = static_cast<double>(p.beats() - 1);
    std::vector<double> s;
    for (double u = level.phase; u + level.ratio <= span; u += level.ratio) s.push_back(p.strength(p.timeAt(u)));
    if (s.size() < kFewest) return 0;
    const double mean = std::accumulate(s.begin(), s.end(), 0.0) / static_cast<double>(s.size());
    double best = 0;
    bool first = true;
    for (int lag : lags) {
        const auto k = static_cast<size_t>(lag);
        if (s.size() < k + kFewest / 2) continue;
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = k; i < s.size(); ++i) {
            const double a = s[i] - mean, b = s[i - k] - mean;
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        const double r = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
        if (first || r > best) best = r;
        first = false;
    }
    return best;
}

// The beat a listener counts, from the level the pulses chose:
// - a beat tracked on every third eighth (a dotted quarter) while the
//   music moves in quarters: the level two or four thirds as long whose
//   pulses land on clearly stronger onsets than the chosen one, without
//   eighths between them as strong (which a 6/8 would have);
// - a level whose accents repeat only every three bars (a dotted quarter
//   in 4/4 repeats its pattern every 8 of its pulses) gives way to the
//   level two or four thirds as long when that one's accents plainly repeat
//   every 2 or 4 of its pulses and this one's do not within 2 to 4;
// - then the level twice as fast or as slow on which kick and backbeat
//   alternate, when one plainly does and the level found does not; within
//   60 to 180 bpm, where a backbeat is counted as beats.
LevelReading feltLevel(const PulseReader& p, const LevelReading& chosen, double trackedBpm) {
    constexpr double kSlowestFelt = 50, kFastestFelt = 220;
    constexpr double kThreeTwoLead = 0.15, kThreeTwoEighths = 0.8;
    constexpr double kBarLead = 0.2;
    constexpr double kPlainBackbeat = 0.25, kBackbeatLead = 0.2;
    constexpr double kSlowestBackbeat = 60, kFastestBackbeat = 180;
    // A range's ends take in the tempi a tracker reads a hair beyond them.
    constexpr double kEdge = 0.01;
    const auto inRange = [&](double ratio, double lo, double hi) {
        const double bpm = trackedBpm / ratio;
        return bpm >= lo * (1 - kEdge) && bpm <= hi * (1 + kEdge);
    };
    LevelReading start = chosen;
    for (double m : {2.0 / 3.0, 4.0 / 3.0}) {
        if (!inRange(chosen.ratio * m, kSlowestFelt, kFastestFelt)) continue;
        const auto level = readLevel(p, chosen.ratio * m);
        if (level.on > start.on * (1 + kThreeTwoLead) && level.half < kThreeTwoEighths * level.on) start = level;
    }
    // The neighbours are not read 3 pulses apart: 3 of theirs are 2 or 4 of
    // this level's, which is this level's own evidence.
    const double barHere = barRepeat(p, start, {2, 3, 4});
    double barBest = barHere + kBarLead;
    const LevelReading beforeBar = start;
    for (double m : {2.0 / 3.0, 4.0 / 3.0}) {
        if (!inRange(beforeBar.ratio * m, kSlowestFelt, kFastestFelt)) continue;
        const auto level = readLevel(p, beforeBar.ratio * m);
        const double repeat = barRepeat(p, level, {2, 4});
        if (repeat >= barBest) {
            start = level;
            barBest = repeat;
        }
    }
    const double here = backbeat(p, start);
    LevelReading best = start;
    double bestScore = here;
    for (double m : {2.0, 0.5}) {
        if (!inRange(start.ratio * m, kSlowestBackbeat, kFastestBackbeat)) continue;
        const auto level = readLevel(p, start.ratio * m);
        const double score = backbeat(p, level);
        if (score >= kPlainBackbeat && score >= here + kBackbeatLead && score > bestScore) {
            best = level;
            bestScore = score;
        }
    }
    return best;
}

} // namespace

OnsetFunction onsetFunction(const std::vector<float>& mono, int sampleRate) {
    OnsetFunction out;
    out.hopSeconds = sampleRate > 0 ? static_cast<double>(kHop) / sampleRate : 0;
    if (mono.size() < static_cast<size_t>(kFrame) || sampleRate <= 0) return out;
    DFConfig cfg{};
    cfg.stepSize = kHop;
    cfg.frameLength = kFrame;
    cfg.DFType = DF_COMPLEXSD;
    cfg.dbRise = 3.0;
    cfg.adaptiveWhitening = false;
    cfg.whiteningRelaxCoeff = -1;
    cfg.whiteningFloor = -1;
    DetectionFunction df(cfg);
    std::vector<double> frame(kFrame);
    const size_t hops = mono.size() / kHop;
    out.values.reserve(hops);
    out.bands.reserve(hops);
    const double binHz = static_cast<double>(sampleRate) / kFrame;
    const std::array<int, OnsetFunction::kBands + 1> edges = {
        1, static_cast<int>(150 / binHz), static_cast<int>(800 / binHz), static_cast<int>(4000 / binHz), kFrame / 2};
    for (size_t h = 0; h < hops; ++h) {
        const size_t start = h * kHop;
        for (size_t i = 0; i < static_cast<size_t>(kFrame); ++i)
            frame[i] = start + i < mono.size() ? mono[start + i] : 0.0;
        const double v = df.processTimeDomain(frame.data());
        out.values.push_back(std::isfinite(v) ? v : 0.0);
        const double* mag = df.getSpectrumMagnitude();
        std::array<float, OnsetFunction::kBands> e{};
        for (int b = 0; b < OnsetFunction::kBands; ++b) {
            double sum = 0;
            for (int k = edges[static_cast<size_t>(b)]; k < edges[static_cast<size_t>(b) + 1]; ++k) sum += mag[k] * mag[k];
            e[static_cast<size_t>(b)] = static_cast<float>(sum);
        }
        out.bands.push_back(e);
    }
    return out;
}

TempoResult detectTempo(const OnsetFunction& onsets, int sampleRate) {
    TempoResult result;
    const auto& df = onsets.values;
    const double hop = onsets.hopSeconds;
    if (hop <= 0 || df.size() < static_cast<size_t>(4.0 / hop)) return result;
    if (*std::max_element(df.begin(), df.end()) <= 0) return result;

    const auto maxLag = static_cast<size_t>(60.0 / kSlowest / hop);
    const auto minLag = static_cast<size_t>(60.0 / kFastest / hop);
    const auto acf = autocorrelation(df, maxLag, minLag);
    const auto bpmToLag = [&](double bpm) { return 60.0 / bpm / hop; };

    // Autocorrelation peak between 60 and 200 bpm, refined by a parabola.
    double acfBpm = 0, acfPeak = 0;
    {
        const auto lo = static_cast<size_t>(std::floor(bpmToLag(200.0)));
        const auto hi = std::min(static_cast<size_t>(std::ceil(bpmToLag(60.0))), acf.size() - 2);
        size_t best = 0;
        for (size_t l = std::max<size_t>(lo, 1); l <= hi; ++l)
            if (acf[l] > acf[best] || best == 0) best = l;
        if (best > 0 && acf[best] > 0) {
            const double a = acf[best - 1], b = acf[best], c = acf[best + 1];
            const double den = a - 2 * b + c;
            const double shift = den < 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
            acfBpm = 60.0 / ((static_cast<double>(best) + shift) * hop);
            acfPeak = std::clamp(b, 0.0, 1.0);
        }
    }

    // Beat times (seconds) from the tracker, whose tempo prior is centred
    // on `centre` bpm. It writes one period per onset value into a sized
    // vector.
    const auto track = [&](double centre) {
        std::vector<double> dfCopy(df), beatPeriod(df.size(), 0.0), tempi, beats, times;
        TempoTrackV2 tracker(static_cast<float>(sampleRate), static_cast<size_t>(std::lround(hop * sampleRate)));
        tracker.calculateBeatPeriod(dfCopy, beatPeriod, tempi, centre, false);
        tracker.calculateBeats(dfCopy, beatPeriod, beats);
        times.reserve(beats.size());
        for (double b : beats) times.push_back(b * hop);
        return times;
    };
    constexpr double kUsualCentre = 120;
    result.beatTimes = track(kUsualCentre);

    double onGrid = 0;
    const double period = fitBeatPeriod(result.beatTimes, onGrid);
    double bpm = period > 0 ? 60.0 / period : acfBpm;
    if (!(bpm > 0) || !std::isfinite(bpm)) return result;

    if (period > 0 && result.beatTimes.size() >= 8) {
        const PulseReader pulses(onsets, result.beatTimes);
        const auto level = feltLevel(pulses, chooseLevel(pulses, bpm), bpm);
        result.compound = dividesInThree(level);
        if (level.ratio != 1.0) {
            std::vector<double> regridded;
            const double span = static_cast<double>(result.beatTimes.size() - 1);
            for (double u = level.phase; u <= span + 1e-9; u += level.ratio) regridded.push_back(pulses.timeAt(u));
            result.beatTimes = std::move(regridded);
            bpm /= level.ratio;
        }
        // The pulses between the felt beats were read halfway between
        // tracked beats (or between beats interpolated from a grid a third
        // off), where a played eighth seldom sits exactly. Beats tracked
        // near twice the felt tempo sit on the played eighths, so the level
        // twice as fast is judged again on them, by the evidence the level
        // choice moves up with: the pulses between the felt ones must be
        // clearly strong enough.
        constexpr double kFastestDouble = 220, kSameTempo = 0.04;
        if (2 * bpm <= kFastestDouble && !result.compound) {
            auto faster = track(2 * bpm);
            double fasterOnGrid = 0;
            const double fasterPeriod = fitBeatPeriod(faster, fasterOnGrid);
            const double fasterBpm = fasterPeriod > 0 ? 60.0 / fasterPeriod : 0;
            if (faster.size() >= 16 && std::abs(fasterBpm - 2 * bpm) <= kSameTempo * 2 * bpm) {
                const PulseReader fast(onsets, faster);
                const auto felt = readLevel(fast, 2.0);
                if (felt.on > 0 && clearlyStrongEnough(felt.half / felt.on, fasterBpm)) {
                    result.compound = dividesInThree(readLevel(fast, 1.0));
                    result.beatTimes = std::move(faster);
                    bpm = fasterBpm;
                    onGrid = fasterOnGrid;
                }
            }
        }
    }
    result.bpm = bpm;
    result.confidence = period > 0 ? onGrid : acfPeak * 0.5;
    const auto conf = [&](double b) { return std::clamp(valueAtLag(acf, bpmToLag(b)), 0.0, 1.0); };
    result.candidates.push_back({"beat_tracker", bpm, result.confidence});
    result.candidates.push_back({"half", bpm / 2, conf(bpm / 2)});
    result.candidates.push_back({"double", bpm * 2, conf(bpm * 2)});
    if (acfBpm > 0) result.candidates.push_back({"autocorrelation", acfBpm, acfPeak});
    return result;
}

} // namespace vellor::analysis
