#include "platform/audio/dsp/Equalizer.h"

#include "platform/audio/dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vellor::dsp {

namespace {
constexpr int kSubBlock = 32;        // coefficients are recomputed at most this often while gliding
constexpr double kGlideSeconds = 0.02;
constexpr double kFadeSeconds = 0.01;

// Two sections side by side in one four-lane vector: left and right of
// section 2p, then left and right of section 2p+1.
struct Pair {
    V4 b0, b1, b2, a1, a2, z1, z2;
};

// `count` sections in series over a stereo run. The sections are skewed by
// one sample each: while section s filters sample i, section s+1 filters
// sample i-1 (the output section s gave one step earlier), so two sections
// share each vector and their recursions overlap in the pipeline. The run
// starts and ends on the staircase where the first sections are already
// (or the last ones still) at work; there the sections outside the run
// keep their state. Every section does exactly the arithmetic of
// biquadTick().
template <int K>
void cascade(Pair* pairs, float* l, float* r, int frames) noexcept {
    constexpr int P = (K + 1) / 2;
    constexpr int last = K - 1; // the output section, `last` samples behind the input
    constexpr int outPair = last / 2;
    Pair q[P];
    for (int p = 0; p < P; ++p) q[p] = pairs[p];
    V4 y[P];
    for (int p = 0; p < P; ++p) y[p] = V4{};
    // One step: section s takes sample i - s. `keep` says per pair which
    // sections work on a sample of the run (edge steps only).
    auto step = [&](int i, const V4i* keep) {
        const V4 in = i < frames ? V4{l[i], r[i], 0.0f, 0.0f} : V4{};
        V4 x[P];
        x[0] = __builtin_shuffle(in, y[0], V4i{0, 1, 4, 5});
        for (int p = 1; p < P; ++p) x[p] = __builtin_shuffle(y[p - 1], y[p], V4i{2, 3, 4, 5});
        for (int p = 0; p < P; ++p) {
            const V4 out = q[p].b0 * x[p] + q[p].z1;
            const V4 z1 = q[p].b1 * x[p] - q[p].a1 * out + q[p].z2;
            const V4 z2 = q[p].b2 * x[p] - q[p].a2 * out;
            q[p].z1 = keep ? (keep[p] ? z1 : q[p].z1) : z1;
            q[p].z2 = keep ? (keep[p] ? z2 : q[p].z2) : z2;
            y[p] = out;
        }
        if (i >= last) {
            if constexpr (last % 2 == 0) {
                l[i - last] = y[outPair][0];
                r[i - last] = y[outPair][1];
            } else {
                l[i - last] = y[outPair][2];
                r[i - last] = y[outPair][3];
            }
        }
    };
    auto edge = [&](int i) {
        V4i keep[P];
        for (int p = 0; p < P; ++p) {
            const int s0 = 2 * p, s1 = 2 * p + 1;
            const bool on0 = i - s0 >= 0 && i - s0 < frames, on1 = s1 <= last && i - s1 >= 0 && i - s1 < frames;
            keep[p] = V4i{on0 ? -1 : 0, on0 ? -1 : 0, on1 ? -1 : 0, on1 ? -1 : 0};
        }
        step(i, keep);
    };
    const int total = frames + last;
    int i = 0;
    for (; i < std::min(last, total); ++i) edge(i);
    for (; i < frames; ++i) step(i, nullptr);
    for (; i < total; ++i) edge(i);
    for (int p = 0; p < P; ++p) pairs[p] = q[p];
}

using Cascade = void (*)(Pair*, float*, float*, int);
constexpr Cascade kCascades[] = {cascade<1>, cascade<2>, cascade<3>, cascade<4>,
                                 cascade<5>, cascade<6>, cascade<7>, cascade<8>};

bool usesGain(FilterType t) noexcept {
    return t == FilterType::Parametric || t == FilterType::LowShelf || t == FilterType::HighShelf;
}
FilterType toType(int v) noexcept {
    switch (v) {
    case 1: return FilterType::LowPass;
    case 2: return FilterType::HighPass;
    case 7: return FilterType::LowShelf;
    case 8: return FilterType::HighShelf;
    default: return FilterType::Parametric;
    }
}
float finiteClamp(float v, float lo, float hi, float fallback) noexcept {
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, lo, hi);
}
} // namespace

Equalizer::Equalizer(int bandCount) : bandCount_(std::clamp(bandCount, 1, kMaxBands)) {}

void Equalizer::setBandType(int band, FilterType type) noexcept {
    if (band < 0 || band >= bandCount_) return;
    store(params_[band].type, static_cast<int>(type));
}
void Equalizer::setBandFrequency(int band, float hz) noexcept {
    if (band < 0 || band >= bandCount_) return;
    store(params_[band].freq, finiteClamp(hz, 10.0f, 96000.0f, 1000.0f));
}
void Equalizer::setBandGain(int band, float db) noexcept {
    if (band < 0 || band >= bandCount_) return;
    store(params_[band].gain, finiteClamp(db, -96.0f, 24.0f, 0.0f));
}
void Equalizer::setBandBandwidth(int band, float octaves) noexcept {
    if (band < 0 || band >= bandCount_) return;
    store(params_[band].bandwidth, finiteClamp(octaves, 0.05f, 5.0f, 1.0f));
}
void Equalizer::setBandBypass(int band, bool bypass) noexcept {
    if (band < 0 || band >= bandCount_) return;
    store(params_[band].bypass, bypass);
}
Equalizer::Band Equalizer::band(int band) const noexcept {
    Band b;
    if (band < 0 || band >= bandCount_) return b;
    const BandParams& p = params_[band];
    b.type = toType(load(p.type));
    b.frequency = load(p.freq);
    b.gain = load(p.gain);
    b.bandwidth = load(p.bandwidth);
    b.bypass = load(p.bypass);
    return b;
}
void Equalizer::setGlobalGain(float db) noexcept { store(globalGain_, finiteClamp(db, -96.0f, 24.0f, 0.0f)); }

void Equalizer::prepare(double sampleRate, int maxFrames) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    maxFrames_ = std::max(1, maxFrames);
    dry_.prepare(maxFrames_);
    smoothing_ = 1.0f - onePoleCoeff(kGlideSeconds, sampleRate_ / kSubBlock);
    const int fade = static_cast<int>(kFadeSeconds * sampleRate_);
    unit_.setLength(fade);
    gain_.setLength(fade);
    for (auto& r : run_) r.engaged.setLength(fade);
    reset();
}

void Equalizer::reset() noexcept {
    fresh_ = true;
    startup_ = true;
    for (auto& r : run_) {
        for (auto& s : r.state) s.clear();
        r.primed = false;
    }
}

void Equalizer::design(BandRun& run) noexcept {
    run.coeffs = designBiquad(run.type, sampleRate_, std::exp2(run.logFreq), run.gain, run.bandwidth);
}

bool Equalizer::updateBand(BandRun& run, const BandParams& p, bool snap) noexcept {
    const FilterType type = toType(load(p.type));
    const float logFreq = run.logOf(load(p.freq), [](float hz) { return std::log2(hz); });
    const float gain = load(p.gain);
    const float bw = load(p.bandwidth);
    if (snap || !run.primed || type != run.type) {
        // A new shape starts from its target values; gliding between shapes
        // would pass through meaningless filters.
        run.type = type;
        run.logFreq = logFreq;
        run.gain = gain;
        run.bandwidth = bw;
        run.primed = true;
        design(run);
        return true;
    }
    const float df = logFreq - run.logFreq, dg = gain - run.gain, db = bw - run.bandwidth;
    if (df == 0.0f && dg == 0.0f && db == 0.0f) return true;
    const bool close = std::fabs(df) < 1e-4f && std::fabs(dg) < 1e-3f && std::fabs(db) < 1e-4f;
    if (close) {
        run.logFreq = logFreq;
        run.gain = gain;
        run.bandwidth = bw;
    } else {
        run.logFreq += smoothing_ * df;
        run.gain += smoothing_ * dg;
        run.bandwidth += smoothing_ * db;
    }
    design(run);
    return close;
}

void Equalizer::process(float* const* channels, int numChannels, int frames) noexcept {
    if (frames <= 0 || numChannels <= 0 || maxFrames_ == 0) return;
    const bool bypassed = load(bypass_);
    if (startup_) unit_.snap(bypassed ? 0.0f : 1.0f);
    startup_ = false;
    unit_.setTarget(bypassed ? 0.0f : 1.0f);
    if (!unit_.ramping() && unit_.current() == 0.0f) {
        if (!fresh_) {
            // Out of the path: the next engagement starts from clean filter
            // states and the settings as they are then (the unit fades in).
            for (auto& r : run_)
                for (auto& s : r.state) s.clear();
            fresh_ = true;
        }
        return;
    }
    DenormalGuard guard;
    forEachChunk(channels, numChannels, frames, maxFrames_,
                 [this](float* const* ch, int nch, int n) { processChunk(ch, nch, n); });
}

void Equalizer::processChunk(float* const* ch, int nch, int frames) noexcept {
    const bool snap = fresh_;
    const bool unitRamp = unit_.ramping();
    if (unitRamp) dry_.keep(ch, nch, frames);

    // Which bands are in the path for this chunk. Fully engaged bands run as
    // one cascade per sample (the filters of neighbouring bands overlap in
    // the pipeline); a band fading in or out runs on its own afterwards.
    bool settled[kMaxBands];
    bool active[kMaxBands];
    for (int b = 0; b < bandCount_; ++b) {
        BandRun& run = run_[b];
        const BandParams& p = params_[b];
        const bool bypassed = load(p.bypass);
        if (snap) run.engaged.snap(bypassed ? 0.0f : 1.0f);
        run.engaged.setTarget(bypassed ? 0.0f : 1.0f);
        settled[b] = updateBand(run, p, snap);
        const bool flat = usesGain(run.type) && run.gain == 0.0f && settled[b];
        active[b] = !((!run.engaged.ramping() && run.engaged.current() == 0.0f) || flat);
        // Out of the path (or an identity filter): costs nothing; restart clean.
        if (!active[b])
            for (auto& st : run.state) st.clear();
    }

    // With every band settled and none fading, each sub-block would do the
    // same: run the chunk in one go.
    bool steady = true;
    for (int b = 0; b < bandCount_; ++b)
        if (active[b] && (!settled[b] || run_[b].engaged.ramping())) steady = false;
    const int step = steady ? frames : kSubBlock;
    for (int start = 0; start < frames; start += step) {
        const int n = std::min(step, frames - start);
        int cascade[kMaxBands];
        int count = 0;
        for (int b = 0; b < bandCount_; ++b) {
            if (!active[b]) continue;
            BandRun& run = run_[b];
            if (!settled[b] && start > 0) settled[b] = updateBand(run, params_[b], false);
            if (!run.engaged.ramping() && run.engaged.current() == 1.0f) cascade[count++] = b;
        }
        if (count > 0) {
            BiquadCoeffs c[kMaxBands];
            BiquadState sl[kMaxBands], sr[kMaxBands];
            for (int j = 0; j < count; ++j) {
                c[j] = run_[cascade[j]].coeffs;
                sl[j] = run_[cascade[j]].state[0];
                sr[j] = run_[cascade[j]].state[1];
            }
            float* l = ch[0] + start;
            if (nch == 2 && count == 1) {
                // A single band runs four samples at a time: faster than the
                // skewed form, whose recursion then has nothing to overlap.
                float* lr[2] = {l, ch[1] + start};
                BiquadState st[2] = {sl[0], sr[0]};
                biquadBlock(c[0], st, lr, 2, n);
                sl[0] = st[0];
                sr[0] = st[1];
            } else if (nch == 2) {
                static_assert(kMaxBands <= static_cast<int>(std::size(kCascades)));
                Pair pairs[kMaxBands / 2];
                for (int j = 0; j < count; j += 2) {
                    const BiquadCoeffs& e = c[j];
                    const BiquadCoeffs o = j + 1 < count ? c[j + 1] : BiquadCoeffs{0, 0, 0, 0, 0};
                    const BiquadState oz = j + 1 < count ? sl[j + 1] : BiquadState{};
                    const BiquadState orr = j + 1 < count ? sr[j + 1] : BiquadState{};
                    pairs[j / 2] = {V4{e.b0, e.b0, o.b0, o.b0}, V4{e.b1, e.b1, o.b1, o.b1}, V4{e.b2, e.b2, o.b2, o.b2},
                                    V4{e.a1, e.a1, o.a1, o.a1}, V4{e.a2, e.a2, o.a2, o.a2},
                                    V4{sl[j].z1, sr[j].z1, oz.z1, orr.z1}, V4{sl[j].z2, sr[j].z2, oz.z2, orr.z2}};
                }
                kCascades[count - 1](pairs, l, ch[1] + start, n);
                for (int j = 0; j < count; ++j) {
                    const Pair& q = pairs[j / 2];
                    const int at = 2 * (j & 1);
                    sl[j] = {q.z1[at], q.z2[at]};
                    sr[j] = {q.z1[at + 1], q.z2[at + 1]};
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    float x = l[i];
                    for (int j = 0; j < count; ++j) x = biquadTick(c[j], sl[j], x);
                    l[i] = x;
                }
            }
            for (int j = 0; j < count; ++j) {
                run_[cascade[j]].state[0] = sl[j];
                run_[cascade[j]].state[1] = sr[j];
            }
        }
        for (int b = 0; b < bandCount_; ++b) {
            BandRun& run = run_[b];
            if (!active[b] || (!run.engaged.ramping() && run.engaged.current() == 1.0f)) continue;
            const BiquadCoeffs c = run.coeffs;
            float w[kSubBlock];
            for (int i = 0; i < n; ++i) w[i] = run.engaged.next();
            for (int cidx = 0; cidx < nch; ++cidx) {
                float* x = ch[cidx] + start;
                BiquadState st = run.state[cidx];
                for (int i = 0; i < n; ++i) {
                    const float y = biquadTick(c, st, x[i]);
                    x[i] += w[i] * (y - x[i]);
                }
                run.state[cidx] = st;
            }
        }
    }

    const float g = globalLinear_(load(globalGain_), dbToGain);
    if (snap) gain_.snap(g);
    gain_.setTarget(g);
    if (gain_.ramping() || gain_.current() != 1.0f) {
        for (int i = 0; i < frames; ++i) {
            const float gi = gain_.next();
            for (int c = 0; c < nch; ++c) ch[c][i] *= gi;
        }
    }
    if (unitRamp) dry_.blendInto(ch, nch, frames, unit_);
    fresh_ = false;
}

} // namespace vellor::dsp
