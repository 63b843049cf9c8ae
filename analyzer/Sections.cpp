#include "analyzer/Sections.h"

#include "analyzer/Spectrum.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>

namespace vellor::analysis {
namespace {

constexpr int kMinSectionBars = 2;
constexpr int kMaxBars = 10000;
// Two segments count as one section played again when, laid bar over bar,
// they are at least this alike (1 is identical) and more alike than the
// bars inside either of them.
constexpr double kRepeatSimilarity = 0.8;

using Features = std::vector<std::vector<double>>;

// Two views of every bar: `texture` (timbre, loudness, onset activity and
// harmony smoothed over neighbouring bars) drives the boundaries, since
// sections change in texture while chords change every bar; `content` keeps
// each bar's own harmony, to recognise a section played again.
struct BarFeatures {
    Features texture;
    Features content;
};

constexpr int kChroma = 12;
constexpr int kBands = OnsetFunction::kBands;
constexpr int kDims = kChroma + kBands + 2; // chroma, band shape, loudness, onsets
constexpr double kEnergyFloor = 1e-6;

// z-scores each dimension across the song and applies the group weights.
// Floors keep near-constant dimensions from turning noise into structure.
void normalise(Features& f, double chromaWeight) {
    const auto bars = static_cast<double>(f.size());
    for (int d = 0; d < kDims; ++d) {
        const auto du = static_cast<size_t>(d);
        double mean = 0, var = 0;
        for (const auto& v : f) mean += v[du];
        mean /= bars;
        for (const auto& v : f) var += (v[du] - mean) * (v[du] - mean);
        const double floor = d < kChroma ? 0.05 : d < kChroma + kBands ? 0.1 : 0.05;
        const double weight = d < kChroma ? chromaWeight / std::sqrt(double(kChroma))
                              : d < kChroma + kBands ? 1.0 / std::sqrt(double(kBands))
                                                     : 0.7;
        const double sd = std::max(std::sqrt(var / bars), floor);
        for (auto& v : f) v[du] = (v[du] - mean) / sd * weight;
    }
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return std::log10(kEnergyFloor);
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

BarFeatures barFeatures(const Spectrogram& spec, const OnsetFunction& onsets, double barSeconds, int bars) {
    Features raw(static_cast<size_t>(bars), std::vector<double>(kDims, 0.0));
    for (int b = 0; b < bars; ++b) {
        auto& v = raw[static_cast<size_t>(b)];
        const double t0 = b * barSeconds, t1 = t0 + barSeconds;

        // Harmony: constant-Q frames of the bar folded into pitch classes.
        auto first = static_cast<size_t>(std::ceil(t0 / spec.hopSeconds));
        auto last = static_cast<size_t>(std::ceil(t1 / spec.hopSeconds));
        if (last <= first) last = first + 1; // a bar shorter than a hop takes the nearest frame
        if (!spec.frames.empty()) {
            first = std::min(first, spec.frames.size() - 1);
            last = std::min(last, spec.frames.size());
        }
        for (size_t i = first; i < last; ++i) {
            const auto pcs = pitchClasses(spec.frames[i]);
            for (int c = 0; c < kChroma; ++c) v[static_cast<size_t>(c)] += pcs.all[static_cast<size_t>(c)];
        }
        const double peak = *std::max_element(v.begin(), v.begin() + kChroma);
        for (int c = 0; c < kChroma; ++c) v[static_cast<size_t>(c)] = peak > 1e-9 ? v[static_cast<size_t>(c)] / peak : 0.0;

        // Texture: band energies and onset strength of the bar's hops. The
        // bands take the median of their hops' log energies, and cymbals
        // (above 4 kHz) are left out of everything, so
        // that a crash ringing over the first bars of a section does not make
        // them look like the louder section before.
        std::array<std::vector<double>, kBands> band;
        std::vector<double> loudHops;
        double onset = 0;
        size_t n = 0;
        if (onsets.hopSeconds > 0 && !onsets.values.empty()) {
            auto a = static_cast<size_t>(t0 / onsets.hopSeconds);
            auto z = static_cast<size_t>(t1 / onsets.hopSeconds);
            a = std::min(a, onsets.values.size() - 1);
            z = std::clamp(z, a + 1, onsets.values.size());
            for (size_t i = a; i < z; ++i, ++n) {
                // Rises of the bands below 4 kHz: notes and drums start
                // there, while a cymbal's noise only decays.
                if (i > 0)
                    for (int k = 0; k < kBands - 1; ++k)
                        onset += std::max(0.0, std::sqrt(static_cast<double>(onsets.bands[i][static_cast<size_t>(k)])) -
                                                   std::sqrt(static_cast<double>(onsets.bands[i - 1][static_cast<size_t>(k)])));
                double total = 0;
                for (int k = 0; k < kBands; ++k) {
                    const double e = onsets.bands[i][static_cast<size_t>(k)];
                    band[static_cast<size_t>(k)].push_back(std::log10(e + kEnergyFloor));
                    if (k < kBands - 1) total += e;
                }
                loudHops.push_back(std::log10(total + kEnergyFloor));
            }
        }
        const double hops = static_cast<double>(std::max<size_t>(n, 1));
        const double loud = quantile(loudHops, 0.5);
        for (int k = 0; k < kBands - 1; ++k)
            v[static_cast<size_t>(kChroma + k)] = quantile(band[static_cast<size_t>(k)], 0.5) - loud;
        v[kChroma + kBands] = loud;
        v[kChroma + kBands + 1] = std::log10(kEnergyFloor + onset / hops);
    }

    BarFeatures out;
    out.content = raw;
    normalise(out.content, 1.0);
    out.texture = raw;
    for (int b = 0; b < bars; ++b)
        for (int c = 0; c < kChroma; ++c) {
            double sum = 0;
            int n = 0;
            for (int k = std::max(0, b - 1); k <= std::min(bars - 1, b + 1); ++k, ++n) sum += raw[static_cast<size_t>(k)][static_cast<size_t>(c)];
            out.texture[static_cast<size_t>(b)][static_cast<size_t>(c)] = sum / n;
        }
    normalise(out.texture, 0.5);
    return out;
}

class Similarity {
public:
    explicit Similarity(const Features& f) : f_(f) {
        const size_t n = f.size();
        std::vector<double> d2;
        const size_t band = n <= 400 ? n : 32;
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n && j <= i + band; ++j) d2.push_back(dist2(i, j));
        if (!d2.empty()) {
            auto mid = d2.begin() + static_cast<std::ptrdiff_t>(d2.size() / 2);
            std::nth_element(d2.begin(), mid, d2.end());
            scale_ = *mid;
        }
        if (!(scale_ > 1e-9)) scale_ = 1.0;
    }
    double operator()(size_t i, size_t j) const { return std::exp(-dist2(i, j) / scale_ * 0.5); }
    size_t size() const { return f_.size(); }

private:
    double dist2(size_t i, size_t j) const {
        double s = 0;
        for (size_t d = 0; d < f_[i].size(); ++d) {
            const double x = f_[i][d] - f_[j][d];
            s += x * x;
        }
        return s;
    }
    const Features& f_;
    double scale_ = 1.0;
};

// Novelty of a boundary before bar i: similarity within each side minus
// similarity across, over `w` bars either side with a Gaussian taper.
std::vector<double> noveltyCurve(const Similarity& S, int w) {
    const int n = static_cast<int>(S.size());
    std::vector<double> nov(static_cast<size_t>(n), 0.0);
    const auto g = [w](int a) { const double x = (a - 0.5) / w; return std::exp(-2.0 * x * x); };
    for (int i = 1; i < n; ++i) {
        double within = 0, wWithin = 0, across = 0, wAcross = 0;
        for (int a = 1; a <= w; ++a)
            for (int b = 1; b <= w; ++b) {
                const double wt = g(a) * g(b);
                const int pa = i - a, pb = i - b, qa = i + a - 1, qb = i + b - 1;
                if (a != b) {
                    if (pa >= 0 && pb >= 0) { within += wt * S(static_cast<size_t>(pa), static_cast<size_t>(pb)); wWithin += wt; }
                    if (qa < n && qb < n) { within += wt * S(static_cast<size_t>(qa), static_cast<size_t>(qb)); wWithin += wt; }
                }
                if (pa >= 0 && qb < n) { across += wt * S(static_cast<size_t>(pa), static_cast<size_t>(qb)); wAcross += wt; }
            }
        if (wWithin > 0 && wAcross > 0) nov[static_cast<size_t>(i)] = within / wWithin - across / wAcross;
    }
    return nov;
}

std::vector<int> pickBoundaries(const std::vector<double>& nov, int bars) {
    std::vector<int> cands;
    double mean = 0, var = 0;
    int count = 0;
    for (int i = 1; i < bars; ++i) { mean += nov[static_cast<size_t>(i)]; ++count; }
    if (count == 0) return {};
    mean /= count;
    for (int i = 1; i < bars; ++i) var += (nov[static_cast<size_t>(i)] - mean) * (nov[static_cast<size_t>(i)] - mean);
    const double threshold = std::max(0.12, mean + 0.5 * std::sqrt(var / count));
    for (int i = kMinSectionBars; i <= bars - kMinSectionBars; ++i) {
        const double v = nov[static_cast<size_t>(i)];
        if (v < threshold) continue;
        bool peak = true;
        for (int d = -2; d <= 2 && peak; ++d) {
            const int j = i + d;
            if (d == 0 || j < 1 || j >= bars) continue;
            const double u = nov[static_cast<size_t>(j)];
            if (u > v || (u == v && j < i)) peak = false;
        }
        if (peak) cands.push_back(i);
    }
    std::sort(cands.begin(), cands.end(), [&](int a, int b) { return nov[static_cast<size_t>(a)] > nov[static_cast<size_t>(b)]; });
    std::vector<int> chosen;
    for (int c : cands) {
        bool ok = true;
        for (int x : chosen) ok = ok && std::abs(x - c) >= kMinSectionBars;
        if (ok) chosen.push_back(c);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

struct Segment {
    int first = 0; // bar index, inclusive
    int last = 0;  // inclusive
    int length() const { return last - first + 1; }
};

double selfSimilarity(const Similarity& S, const Segment& s) {
    double sum = 0;
    int n = 0;
    for (int i = s.first; i <= s.last; ++i)
        for (int j = i + 1; j <= s.last; ++j, ++n) sum += S(static_cast<size_t>(i), static_cast<size_t>(j));
    return n > 0 ? sum / n : 1.0;
}

// Bar-by-bar similarity of two segments laid over each other (allowing one
// bar of misalignment).
double alignedSimilarity(const Similarity& S, const Segment& a, const Segment& b) {
    double best = 0;
    for (int off = -1; off <= 1; ++off) {
        double sum = 0;
        int n = 0;
        for (int k = 0; k < a.length(); ++k) {
            const int j = b.first + k + off;
            if (j < b.first || j > b.last) continue;
            sum += S(static_cast<size_t>(a.first + k), static_cast<size_t>(j));
            ++n;
        }
        if (n >= std::min({kMinSectionBars, a.length(), b.length()}) && n > 0) best = std::max(best, sum / n);
    }
    return best;
}

// Bars up to and including the one of the last note: the last hop whose
// energy below 4 kHz doubles within two hops while loud enough to be heard
// (a decaying chord or cymbal only falls).
int barsToLastOnset(const OnsetFunction& onsets, double barSeconds) {
    const auto& bands = onsets.bands;
    if (bands.size() < 3 || onsets.hopSeconds <= 0) return 0;
    std::vector<double> level(bands.size());
    for (size_t h = 0; h < bands.size(); ++h) {
        double e = 0;
        for (int k = 0; k < OnsetFunction::kBands - 1; ++k) e += bands[h][static_cast<size_t>(k)];
        level[h] = std::log10(e + kEnergyFloor);
    }
    const double typical = quantile(level, 0.5);
    for (size_t h = bands.size(); h-- > 2;)
        if (level[h] - level[h - 2] > std::log10(2.0) && level[h] > typical - 3.0)
            return static_cast<int>(static_cast<double>(h - 1) * onsets.hopSeconds / barSeconds) + 1;
    return 0;
}

} // namespace

std::vector<std::string> nameSegments(const std::vector<int>& cluster) {
    std::map<int, int> size;
    for (int c : cluster) ++size[c];
    std::map<int, std::string> repeatedName;
    int repeatedSeen = 0;
    std::vector<std::string> base;
    for (size_t i = 0; i < cluster.size(); ++i) {
        const int c = cluster[i];
        if (size[c] > 1) {
            auto it = repeatedName.find(c);
            if (it == repeatedName.end()) {
                const char* n = repeatedSeen == 0 ? "verse" : repeatedSeen == 1 ? "chorus" : "bridge";
                ++repeatedSeen;
                it = repeatedName.emplace(c, n).first;
            }
            base.push_back(it->second);
        } else if (i == 0) {
            base.push_back("intro");
        } else if (i + 1 == cluster.size()) {
            base.push_back("outro");
        } else {
            base.push_back("bridge");
        }
    }
    std::map<std::string, int> total, running;
    for (const auto& b : base) ++total[b];
    std::vector<std::string> names;
    for (const auto& b : base)
        names.push_back(total[b] > 1 ? b + " " + std::to_string(++running[b]) : b);
    return names;
}

SectionResult detectSections(const std::vector<float>& mono, int sampleRate, const OnsetFunction& onsets,
                             double bpm, int beatsPerBar) {
    SectionResult r;
    r.bpm = bpm;
    r.beatsPerBar = beatsPerBar;
    const double duration = sampleRate > 0 ? static_cast<double>(mono.size()) / sampleRate : 0.0;
    const double barSeconds = beatsPerBar * 60.0 / bpm;
    if (!(barSeconds > 0) || !std::isfinite(barSeconds) || duration <= 0) return r;
    // A tail shorter than a twentieth of a bar (the fade of the last note, or
    // a tempo a hair off) does not make a bar of its own.
    const double barsExact = std::ceil(duration / barSeconds - 0.05);
    const int bars = static_cast<int>(std::clamp(barsExact, 1.0, static_cast<double>(kMaxBars)));
    r.totalBars = bars;

    std::vector<Segment> segs;
    std::vector<double> strength; // clarity of the boundary at each segment start, 0..1
    std::vector<int> cluster;
    if (bars < 2 * kMinSectionBars) {
        segs.push_back({0, bars - 1});
        strength.push_back(1.0);
        cluster.push_back(0);
    } else {
        const auto spec = constantQSpectrogram(mono, sampleRate);
        // What rings on after the last note (a held chord, a cymbal, a
        // reverb tail) belongs to the last section: boundaries are looked
        // for up to the bar of the last onset only.
        const int heard = std::max(2 * kMinSectionBars, std::min(bars, barsToLastOnset(onsets, barSeconds)));
        const int analysed = std::min(bars, heard);
        const auto feats = barFeatures(spec, onsets, barSeconds, analysed);
        const Similarity texture(feats.texture), content(feats.content);
        const int w = analysed >= 16 ? 4 : std::max(1, analysed / 4);
        const auto nov = noveltyCurve(texture, w);
        const auto cuts = pickBoundaries(nov, analysed);
        const double top = std::max(1e-9, *std::max_element(nov.begin(), nov.end()));
        int start = 0;
        strength.push_back(1.0);
        for (int c : cuts) {
            segs.push_back({start, c - 1});
            strength.push_back(std::clamp(nov[static_cast<size_t>(c)] / top, 0.0, 1.0));
            start = c;
        }
        segs.push_back({start, analysed - 1});

        // A segment joins the cluster of the earlier segment it matches best.
        std::vector<double> self(segs.size());
        for (size_t i = 0; i < segs.size(); ++i) self[i] = selfSimilarity(content, segs[i]);
        int nextCluster = 0;
        for (size_t i = 0; i < segs.size(); ++i) {
            int best = -1;
            double bestSim = 0;
            for (size_t j = 0; j < i; ++j) {
                const double sim = alignedSimilarity(content, segs[i], segs[j]);
                if (sim >= kRepeatSimilarity && sim >= 0.5 * (self[i] + self[j]) && sim > bestSim) {
                    bestSim = sim;
                    best = static_cast<int>(j);
                }
            }
            cluster.push_back(best >= 0 ? cluster[static_cast<size_t>(best)] : nextCluster++);
        }
        segs.back().last = bars - 1;
    }

    const auto names = nameSegments(cluster);
    for (size_t i = 0; i < segs.size(); ++i) {
        Section s;
        s.name = names[i];
        s.startBar = segs[i].first + 1;
        s.endBar = segs[i].last + 1;
        s.startTime = segs[i].first * barSeconds;
        s.endTime = i + 1 == segs.size() ? duration : (segs[i].last + 1) * barSeconds;
        const double next = i + 1 < strength.size() ? strength[i + 1] : 1.0;
        s.confidence = 0.5 * (strength[i] + next);
        r.sections.push_back(s);
    }
    return r;
}

} // namespace vellor::analysis
