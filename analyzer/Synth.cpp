/*
 * Renders drums and chords by adding them into one shared sample buffer. Each voice first grows
 * the buffer to fit its own length and then mixes with +=, so voices may overlap and be added in
 * any time order. Times are in seconds and become sample positions through sampleAt. groove,
 * triads and song drive addDrums and addChord, then cut the buffer to its nominal length, since
 * the last hits ring past it. Only song limits the peak level.
 */
#include "analyzer/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vellor::analysis::synth {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// xorshift32: the same noise on every run and machine.
struct Noise {
    uint32_t s;
    // A zero state would stay zero through every shift and xor, so seed 0 is replaced by 1.
    explicit Noise(uint32_t seed) : s(seed ? seed : 1u) {}
    float next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Maps the 32-bit state to the range -1 to 1.
        return static_cast<float>(s) / 2147483648.f - 1.f;
    }
};

// Only ever grows the buffer: samples already mixed are kept and the new ones are silent.
void ensure(std::vector<float>& out, size_t n) {
    if (out.size() < n) out.resize(n, 0.f);
}

void kick(std::vector<float>& out, int rate, size_t at, float level) {
    const size_t len = static_cast<size_t>(0.35 * rate);
    ensure(out, at + len);
    double phase = 0;
    for (size_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f = 45.0 + 95.0 * std::exp(-t / 0.03);
        // The pitch falls from 140 Hz towards 45 Hz, about 80 Hz after 0.03 s, so the phase is
        // summed step by step; multiplying the current frequency by t would bend the sweep.
        phase += kTwoPi * f / rate;
        out[at + i] += level * static_cast<float>(std::sin(phase) * std::exp(-t / 0.12));
    }
}

void snare(std::vector<float>& out, int rate, size_t at, float level, Noise& noise) {
    const size_t len = static_cast<size_t>(0.2 * rate);
    ensure(out, at + len);
    for (size_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double body = std::sin(kTwoPi * 190.0 * t) * std::exp(-t / 0.05);
        const double rattle = noise.next() * std::exp(-t / 0.06);
        out[at + i] += level * static_cast<float>(0.5 * body + 0.6 * rattle);
    }
}

void hat(std::vector<float>& out, int rate, size_t at, float level, Noise& noise) {
    const size_t len = static_cast<size_t>(0.05 * rate);
    ensure(out, at + len);
    float prev = 0.f;
    for (size_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / rate;
        const float n = noise.next();
        // The difference of neighbouring noise samples keeps mostly the high frequencies. It can
        // reach 2 in size, hence the 0.5.
        out[at + i] += level * static_cast<float>((n - prev) * 0.5 * std::exp(-t / 0.015));
        prev = n;
    }
}

size_t sampleAt(double sec, int rate) { return static_cast<size_t>(std::llround(std::max(0.0, sec) * rate)); }

} // namespace

void addDrums(std::vector<float>& out, int rate, double bpm, int beatsPerBar, double startSec, int beats,
              const DrumPattern& p, uint32_t seed) {
    // One noise stream serves all hits in call order, so adding or removing a snare or hat changes
    // the noise of every later one.
    Noise noise(seed);
    const double spb = 60.0 / bpm;
    for (int b = 0; b < beats; ++b) {
        // Computed from the beat index rather than summed, so rounding doesn't build up over a
        // long part.
        const double t = startSec + b * spb;
        const int inBar = b % beatsPerBar;
        const bool kickHere = p.kickOnEveryBeat || inBar == 0 || (beatsPerBar == 4 && inBar == 2);
        if (kickHere) kick(out, rate, sampleAt(t, rate), p.level);
        if (p.snareBackbeat && inBar % 2 == 1) snare(out, rate, sampleAt(t, rate), p.level * 0.8f, noise);
        // In 3/4 the odd-beat test above only catches the second beat; this adds a softer snare on
        // the third.
        if (beatsPerBar == 3 && p.snareBackbeat && inBar == 2) snare(out, rate, sampleAt(t, rate), p.level * 0.6f, noise);
        // With hatsPerBeat 0 the body never runs, so nothing is divided by zero. With 2 at 120 bpm
        // the hits fall 0 and 0.25 s into the beat, the second one softer.
        for (int h = 0; h < p.hatsPerBeat; ++h)
            hat(out, rate, sampleAt(t + h * spb / p.hatsPerBeat, rate), p.level * (h == 0 ? 0.5f : 0.35f), noise);
    }
}

void addChord(std::vector<float>& out, int rate, double startSec, double lengthSec,
              const std::vector<int>& midiNotes, float level, int harmonics) {
    const size_t at = sampleAt(startSec, rate);
    const size_t len = sampleAt(lengthSec, rate);
    ensure(out, at + len);
    const double attack = 0.01, release = 0.06;
    for (int note : midiNotes) {
        const double f0 = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        for (int h = 1; h <= harmonics; ++h) {
            const double f = f0 * h;
            // Partials near half the sample rate would alias. Higher ones lie further up still, so
            // the loop can end: at 44100 Hz the limit is 19845 Hz.
            if (f > rate * 0.45) break;
            const double w = kTwoPi * f / rate;
            const float a = level / static_cast<float>(h);
            for (size_t i = 0; i < len; ++i) {
                const double t = static_cast<double>(i) / rate;
                // Rises over 10 ms and falls over the last 60 ms: a 1.5 s chord is at half level
                // at 1.47 s. The clamp below covers a last sample that rounding puts past the end.
                const double env = std::min({1.0, t / attack, (lengthSec - t) / release});
                out[at + i] += a * static_cast<float>(std::sin(w * static_cast<double>(i)) * std::max(0.0, env));
            }
        }
    }
}

std::vector<float> groove(double bpm, double seconds, int rate) {
    std::vector<float> out(sampleAt(seconds, rate), 0.f);
    // Rounds down to whole beats: 10 s at 128 bpm holds 21.
    const int beats = static_cast<int>(seconds * bpm / 60.0);
    addDrums(out, rate, bpm, 4, 0.0, beats, DrumPattern{}, 7);
    out.resize(sampleAt(seconds, rate));
    return out;
}

std::vector<float> triads(int tonic, bool minor, double seconds, int rate) {
    // The double modulo also brings negative tonics into 0 to 11: -1 becomes 11, giving root 59.
    const int root = 48 + ((tonic % 12) + 12) % 12; // octave 3
    auto triad = [&](int degreeSemis, bool minorChord) {
        const int r = root + degreeSemis;
        return std::vector<int>{r - 12, r, r + (minorChord ? 3 : 4), r + 7, r + 12};
    };
    // The minor cadence still ends on a major chord, which brings in the raised seventh: for A
    // minor that is E, G sharp, B.
    const std::vector<std::vector<int>> cadence = minor
        ? std::vector<std::vector<int>>{triad(0, true), triad(5, true), triad(0, true), triad(7, false)}
        : std::vector<std::vector<int>>{triad(0, false), triad(5, false), triad(0, false), triad(7, false)};
    std::vector<float> out(sampleAt(seconds, rate), 0.f);
    const double chordLen = 1.5;
    for (int i = 0; i * chordLen < seconds; ++i)
        addChord(out, rate, i * chordLen, std::min(chordLen, seconds - i * chordLen), cadence[i % 4], 0.08f, 5);
    out.resize(sampleAt(seconds, rate));
    return out;
}

namespace {
std::vector<int> chord(int root, bool minor) { return {root - 12, root, root + (minor ? 3 : 4), root + 7}; }
} // namespace

SongPart versePart() {
    SongPart p;
    p.bars = 8;
    p.chords = {chord(60, false), chord(57, true), chord(53, false), chord(55, false)};
    p.drums.level = 0.4f;
    p.chordLevel = 0.12f;
    p.harmonics = 3;
    return p;
}

SongPart chorusPart() {
    SongPart p;
    p.bars = 8;
    // Three of the four chords also occur in the verse, so the contrast rests largely on their
    // order, the drums, the level and the number of partials.
    p.chords = {chord(53, false), chord(55, false), chord(52, true), chord(57, true)};
    p.drums.kickOnEveryBeat = true;
    p.drums.hatsPerBeat = 4;
    p.drums.level = 0.6f;
    p.chordLevel = 0.2f;
    p.harmonics = 6;
    return p;
}

std::vector<float> song(const std::vector<SongPart>& parts, double bpm, int beatsPerBar, int rate) {
    std::vector<float> out;
    const double barSec = beatsPerBar * 60.0 / bpm;
    double t = 0;
    // Each part gets its own seed, so a repeated part has different drum noise, yet the whole song
    // is the same on every run.
    uint32_t seed = 11;
    for (const auto& part : parts) {
        addDrums(out, rate, bpm, beatsPerBar, t, part.bars * beatsPerBar, part.drums, seed++);
        for (int b = 0; b < part.bars && !part.chords.empty(); ++b)
            addChord(out, rate, t + b * barSec, barSec, part.chords[static_cast<size_t>(b) % part.chords.size()],
                     part.chordLevel, part.harmonics);
        t += part.bars * barSec;
    }
    out.resize(sampleAt(t, rate));
    // Keep peaks inside full scale.
    float peak = 0.f;
    for (float s : out) peak = std::max(peak, std::abs(s));
    // One factor for the whole song keeps the parts' relative loudness: a peak of 1.9 halves
    // everything. Quieter songs are left as they are, not raised.
    if (peak > 0.95f)
        for (auto& s : out) s *= 0.95f / peak;
    return out;
}

} // namespace vellor::analysis::synth
