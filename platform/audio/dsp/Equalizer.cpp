#include "platform/audio/dsp/Equalizer.h"

#include "platform/audio/dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h> // declares the fused multiply-add built-ins used on the wide path
#endif

namespace vellor::dsp {

namespace {
constexpr int kSubBlock = 32;        // coefficients are recomputed at most this often while gliding
constexpr double kGlideSeconds = 0.02;
constexpr double kFadeSeconds = 0.01;

// The cascade's form of a section (see detail::SectionBank): y = b0 x + z1,
// z1' = c1 x - a1 z1 + z2, z2' = c2 x - a2 z1, with c1 = b1 - a1 b0 and
// c2 = b2 - a2 b0 (the state of biquadTick(), a new z1 one multiply-add
// away from the old one where biquadTick waits for y first).
using Bank = detail::SectionBank;
static_assert(Equalizer::kMaxBands <= 8 && kMaxChannels <= 2);

void setSection(Bank& bank, int s, const BiquadCoeffs& c) noexcept {
    const double b0 = c.b0;
    bank.b0[s] = c.b0;
    bank.c1[s] = static_cast<float>(c.b1 - c.a1 * b0);
    bank.c2[s] = static_cast<float>(c.b2 - c.a2 * b0);
    bank.na1[s] = -c.a1;
    bank.na2[s] = -c.a2;
}

bool sameCoeffs(const BiquadCoeffs& a, const BiquadCoeffs& b) noexcept {
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

// How the kernels lay sections out in vectors: both channels of four
// sections in eight lanes (left low, right high: wide path), one channel of
// four sections in four lanes (mono), or both channels of two sections in
// four lanes (left, right, left, right: base path). Section s of a group
// always takes its input from section s-1 in the lanes below it.
enum class Layout { Halves, Single, Pairs };

// a * b + c, as one fused operation on the wide path.
template <bool fused, class V>
[[gnu::always_inline]] inline V mulAdd(const V& a, const V& b, const V& c) noexcept {
#if defined(__x86_64__)
    if constexpr (fused) {
        if constexpr (sizeof(V) == 32)
            return __builtin_ia32_vfmaddps256(a, b, c);
        else
            return __builtin_ia32_vfmaddps(a, b, c);
    }
#endif
    return a * b + c;
}

// `K` sections in series over a run of one or two channels. Section s works
// S samples behind section s-1: while section s-1 filters sample i, section
// s filters sample i - S, so all sections step together in a few vectors
// and the input a section takes next was made at least one step earlier.
// The run starts and ends on the staircase where the first sections are
// already (or the last ones still) at work; there the sections outside the
// run keep their state. On runs long enough, those steps are laid out one
// by one (which sections are at work is then known when compiling); short
// runs work it out step by step.
template <int K, Layout layout, bool fused>
struct Cascade {
    using V = std::conditional_t<layout == Layout::Halves, V8, V4>;
    using M = decltype(V{} < V{});
    static constexpr int C = layout == Layout::Single ? 1 : 2; // channels
    static constexpr int Q = layout == Layout::Pairs ? 2 : 4;  // sections in a vector
    static constexpr int W = static_cast<int>(sizeof(V) / sizeof(float)); // lanes
    static constexpr int G = (K + Q - 1) / Q;                  // vectors
    // The stagger: long enough that the path from a section's output
    // through the next section's state is not the slowest chain of a step
    // (with fused multiply-adds three steps, without them two).
    static constexpr int S = fused ? 3 : 2;
    static constexpr int last = K - 1;
    static constexpr int lag = S * last;           // the output section runs this far behind the input
    static constexpr int rise = lag > 1 ? lag : 1; // steps until every section is at work
    static constexpr int H = S - 2;                // outputs kept from earlier steps

    static constexpr int sectionOf(int g, int lane) noexcept {
        return layout == Layout::Pairs ? 2 * g + lane / 2 : 4 * g + lane % 4;
    }

    // How a step is run: while sections join, all at work, while sections
    // leave, or (short runs) sections joining and leaving as the step finds.
    enum Phase { Rise, Steady, Fall, Short };

    V b0[G], c1[G], c2[G], na1[G], na2[G];
    V z1[G], z2[G], p[G]; // p = z2 + c1 * (the section's next input)
    V x[G], xn[G];        // each section's input now and at the next step
    V hist[H > 0 ? H : 1][G]; // outputs of the last H steps, newest first
    float* l;
    float* r;
    int frames;

    [[gnu::always_inline]] Cascade(const Bank& bank, float* const* ch, int frames_) noexcept
        : l(ch[0]), r(ch[C - 1]), frames(frames_) {
        for (int g = 0; g < G; ++g) {
            b0[g] = coeff(bank.b0, g), c1[g] = coeff(bank.c1, g), c2[g] = coeff(bank.c2, g);
            na1[g] = coeff(bank.na1, g), na2[g] = coeff(bank.na2, g);
            z1[g] = state(bank.z1, g);
            z2[g] = state(bank.z2, g);
            x[g] = xn[g] = V{};
            for (int h = 0; h < H; ++h) hist[h][g] = V{};
        }
        x[0] = shiftUp(inputNear(0), V{});
        xn[0] = shiftUp(inputNear(1), V{});
        for (int g = 0; g < G; ++g) p[g] = mulAdd<fused>(c1[g], x[g], z2[g]);
    }

    // Group g of a coefficient (the same for both channels) or of a state.
    [[gnu::always_inline]] static V coeff(const float* c, int g) noexcept {
        if constexpr (layout == Layout::Halves)
            return join8(load4(c + 4 * g), load4(c + 4 * g));
        else if constexpr (layout == Layout::Single)
            return load4(c + 4 * g);
        else
            return V4{c[2 * g], c[2 * g], c[2 * g + 1], c[2 * g + 1]};
    }
    [[gnu::always_inline]] static V state(const float (&z)[2][8], int g) noexcept {
        if constexpr (layout == Layout::Halves)
            return join8(load4(z[0] + 4 * g), load4(z[1] + 4 * g));
        else if constexpr (layout == Layout::Single)
            return load4(z[0] + 4 * g);
        else
            return V4{z[0][2 * g], z[1][2 * g], z[0][2 * g + 1], z[1][2 * g + 1]};
    }
    [[gnu::always_inline]] static void putState(float (&z)[2][8], int g, const V& v) noexcept {
        if constexpr (layout == Layout::Halves) {
            store4(z[0] + 4 * g, __builtin_shufflevector(v, v, 0, 1, 2, 3));
            store4(z[1] + 4 * g, __builtin_shufflevector(v, v, 4, 5, 6, 7));
        } else if constexpr (layout == Layout::Single) {
            store4(z[0] + 4 * g, v);
        } else {
            z[0][2 * g] = v[0], z[1][2 * g] = v[1], z[0][2 * g + 1] = v[2], z[1][2 * g + 1] = v[3];
        }
    }

    // Every channel's lanes moved up by one section, the lowest section
    // taking the top one of `below`.
    [[gnu::always_inline]] static V shiftUp(const V& below, const V& v) noexcept {
        if constexpr (layout == Layout::Halves) {
            return __builtin_shufflevector(below, v, 3, 8, 9, 10, 7, 12, 13, 14);
        } else if constexpr (layout == Layout::Single) {
#if defined(__SSE2__)
            // Both rotated up by one lane, then the lowest lane from `below`.
            return _mm_move_ss(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 3)), _mm_shuffle_ps(below, below, 3));
#else
            return __builtin_shufflevector(below, v, 3, 4, 5, 6);
#endif
        } else {
#if defined(__SSE2__)
            return _mm_shuffle_ps(below, v, _MM_SHUFFLE(1, 0, 3, 2));
#else
            return __builtin_shufflevector(below, v, 2, 3, 4, 5);
#endif
        }
    }

    // Sample i of each channel in the top section's lanes (zero outside the run).
    [[gnu::always_inline]] V inputNear(int i) const noexcept {
        if (i >= frames) return V{};
        if constexpr (layout == Layout::Halves)
            return V8{0, 0, 0, l[i], 0, 0, 0, r[i]};
        else if constexpr (layout == Layout::Single)
            return V4{0, 0, 0, l[i]};
        else
            return V4{0, 0, l[i], r[i]};
    }
    // The same, loaded with the samples before it; 3 <= i < frames.
    [[gnu::always_inline]] V inputAt(int i) const noexcept {
        if constexpr (layout == Layout::Halves) {
            return join8(load4(l + i - 3), load4(r + i - 3));
        } else if constexpr (layout == Layout::Single) {
            return load4(l + i - 3);
        } else {
#if defined(__SSE2__)
            return _mm_unpackhi_ps(load4(l + i - 3), load4(r + i - 3));
#else
            return V4{0, 0, l[i], r[i]};
#endif
        }
    }
    [[gnu::always_inline]] void output(int o, const V& y) noexcept {
        constexpr int at = layout == Layout::Pairs ? 2 * (last % 2) : last % 4;
        if constexpr (layout == Layout::Halves) {
            l[o] = y[at];
            r[o] = y[4 + at];
        } else if constexpr (layout == Layout::Single) {
            l[o] = y[at];
        } else {
            l[o] = y[at];
            r[o] = y[at + 1];
        }
    }

    // Sections (bit s for section s) at work in step j of the rise, about to
    // start after it, at work in step j of the fall, and on their last
    // sample in it.
    static constexpr unsigned sections(int from, int to) noexcept {
        unsigned bits = 0;
        for (int s = 0; s < K; ++s)
            if (s >= from && s <= to) bits |= 1u << s;
        return bits;
    }
    static constexpr unsigned risen(int j) noexcept { return sections(0, j / S); }
    static constexpr unsigned starting(int j) noexcept {
        return (j + 1) % S == 0 ? sections((j + 1) / S, (j + 1) / S) : 0;
    }
    static constexpr unsigned falling(int j) noexcept { return sections((j - 1 + S - 1) / S, K); }
    static constexpr unsigned finishing(int j) noexcept {
        return (j - 1) % S == 0 ? sections((j - 1) / S, (j - 1) / S) : 0;
    }

    // The lanes of vector g whose sections are in `bits`; the bits of the
    // sections in vector g (`all` when every one is in).
    template <unsigned bits, int g, int... i>
    static constexpr M lanesOf(std::integer_sequence<int, i...>) noexcept {
        return M{(((bits >> sectionOf(g, i)) & 1u) ? -1 : 0)...};
    }
    template <unsigned bits, int g>
    static constexpr M lanes = lanesOf<bits, g>(std::make_integer_sequence<int, W>{});
    template <unsigned bits, int g>
    static constexpr unsigned inGroup = (bits >> (Q * g)) & ((1u << Q) - 1);
    static constexpr unsigned all = (1u << Q) - 1;

    // One step of vector g: section s takes sample t - S*s. In the rise and
    // fall, `j` counts the steps from the rise's start or the fall's.
    template <Phase phase, int j, int g>
    [[gnu::always_inline]] V groupStep(int t) noexcept {
        const V y = mulAdd<fused>(b0[g], x[g], z1[g]);
        const V z1n = mulAdd<fused>(na1[g], z1[g], p[g]);
        const V cx = c2[g] * x[g];
        const V pn = mulAdd<fused>(na2[g], z1[g], mulAdd<fused>(c1[g], xn[g], cx));
        if constexpr (phase == Steady) {
            z1[g] = z1n;
            p[g] = pn;
        } else if constexpr (phase == Rise) {
            // Sections not yet at work keep their state; one that starts
            // next takes its p from its first input.
            constexpr unsigned on = inGroup<risen(j), g>;
            if constexpr (inGroup<starting(j), g> != 0)
                p[g] = lanes<starting(j), g> ? mulAdd<fused>(c1[g], xn[g], z2[g]) : p[g];
            if constexpr (on == all) {
                z1[g] = z1n;
                p[g] = pn;
            } else if constexpr (on != 0) {
                z1[g] = lanes<risen(j), g> ? z1n : z1[g];
                p[g] = lanes<risen(j), g> ? pn : p[g];
            }
        } else if constexpr (phase == Fall) {
            // A section past its last sample keeps its state; the one on
            // its last sample hands its z2 out.
            constexpr unsigned on = inGroup<falling(j), g>;
            if constexpr (inGroup<finishing(j), g> != 0)
                z2[g] = lanes<finishing(j), g> ? mulAdd<fused>(na2[g], z1[g], cx) : z2[g];
            if constexpr (on == all)
                z1[g] = z1n;
            else if constexpr (on != 0)
                z1[g] = lanes<falling(j), g> ? z1n : z1[g];
            p[g] = pn;
        } else {
            const V z2n = mulAdd<fused>(na2[g], z1[g], cx);
            const M on = sectionsAt<g>(t);
            z1[g] = on ? z1n : z1[g];
            z2[g] = on ? z2n : z2[g];
            p[g] = on ? pn : mulAdd<fused>(c1[g], xn[g], z2[g]);
        }
        return y;
    }
    // The lanes of vector g whose sections are on a sample of the run at step t.
    template <int g, int... i>
    [[gnu::always_inline]] M sectionsAt(int t, std::integer_sequence<int, i...>) const noexcept {
        const V at = static_cast<float>(t) - V{static_cast<float>(S * sectionOf(g, i))...};
        return (at >= 0.0f) & (at < static_cast<float>(frames));
    }
    template <int g>
    [[gnu::always_inline]] M sectionsAt(int t) const noexcept {
        return sectionsAt<g>(t, std::make_integer_sequence<int, W>{});
    }

    template <Phase phase, int j, int... g>
    [[gnu::always_inline]] void step(int t, std::integer_sequence<int, g...>) noexcept {
        V y[G];
        ((y[g] = groupStep<phase, j, g>(t)), ...);
        const int o = t - lag;
        if (phase == Steady || phase == Fall || (phase == Rise && j >= lag) ||
            (phase == Short && o >= 0 && o < frames))
            output(o, y[last / Q]);
        // Next inputs: section s takes what section s-1 made S-1 steps before.
        V in{};
        // (Loading next to the sample just written would wait for the write.)
        if constexpr ((phase == Steady || (phase == Rise && j > 0)) && lag >= 2)
            in = inputAt(t + 2);
        else if constexpr (phase != Fall)
            in = inputNear(t + 2);
        const V(&made)[G] = H > 0 ? hist[H > 0 ? H - 1 : 0] : y;
        for (int k = 0; k < G; ++k) x[k] = xn[k];
        for (int k = G - 1; k >= 0; --k) xn[k] = shiftUp(k == 0 ? in : made[k - 1], made[k]);
        if constexpr (H > 0) {
            for (int h = H - 1; h > 0; --h)
                for (int k = 0; k < G; ++k) hist[h][k] = hist[h - 1][k];
            for (int k = 0; k < G; ++k) hist[0][k] = y[k];
        }
    }
    template <Phase phase, int j = 0>
    [[gnu::always_inline]] void step(int t) noexcept {
        step<phase, j>(t, std::make_integer_sequence<int, G>{});
    }
    template <int... j>
    [[gnu::always_inline]] void riseSteps(std::integer_sequence<int, j...>) noexcept {
        (step<Rise, j>(j), ...);
    }
    template <int... j>
    [[gnu::always_inline]] void fallSteps(int t0, std::integer_sequence<int, j...>) noexcept {
        (step<Fall, j>(t0 + j), ...);
    }

    [[gnu::always_inline]] void run(Bank& bank) noexcept {
        if (frames >= rise + 2) {
            // The rise ends before the fall starts (where the next input
            // leaves the run). Mono runs (rare) take the general step there,
            // which keeps the code small.
            if constexpr (C == 2)
                riseSteps(std::make_integer_sequence<int, rise>{});
            else
                for (int t = 0; t < rise; ++t) step<Short>(t);
            for (int t = rise; t < frames - 2; ++t) step<Steady>(t);
            if constexpr (C == 2)
                fallSteps(frames - 2, std::make_integer_sequence<int, lag + 2>{});
            else
                for (int t = frames - 2; t < frames + lag; ++t) step<Short>(t);
        } else {
            for (int t = 0; t < frames + lag; ++t) step<Short>(t);
        }
        for (int g = 0; g < G; ++g) {
            putState(bank.z1, g, z1[g]);
            putState(bank.z2, g, z2[g]);
        }
    }
};

template <int K, Layout layout, bool fused>
[[gnu::always_inline]] inline void cascadeBody(Bank& bank, float* const* ch, int frames) noexcept {
    Cascade<K, layout, fused>(bank, ch, frames).run(bank);
}
// Wide path: fused multiply-adds, both channels in one eight-lane vector.
template <int K, int C>
VELLOR_WIDE void cascadeWide(Bank& bank, float* const* ch, int frames) noexcept {
    cascadeBody<K, C == 2 ? Layout::Halves : Layout::Single, true>(bank, ch, frames);
}
template <int K, int C>
void cascadeBase(Bank& bank, float* const* ch, int frames) noexcept {
    cascadeBody<K, C == 2 ? Layout::Pairs : Layout::Single, false>(bank, ch, frames);
}
using CascadeFn = void (*)(Bank&, float* const*, int);
template <int C, bool wide>
constexpr CascadeFn kCascades[] = {
    wide ? cascadeWide<1, C> : cascadeBase<1, C>, wide ? cascadeWide<2, C> : cascadeBase<2, C>,
    wide ? cascadeWide<3, C> : cascadeBase<3, C>, wide ? cascadeWide<4, C> : cascadeBase<4, C>,
    wide ? cascadeWide<5, C> : cascadeBase<5, C>, wide ? cascadeWide<6, C> : cascadeBase<6, C>,
    wide ? cascadeWide<7, C> : cascadeBase<7, C>, wide ? cascadeWide<8, C> : cascadeBase<8, C>};

// `count` sections over a run of one or two channels.
void runCascade(bool wide, int count, Bank& bank, float* const* ch, int nch, int frames) noexcept {
    const int k = count - 1;
    if (nch == 2)
        (wide ? kCascades<2, true> : kCascades<2, false>)[k](bank, ch, frames);
    else
        (wide ? kCascades<1, true> : kCascades<1, false>)[k](bank, ch, frames);
}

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
    wide_ = wideSimd();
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
    bankCount_ = 0;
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
            bankCount_ = 0;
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
        float* lr[kMaxChannels] = {ch[0] + start, nch > 1 ? ch[1] + start : nullptr};
        if (count == 1 && nch == 2 && !wide_) {
            // On the base path a single band runs faster four samples at a time.
            BandRun& run = run_[cascade[0]];
            biquadBlock(run.coeffs, run.state.data(), lr, 2, n);
            bankCount_ = 0;
        } else if (count > 0) {
            // The bank carries the bands' states from one run to the next
            // while the same bands run with the same coefficients.
            bool fits = count == bankCount_ && nch == bankChannels_;
            for (int j = 0; fits && j < count; ++j)
                fits = bankBands_[j] == cascade[j] && sameCoeffs(bankCoeffs_[j], run_[cascade[j]].coeffs);
            if (!fits) {
                for (int j = 0; j < 8; ++j) {
                    const bool on = j < count;
                    const BandRun* r = on ? &run_[cascade[j]] : nullptr;
                    setSection(bank_, j, on ? r->coeffs : BiquadCoeffs{0, 0, 0, 0, 0});
                    for (int c = 0; c < kMaxChannels; ++c) {
                        bank_.z1[c][j] = on && c < nch ? r->state[c].z1 : 0.0f;
                        bank_.z2[c][j] = on && c < nch ? r->state[c].z2 : 0.0f;
                    }
                    if (on) {
                        bankBands_[j] = cascade[j];
                        bankCoeffs_[j] = r->coeffs;
                    }
                }
                bankCount_ = count;
                bankChannels_ = nch;
            }
            runCascade(wide_, count, bank_, lr, nch, n);
            for (int j = 0; j < count; ++j)
                for (int c = 0; c < nch; ++c) run_[cascade[j]].state[c] = {bank_.z1[c][j], bank_.z2[c][j]};
        } else {
            bankCount_ = 0; // its bands' states may change before it runs again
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
