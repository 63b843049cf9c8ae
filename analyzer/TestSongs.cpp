/*
 * Synthesises short songs whose tempo, metre, key and section boundaries are known, so that the
 * audio comes with its own ground truth. render() walks the form block by block: it picks a chord
 * progression and an arrangement for the block, places notes on the bar's time grid, and has Mix
 * add them sample by sample into one buffer or one per instrument. One seeded generator feeds
 * chord choice, timing, loudness, melody and drum noise, so the order and number of draws are part
 * of the result; an extra draw changes what follows it. evaluationSet() supplies descriptions with
 * varied tempo, key, metre and form.
 */
#include "analyzer/TestSongs.h"

#include "analyzer/Key.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace vellor::analysis::songs {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The table holds one period plus a closing entry, so interpolation at index 4095 can read entry
// 4096 without wrapping.
constexpr int kTable = 4096;

// Built once, on the first call, and shared by the tones after that; tone() looks values up here
// so that it need not call sin for each sample of each partial.
const std::array<float, kTable + 1>& sineTable() {
    static const auto t = [] {
        std::array<float, kTable + 1> a{};
        for (int i = 0; i <= kTable; ++i) a[static_cast<size_t>(i)] = static_cast<float>(std::sin(kTwoPi * i / kTable));
        return a;
    }();
    return t;
}

// xorshift32: the same numbers on every run and machine.
struct Rng {
    uint32_t s;
    // Xorshift stays at 0 once it is there, so seed 0 starts from 1. The multiplication spreads
    // neighbouring seeds such as 101 and 102 far apart.
    explicit Rng(uint32_t seed) : s(seed ? seed * 2654435761u + 1u : 1u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float noise() { return static_cast<float>(next()) / 2147483648.f - 1.f; } // -1..1
    double unit() { return static_cast<double>(next()) / 4294967296.0; }      // 0..1
    // Gives 0 to n - 1; n must be positive, since it is the divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Equal temperament around note 69 at 440 Hz: twelve notes up doubles the frequency, so 81 gives
// 880 Hz and 57 gives 220 Hz.
double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

class Mix {
public:
    // The length is fixed here. The instruments below add to the buffer and cut themselves off at
    // its end; they do not grow it.
    Mix(int rate, double seconds) : rate_(rate), out_(static_cast<size_t>(seconds * rate) + 1, 0.f) {}
    int rate() const { return rate_; }
    std::vector<float>& samples() { return out_; }

    // Negative times clamp to the first sample, because jitter can move a hit at time 0 up to 4 ms
    // before the song begins.
    size_t at(double sec) const { return static_cast<size_t>(std::llround(std::max(0.0, sec) * rate_)); }

    // A note of harmonic partials; partial h decays `tau / (1 + bright (h-1))`.
    // `tau` <= 0: sustained until the release.
    void tone(double start, double length, double hz, float amp, const std::vector<float>& partials, double attack,
              double tau, double release, double bright = 0.5) {
        const auto& table = sineTable();
        const size_t a = at(start);
        // After seven time constants the fundamental is down to about a thousandth (e^-7), so the
        // rest of a long decaying note is not computed.
        const double audible = tau > 0 ? std::min(length + release, 7.0 * tau) : length + release;
        const size_t n = std::min(static_cast<size_t>(audible * rate_), out_.size() > a ? out_.size() - a : 0);
        const double relStart = length;
        for (size_t h = 1; h <= partials.size(); ++h) {
            const double f = hz * static_cast<double>(h);
            // Partials near half the sample rate would alias back as wrong pitches. Frequency
            // rises with h, so the first one over the limit ends the loop.
            if (f > rate_ * 0.45) break;
            const float ah = amp * partials[h - 1];
            if (ah == 0.f) continue;
            // Table entries to advance per sample. The limit above keeps this under 0.45 * 4096,
            // about 1843, so one subtraction is enough to wrap the phase.
            const double inc = f / rate_ * kTable;
            double phase = 0;
            // Higher partials die sooner, as on a struck string: with bright 0.5 the third partial
            // decays in half the time of the first.
            const double th = tau > 0 ? tau / (1.0 + bright * static_cast<double>(h - 1)) : 0;
            // Multiplying by this factor once per sample gives the exponential decay without an
            // exp call in the inner loop; a sustained tone uses 1.0 and stays level.
            const double decay = th > 0 ? std::exp(-1.0 / (th * rate_)) : 1.0;
            double env = 1.0;
            for (size_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(i) / rate_;
                // The decay is shaped by two linear ramps: up during the attack, and down to zero
                // over `release` once `length` has passed. The note therefore sounds for length
                // plus release, not for length alone.
                double g = env;
                if (t < attack) g *= t / attack;
                if (t > relStart) g *= std::max(0.0, 1.0 - (t - relStart) / release);
                const auto k = static_cast<size_t>(phase);
                const double fr = phase - static_cast<double>(k);
                out_[a + i] += ah * static_cast<float>(g * (table[k] + (table[k + 1] - table[k]) * fr));
                phase += inc;
                if (phase >= kTable) phase -= kTable;
                env *= decay;
            }
        }
    }

    // The pitch drops from 148 Hz towards 48 Hz within a few hundredths of a second. Phase is
    // accumulated from the momentary frequency, which keeps the wave continuous while the pitch
    // moves. The offset in the first 4 ms is the click of the beater.
    void kick(double t, float level) {
        const size_t a = at(t), n = std::min<size_t>(static_cast<size_t>(0.4 * rate_), room(a));
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            const double s = static_cast<double>(i) / rate_;
            phase += kTwoPi * (48.0 + 100.0 * std::exp(-s / 0.025)) / rate_;
            out_[a + i] += level * static_cast<float>(std::sin(phase) * std::exp(-s / 0.14) + (s < 0.004 ? 0.3 : 0.0));
        }
    }
    // A 185 Hz body that fades fast under noise that lasts longer; subtracting 0.6 of the previous
    // noise value thins out the lows. One number is drawn per sample from the shared generator, so
    // the sample rate also influences what later notes draw.
    void snare(double t, float level, Rng& r) {
        const size_t a = at(t), n = std::min<size_t>(static_cast<size_t>(0.3 * rate_), room(a));
        float prev = 0;
        for (size_t i = 0; i < n; ++i) {
            const double s = static_cast<double>(i) / rate_;
            const float w = r.noise();
            const double body = std::sin(kTwoPi * 185.0 * s) * std::exp(-s / 0.04);
            out_[a + i] += level * static_cast<float>(0.5 * body + 0.7 * (w - 0.6f * prev) * std::exp(-s / 0.075));
            prev = w;
        }
    }
    // Metal: high-passed noise, with `ring` the decay in seconds.
    void metal(double t, float level, double ring, double length, Rng& r, int order) {
        const size_t a = at(t), n = std::min<size_t>(static_cast<size_t>(length * rate_), room(a));
        float p1 = 0, p2 = 0;
        const double decay = std::exp(-1.0 / (ring * rate_));
        double env = 1.0;
        for (size_t i = 0; i < n; ++i) {
            const float w = r.noise();
            // First or second difference of the noise; the second cuts the lows more steeply and
            // serves for crashes, the first for hats. The factors 0.5 and 0.25 bring both back to
            // -1..1, as the differences can reach 2 and 4.
            const float hp = order == 1 ? (w - p1) * 0.5f : (w - 2 * p1 + p2) * 0.25f;
            p2 = p1;
            p1 = w;
            const double s = static_cast<double>(i) / rate_;
            // A 2 ms ramp avoids a click at the onset.
            const double attack = s < 0.002 ? s / 0.002 : 1.0;
            out_[a + i] += level * static_cast<float>(hp * env * attack);
            env *= decay;
        }
    }
    // Like the kick, with a smaller glide: the pitch starts at 1.4 times `hz` and settles on it,
    // so 110 starts at 154 Hz.
    void tom(double t, float level, double hz) {
        const size_t a = at(t), n = std::min<size_t>(static_cast<size_t>(0.5 * rate_), room(a));
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            const double s = static_cast<double>(i) / rate_;
            phase += kTwoPi * hz * (1.0 + 0.4 * std::exp(-s / 0.05)) / rate_;
            out_[a + i] += level * static_cast<float>(std::sin(phase) * std::exp(-s / 0.18));
        }
    }

private:
    // Samples left from index `a` on. A hit that starts past the end gets 0, and its loop does not
    // run.
    size_t room(size_t a) const { return out_.size() > a ? out_.size() - a : 0; }
    int rate_;
    std::vector<float> out_;
};

// Instruments' partials.
const std::vector<float> kBass = {1.0f, 0.6f, 0.35f, 0.2f, 0.1f};
const std::vector<float> kPiano = {1.0f, 0.45f, 0.3f, 0.18f, 0.12f, 0.07f, 0.04f};
const std::vector<float> kPad = {1.0f, 0.5f, 0.33f, 0.25f, 0.15f};
const std::vector<float> kGuitar = {1.0f, 0.8f, 0.55f, 0.45f, 0.3f, 0.22f, 0.15f, 0.1f};
const std::vector<float> kLead = {1.0f, 0.25f, 0.45f, 0.1f, 0.2f};

// An absolute chord, with the song's tonic already added; a Progression holds degrees relative to
// the tonic, and render() converts one into the other bar by bar.
struct Chord {
    int root = 0; // pitch class
    bool minor = false;
};

// Degrees as (semitones above the tonic, minor chord).
using Progression = std::vector<std::pair<int, bool>>;

// Uses one draw. The list must not be empty, as its size is the divisor in below().
Progression pick(const std::vector<Progression>& options, Rng& r) { return options[static_cast<size_t>(r.below(static_cast<int>(options.size())))]; }

// Capital names are major chords and small ones minor. Minor keys use both v and the major V,
// whose third lies a semitone above the seventh of the natural minor scale that render() uses for
// the melody.
Progression progressionFor(Part part, bool minorKey, Rng& r) {
    const std::pair<int, bool> I{0, false}, ii{2, true}, iii{4, true}, IV{5, false}, V{7, false}, vi{9, true},
        i{0, true}, III{3, false}, iv{5, true}, v{7, true}, VI{8, false}, VII{10, false};
    if (!minorKey) {
        switch (part) {
        case Part::intro: return pick({{I, IV, I, V}, {I, vi, IV, V}, {IV, I, IV, V}}, r);
        case Part::verse: return pick({{I, vi, IV, V}, {I, IV, vi, V}, {I, V, vi, IV}, {I, iii, IV, V}}, r);
        case Part::chorus: return pick({{IV, V, I, vi}, {I, V, vi, IV}, {IV, I, V, vi}, {vi, IV, I, V}}, r);
        case Part::bridge: return pick({{vi, iii, IV, V}, {ii, V, iii, vi}, {IV, iii, ii, V}}, r);
        case Part::outro: return pick({{I, IV, V, I}, {IV, V, I, I}, {vi, IV, V, I}}, r);
        }
    } else {
        // Minor songs lean on the relative major: its chord opens choruses
        // and sits on strong bars.
        switch (part) {
        case Part::intro: return pick({{i, VI, i, VII}, {i, iv, i, V}, {i, VI, III, VII}}, r);
        case Part::verse: return pick({{i, VI, III, VII}, {i, iv, VI, V}, {i, VII, VI, VII}, {i, III, VII, iv}}, r);
        case Part::chorus: return pick({{III, VII, i, VI}, {VI, VII, III, i}, {III, VII, VI, V}, {VI, III, VII, i}}, r);
        case Part::bridge: return pick({{iv, VI, III, V}, {VI, VII, i, i}, {iv, v, VI, VII}}, r);
        case Part::outro: return pick({{i, VI, V, i}, {VI, VII, i, i}, {iv, V, i, i}}, r);
        }
    }
    // Reached when no case matches; one chord keeps the progression non-empty, which render()
    // relies on when it takes the bar number modulo its size.
    return {I};
}

// Maps eighth-note steps to seconds. In 6/8 the felt beat is the dotted quarter, so a bar has two
// beats of three steps; the other metres have two steps per beat.
struct Grid {
    double beat = 0.5;     // felt beat, seconds
    int beatsPerBar = 4;   // felt beats
    int stepsPerBeat = 2;  // eighths
    bool swing = false;
    double bar() const { return beat * beatsPerBar; }
    // Time of eighth `s` in a bar, from the bar's start.
    double step(int s) const {
        // With a beat of 0.5 s and two steps per beat, step 3 is the second half of beat 1
        // (counting from 0) and falls at 0.75 s. Swung, it moves to two thirds of the beat, 0.833
        // s.
        const int b = s / stepsPerBeat, k = s % stepsPerBeat;
        if (stepsPerBeat == 2 && swing && k == 1) return (b + 2.0 / 3.0) * beat;
        return (b + static_cast<double>(k) / stepsPerBeat) * beat;
    }
    int steps() const { return beatsPerBar * stepsPerBeat; }
};

// Which instruments play in a block and how loud. The defaults are the plain setting that
// arrangementFor() adjusts. `hatsOnly` silences kick, snare and fills, and `leadLow` is the bottom
// of the melody's range, which reaches 14 semitones up.
struct Arrangement {
    float level = 0.8f;
    int drums = 1;  // 0 none, 1 light, 2 full
    bool hatsOnly = false;
    bool bass = true, keys = true, pad = false, guitar = false, lead = false, arpeggio = false;
    bool busyBass = false;
    int leadLow = 62;
};

// Louder and fuller in the chorus, thinner elsewhere, so that sections differ audibly. Intro and
// bridge take two draws each and the other parts none, so reordering those lines changes the song
// for a given seed.
Arrangement arrangementFor(Part part, Rng& r) {
    Arrangement a;
    switch (part) {
    case Part::intro:
        a.level = 0.6f;
        a.drums = r.below(2);
        a.hatsOnly = true;
        a.bass = r.below(2) == 0;
        a.keys = false;
        a.pad = true;
        a.arpeggio = true;
        break;
    case Part::verse:
        a.level = 0.75f;
        a.lead = true;
        a.leadLow = 60;
        break;
    case Part::chorus:
        a.level = 1.0f;
        a.drums = 2;
        a.pad = true;
        a.guitar = true;
        a.lead = true;
        a.busyBass = true;
        a.leadLow = 67;
        break;
    case Part::bridge:
        a.level = 0.7f;
        a.drums = r.below(2) == 0 ? 1 : 0;
        a.keys = false;
        a.pad = true;
        a.arpeggio = true;
        a.lead = r.below(2) == 0;
        a.leadLow = 64;
        break;
    case Part::outro:
        a.level = 0.65f;
        a.drums = 1;
        a.pad = true;
        break;
    }
    return a;
}

int barsOf(const std::vector<Block>& form) {
    int n = 0;
    for (const auto& b : form) n += b.bars;
    return n;
}

std::vector<int> triadNotes(const Chord& c, int low) {
    // Lifts the root to the first such pitch at or above `low`. The second modulo is needed
    // because c.root - low is usually negative: root 0 with low 55 gives -55 % 12 = -7, then 5,
    // hence note 60.
    int root = low + ((c.root - low) % 12 + 12) % 12;
    return {root, root + (c.minor ? 3 : 4), root + 7};
}

// The instruments of a song's stems, in the order render() mixes them.
constexpr std::array<const char*, 5> kStemNames = {"drums", "bass", "keys", "guitar", "lead"};

} // namespace

// Needs a positive bpm, which is a divisor. Returns the audio scaled to a peak of 0.9, together
// with the facts an analysis should find in it; stems are filled only when `withStems` is set.
Song render(const Description& tune, int rate, bool withStems) {
    Song song;
    song.rate = rate;
    song.bpm = tune.bpm;
    // Major keys are passed as 0..11 and minor keys as 12..23, so tonic 9 in minor becomes 21.
    song.key = keyName(tune.tonic % 12 + (tune.minor ? 12 : 0));
    Grid g;
    g.beat = 60.0 / tune.bpm;
    g.swing = tune.swing;
    switch (tune.metre) {
    case Metre::common: g.beatsPerBar = 4; song.beatsPerBar = 4; break;
    case Metre::waltz: g.beatsPerBar = 3; song.beatsPerBar = 3; break;
    // The grid counts two felt beats while the song reports six eighths per bar. The bpm refers to
    // the felt beat: at 70 bpm a bar lasts 2 * 60 / 70 = 1.71 s.
    case Metre::sixEight:
        g.beatsPerBar = 2;
        g.stepsPerBeat = 3;
        song.beatsPerBar = 6;
        song.noteValue = 8;
        break;
    }
    const int totalBars = barsOf(tune.form);
    const double end = totalBars * g.bar();
    // One mix, or one per instrument (in the order of kStemNames) when the
    // stems are asked for; the notes and their randomness are the same.
    const std::size_t parts = withStems ? kStemNames.size() : 1;
    std::vector<Mix> mixes;
    mixes.reserve(parts);
    // The extra `ringSeconds` leave room after the last bar for the final chord to die away.
    for (std::size_t i = 0; i < parts; ++i) mixes.emplace_back(rate, end + tune.ringSeconds);
    // Without stems every index leads to the same Mix, so the five references below are one buffer
    // and the code that plays the notes needs no special case.
    const auto part = [&](std::size_t i) -> Mix& { return mixes[withStems ? i : 0]; };
    Mix& drumsOut = part(0);
    Mix& bassOut = part(1);
    Mix& keysOut = part(2);
    Mix& guitarOut = part(3);
    Mix& leadOut = part(4);
    Rng rng(tune.seed);
    // Up to 4 ms early or late, and in vel() 12 percent softer or louder, so the playing is not
    // mechanically exact.
    const auto jitter = [&](double t) { return t + (rng.unit() - 0.5) * 0.008; };
    const auto vel = [&](float v) { return v * static_cast<float>(0.88 + 0.24 * rng.unit()); };
    const int tonic = tune.tonic % 12;
    const std::array<int, 7> scale = tune.minor ? std::array<int, 7>{0, 2, 3, 5, 7, 8, 10} : std::array<int, 7>{0, 2, 4, 5, 7, 9, 11};

    int barIndex = 0;
    // Last melody note. It is kept across bars and blocks so that the line continues from where it
    // was.
    int lead = 67;
    for (size_t blockIndex = 0; blockIndex < tune.form.size(); ++blockIndex) {
        const auto& block = tune.form[blockIndex];
        const double start = barIndex * g.bar();
        // The start of the song is not a boundary, so a form of eight blocks yields seven.
        if (blockIndex > 0) song.boundaries.push_back(start);
        const auto prog = progressionFor(block.part, tune.minor, rng);
        const auto arr = arrangementFor(block.part, rng);
        const float L = arr.level;
        const bool lastBlock = blockIndex + 1 == tune.form.size();
        const bool nextIsChorus = !lastBlock && tune.form[blockIndex + 1].part == Part::chorus;
        if (blockIndex > 0 && (tune.crashOnEveryStart || block.part == Part::chorus)) drumsOut.metal(start, 0.55f, 1.1, 3.5, rng, 2);
        for (int b = 0; b < block.bars; ++b) {
            const double t0 = start + b * g.bar();
            const bool finalBar = lastBlock && b + 1 == block.bars;
            // The progression repeats through the block: with four chords, bar 5 (counting from 0)
            // takes chord 1. The song's last bar overrides it with the tonic chord, so the key is
            // confirmed at the end.
            const auto degree = finalBar ? std::pair<int, bool>{0, tune.minor} : prog[static_cast<size_t>(b) % prog.size()];
            const Chord c{(tonic + degree.first) % 12, degree.second};
            // Root 7 gives (7 - 36) % 12 = -5, then 7, hence note 43.
            const int bassNote = 36 + ((c.root - 36) % 12 + 12) % 12; // C2..B2
            const auto triad = triadNotes(c, 55);
            if (finalBar) {
                // The last chord, struck once and left to ring.
                const double ring = g.bar() + tune.ringSeconds;
                // Length and release add up to `ring`, so the fade reaches zero where the buffer
                // ends.
                for (int n : triad) keysOut.tone(t0, ring - 0.3, midiHz(n), 0.09f * L, kPiano, 0.004, 1.6, 0.3);
                for (int n : triad) keysOut.tone(t0, ring - 0.6, midiHz(n + 12), 0.035f * L, kPad, 0.05, 2.2, 0.5);
                bassOut.tone(t0, ring - 0.3, midiHz(bassNote), 0.22f * L, kBass, 0.005, 1.4, 0.3);
                drumsOut.kick(t0, 0.5f * L);
                drumsOut.metal(t0, 0.5f, 1.4, tune.ringSeconds + g.bar(), rng, 2);
                // The final bar has no groove or melody; nothing below runs for it.
                continue;
            }
            // Drums.
            if (arr.drums > 0) {
                const int steps = g.steps();
                // The bar before a chorus ends in a fill, which replaces the normal pattern on its
                // last beat.
                const bool fill = b + 1 == block.bars && nextIsChorus && !arr.hatsOnly;
                for (int s = 0; s < steps; ++s) {
                    // Drawn once per step, so kick, snare and hat on the same step stay together.
                    const double t = jitter(t0 + g.step(s));
                    const bool onBeat = s % g.stepsPerBeat == 0;
                    const int beatInBar = s / g.stepsPerBeat;
                    if (fill && beatInBar == g.beatsPerBar - 1) {
                        drumsOut.snare(t, vel(0.35f * L), rng);
                        // A tom half a step after the last eighth: at 120 bpm in 4/4, 0.125 s
                        // later.
                        if (s % g.stepsPerBeat == g.stepsPerBeat - 1) drumsOut.tom(t + g.beat / (2 * g.stepsPerBeat), vel(0.4f * L), 110);
                        continue;
                    }
                    if (!arr.hatsOnly) {
                        bool kickHere = false, snareHere = false;
                        if (tune.metre == Metre::sixEight) {
                            // Step 3 is the second felt beat and takes the snare. The draw for the
                            // pickup kick on step 5 happens only with full drums, because the
                            // conditions before it short-circuit.
                            kickHere = s == 0 || (arr.drums == 2 && s == 5 && rng.below(2) == 0);
                            snareHere = s == 3;
                        } else if (tune.metre == Metre::waltz) {
                            // Step 3 is the offbeat after the second beat. The snare marks beats
                            // two and three, and is played softer than in the other metres.
                            kickHere = s == 0 || (arr.drums == 2 && s == 3);
                            snareHere = onBeat && beatInBar > 0;
                        } else {
                            // Kick on beats one and three, snare on two and four; full drums add a
                            // kick on the eighth after beat three.
                            kickHere = s == 0 || s == 4 || (arr.drums == 2 && s == 5);
                            snareHere = s == 2 || s == 6;
                        }
                        if (kickHere) drumsOut.kick(t, vel(0.5f * L));
                        if (snareHere) drumsOut.snare(t, vel((tune.metre == Metre::waltz ? 0.22f : 0.36f) * L), rng);
                    }
                    if (arr.drums == 2 && onBeat && beatInBar % 2 == 1 && tune.metre == Metre::common)
                        drumsOut.metal(t, vel(0.16f * L), 0.25, 0.6, rng, 1); // open hat
                    else
                        drumsOut.metal(t, vel((onBeat ? 0.16f : 0.1f) * L), 0.02, 0.08, rng, 1);
                }
            }
            // Bass.
            if (arr.bass) {
                if (tune.metre == Metre::sixEight) {
                    bassOut.tone(jitter(t0), g.beat * 0.95, midiHz(bassNote), vel(0.24f * L), kBass, 0.005, 0.6, 0.04);
                    bassOut.tone(jitter(t0 + g.beat), g.beat * 0.6, midiHz(bassNote + (arr.busyBass ? 7 : 0)), vel(0.2f * L), kBass, 0.005, 0.6, 0.04);
                } else if (arr.busyBass) {
                    for (int s = 0; s < g.steps(); ++s) {
                        // The last eighth jumps up a fifth to lead into the next bar.
                        const int note = s == g.steps() - 1 ? bassNote + 7 : bassNote;
                        bassOut.tone(jitter(t0 + g.step(s)), g.beat / 2 * 0.85, midiHz(note), vel(0.2f * L), kBass, 0.005, 0.5, 0.03);
                    }
                } else {
                    // Root on the first beat and the fifth two beats later. A fifth above note 47
                    // drops an octave to stay in the bass range: from 43 it would be 50 and
                    // becomes 38, while from 40 it stays at 47.
                    for (int beat = 0; beat < g.beatsPerBar; beat += 2)
                        bassOut.tone(jitter(t0 + beat * g.beat), g.beat * 1.8, midiHz(beat == 0 ? bassNote : bassNote + 7 - 12 * (bassNote + 7 > 47)),
                                 vel(0.24f * L), kBass, 0.005, 0.7, 0.05);
                }
            }
            // Keys: chords on the beats, or an arpeggio.
            if (arr.keys) {
                for (int beat = 0; beat < g.beatsPerBar; ++beat) {
                    // In 4/4 the second and fourth beats are left out about half the time; the
                    // first and third are always played, so the strong beats stay clear.
                    const bool skip = tune.metre == Metre::common && beat % 2 == 1 && rng.below(2) == 0;
                    if (skip) continue;
                    // Each note of the chord draws its own jitter and loudness, so the notes do
                    // not start at exactly the same time.
                    for (int n : triad) keysOut.tone(jitter(t0 + beat * g.beat), g.beat * 0.9, midiHz(n + 12 * (beat % 2)), vel(0.05f * L), kPiano, 0.003, 0.7, 0.08);
                }
            }
            if (arr.arpeggio) {
                const std::array<int, 4> order = {0, 1, 2, 1};
                for (int s = 0; s < g.steps(); ++s) {
                    // Runs root, third, fifth, third, an octave above the chord, and starts again
                    // with every bar; the six steps of 6/8 end on the third.
                    const int n = triad[static_cast<size_t>(order[static_cast<size_t>(s) % 4])] + 12;
                    keysOut.tone(jitter(t0 + g.step(s)), g.beat, midiHz(n), vel(0.06f * L), kPiano, 0.003, 0.9, 0.1);
                }
            }
            // Two voices per note, 0.2 percent flat and sharp, beat slowly against each other:
            // about 1.8 times a second at 440 Hz. The 0.3 s release overlaps the next bar's 0.25 s
            // attack, which blends the chords.
            if (arr.pad)
                for (int n : triad)
                    for (double detune : {0.998, 1.002})
                        keysOut.tone(t0, g.bar(), midiHz(n) * detune, 0.022f * L, kPad, 0.25, 0, 0.3);
            if (arr.guitar) {
                for (int beat = 0; beat < g.beatsPerBar; ++beat)
                    for (int up = 0; up < (tune.metre == Metre::sixEight ? 1 : 2); ++up) {
                        const double t = jitter(t0 + beat * g.beat + (up ? g.step(1) : 0.0));
                        // Five strings from low to high, reversed for the upstroke. They sound 8
                        // ms apart, so the last follows the first by 32 ms.
                        std::vector<int> strum = {triad[0] - 12, triad[2] - 12, triad[0], triad[1], triad[2]};
                        if (up) std::reverse(strum.begin(), strum.end());
                        for (size_t k = 0; k < strum.size(); ++k)
                            guitarOut.tone(t + 0.008 * static_cast<double>(k), g.beat * 0.5, midiHz(strum[k]), vel((up ? 0.018f : 0.028f) * L), kGuitar, 0.002, 0.4, 0.05, 1.0);
                    }
            }
            // Lead: chord tones on strong steps, scale steps between.
            if (arr.lead) {
                const int steps = g.steps();
                for (int s = 0; s < steps;) {
                    // Notes last one or two steps, up to three in 6/8, and the first of a bar is
                    // one step longer. Step 0 is strong, so each bar opens on a chord tone.
                    const int len = 1 + rng.below(tune.metre == Metre::sixEight ? 3 : 2) + (s == 0 ? 1 : 0);
                    const bool strong = s % g.stepsPerBeat == 0;
                    int note = lead;
                    if (strong) {
                        int best = lead, bestDist = 99;
                        for (int n : triad)
                            for (int o = -24; o <= 24; o += 12) {
                                const int cand = n + o;
                                if (cand < arr.leadLow || cand > arr.leadLow + 14) continue;
                                // Takes the chord tone nearest to the previous note within the
                                // block's range, with 0 to 2 added at random so that close
                                // candidates vary. From 67, an F major chord offers 65 and 69,
                                // both two away, and the draw decides. The range spans more than
                                // an octave, so a candidate exists, and the first note of a block
                                // moves into the new range.
                                const int d = std::abs(cand - lead) + rng.below(3);
                                if (d < bestDist) { bestDist = d; best = cand; }
                            }
                        note = best;
                    } else {
                        const int dir = rng.below(2) == 0 ? -1 : 1;
                        int pc = ((lead - tonic) % 12 + 12) % 12, idx = 0;
                        // Finds the highest scale degree not above the current note, so a note
                        // outside the scale counts as the degree below it.
                        for (int k = 0; k < 7; ++k) if (scale[static_cast<size_t>(k)] <= pc) idx = k;
                        idx += dir;
                        // Stepping past either end of the scale changes the octave. In C major, 71
                        // is degree 6; one up wraps to degree 0 an octave higher, which is 72.
                        const int octave = (lead - tonic) / 12 + (idx >= 7 ? 1 : idx < 0 ? -1 : 0);
                        note = tonic + 12 * octave + scale[static_cast<size_t>((idx + 7) % 7)];
                        // A step out of range repeats the previous note.
                        if (note < arr.leadLow || note > arr.leadLow + 14) note = lead;
                    }
                    lead = note;
                    const double t = t0 + g.step(s);
                    // The note is held until the next one starts, or until the bar line when its
                    // length would run past the bar.
                    const double until = s + len >= steps ? g.bar() : g.step(s + len);
                    leadOut.tone(jitter(t), std::max(0.05, until - g.step(s) - 0.03), midiHz(note), vel(0.07f * L), kLead, 0.02, 0, 0.06);
                    s += len;
                }
            }
        }
        barIndex += block.bars;
    }

    // A copy, since the first buffer may still be handed out as a stem below.
    song.audio = mixes.front().samples();
    for (std::size_t i = 1; i < mixes.size(); ++i) {
        const auto& more = mixes[i].samples();
        for (std::size_t k = 0; k < more.size(); ++k) song.audio[k] += more[k];
    }
    float peak = 0.f;
    for (float s : song.audio) peak = std::max(peak, std::abs(s));
    // Silence keeps a gain of 1, which avoids a division by zero.
    const float gain = peak > 0.f ? 0.9f / peak : 1.f;
    for (auto& s : song.audio) s *= gain;
    if (withStems)
        for (std::size_t i = 0; i < mixes.size(); ++i) {
            auto samples = std::move(mixes[i].samples());
            // The same gain as the full mix, not one per stem, so the stems keep their balance and
            // add up to the song's audio apart from rounding.
            for (auto& s : samples) s *= gain;
            song.stems.push_back({kStemNames[i], std::move(samples)});
        }
    return song;
}

// Builds 24 descriptions with fixed seeds, so the set is the same each time it is built.
std::vector<Description> evaluationSet() {
    const double tempos[24] = {70, 74.7, 78, 82, 86, 90, 95, 100, 104, 108, 112, 116,
                               120, 124, 128, 132, 138, 144, 150, 158, 165, 172, 175, 180};
    using P = Part;
    const std::vector<std::vector<Block>> forms = {
        {{P::intro, 4}, {P::verse, 8}, {P::chorus, 8}, {P::verse, 8}, {P::chorus, 8}, {P::bridge, 8}, {P::chorus, 8}, {P::outro, 4}},
        {{P::intro, 4}, {P::verse, 8}, {P::chorus, 8}, {P::verse, 8}, {P::chorus, 8}, {P::bridge, 4}, {P::verse, 8}, {P::chorus, 8}, {P::outro, 4}},
        {{P::verse, 8}, {P::chorus, 8}, {P::verse, 8}, {P::chorus, 8}, {P::bridge, 8}, {P::chorus, 8}, {P::outro, 4}},
        {{P::intro, 8}, {P::verse, 16}, {P::chorus, 16}, {P::verse, 16}, {P::chorus, 16}, {P::outro, 8}},
    };
    std::vector<Description> set;
    for (int i = 0; i < 24; ++i) {
        Description s;
        s.bpm = tempos[i];
        // Each pair of songs shares a tonic, major first and then minor, and the next pair is a
        // fifth higher: 0, 7, 2, 9 and so on. As 7 and 12 have no common factor, the twelve pairs
        // cover all 24 keys.
        s.tonic = (7 * (i / 2)) % 12;
        s.minor = i % 2 == 1;
        switch (i) {
        case 0: case 3: case 6: case 8: s.metre = Metre::sixEight; break;
        case 5: case 11: case 16: case 18: s.metre = Metre::waltz; break;
        default: break;
        }
        s.swing = s.metre == Metre::common && (i == 4 || i == 10 || i == 14 || i == 17);
        const double bar = 60.0 / s.bpm * (s.metre == Metre::common ? 4 : s.metre == Metre::waltz ? 3 : 2);
        size_t form = static_cast<size_t>(i % 3);
        if (bar * 56 > 200) form = 2;
        // Fast songs take the 80-bar form so they do not get too short: at 180 bpm in 4/4 a bar
        // lasts 1.33 s, giving about 107 s instead of 69 s with 52 bars.
        if (bar * 60 < 90) form = 3;
        s.form = forms[form];
        // Two songs in three have a crash at every section start; the rest have it only at
        // choruses, so there the other boundaries must be found without one.
        s.crashOnEveryStart = i % 3 != 2;
        s.ringSeconds = 2.0 + i % 4;
        s.seed = static_cast<uint32_t>(101 + i);
        char tempo[16];
        // %g prints 74.7 and 70 without trailing zeros.
        std::snprintf(tempo, sizeof tempo, "%g", s.bpm);
        s.label = std::string(tempo) + " bpm " +
                  (s.metre == Metre::common ? "4/4" : s.metre == Metre::waltz ? "3/4" : "6/8") + (s.swing ? " swung " : " ") +
                  keyName(s.tonic + (s.minor ? 12 : 0));
        set.push_back(std::move(s));
    }
    return set;
}

} // namespace vellor::analysis::songs
