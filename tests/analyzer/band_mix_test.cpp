// Tempo and key on band mixes: a loud kit, eighth-note hats and distorted
// guitars must neither double the beat nor hide the harmony; drums alone
// have no key.
#include "analyzer/Analysis.h"
#include "analyzer/Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vellor::analysis;

namespace {

constexpr int kRate = 44100;

// A distorted guitar: root, fifth and octave as sawtooths, driven hard into
// a soft clipper, one power chord a beat, palm-muted on the off-beats.
void addPowerChords(std::vector<float>& out, double bpm, const std::vector<int>& roots, int beats, float level) {
    const double beat = 60.0 / bpm;
    for (int b = 0; b < beats; ++b) {
        const int root = roots[static_cast<size_t>(b / 4) % roots.size()];
        for (int half = 0; half < 2; ++half) {
            const double start = (b + 0.5 * half) * beat, length = 0.5 * beat * (half == 0 ? 0.95 : 0.6);
            const auto at = static_cast<size_t>(start * kRate), len = static_cast<size_t>(length * kRate);
            if (out.size() < at + len) out.resize(at + len, 0.f);
            for (size_t i = 0; i < len; ++i) {
                const double t = static_cast<double>(i) / kRate;
                double x = 0;
                for (int note : {root, root + 7, root + 12}) {
                    const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
                    x += 2.0 * (f * t - std::floor(f * t)) - 1.0;
                }
                const double env = std::min(1.0, t / 0.005) * std::exp(-t / (half == 0 ? 0.6 : 0.08));
                out[at + i] += level * static_cast<float>(std::tanh(6.0 * x) * env);
            }
        }
    }
}

// A bar of each chord (MIDI notes), bass an octave under the root.
void addChords(std::vector<float>& out, double bpm, const std::vector<std::vector<int>>& chords, int bars, float level) {
    const double bar = 4 * 60.0 / bpm;
    for (int b = 0; b < bars; ++b) {
        const auto& c = chords[static_cast<size_t>(b) % chords.size()];
        synth::addChord(out, kRate, b * bar, bar, c, level, 6);
        synth::addChord(out, kRate, b * bar, bar, {c.front() - 12}, level * 1.5f, 3);
    }
}

struct Reading {
    double bpm;
    std::string key;
};

Reading read(const std::vector<float>& mono) {
    MonoAudio audio;
    audio.samples = mono;
    audio.sampleRate = kRate;
    const auto j = bpmKeyReport(audio);
    return {j.value("bpm", 0.0), j.value("key", std::string("?"))};
}

} // namespace

TEST(BandMix, RockGrooveUnderChordsIsCountedInQuarters) {
    constexpr double kBpm = 100;
    constexpr int kBars = 16;
    std::vector<float> mix;
    synth::DrumPattern kit;
    kit.level = 0.8f;
    synth::addDrums(mix, kRate, kBpm, 4, 0.0, 4 * kBars, kit, 3);
    addChords(mix, kBpm, {{55, 59, 62}, {52, 55, 59}, {48, 52, 55}, {50, 54, 57}}, kBars, 0.06f);
    const auto r = read(mix);
    EXPECT_NEAR(r.bpm, kBpm, 1.0);
}

TEST(BandMix, KeyUnderALoudKitAndDistortedGuitars) {
    constexpr double kBpm = 120;
    constexpr int kBars = 16;
    std::vector<float> mix;
    synth::DrumPattern kit;
    kit.level = 1.0f;
    synth::addDrums(mix, kRate, kBpm, 4, 0.0, 4 * kBars, kit, 5);
    // E minor: Em C G D under the riff on E, C, G, D.
    addChords(mix, kBpm, {{64, 67, 71}, {60, 64, 67}, {55, 59, 62}, {62, 66, 69}}, kBars, 0.04f);
    addPowerChords(mix, kBpm, {40, 36, 43, 38}, 4 * kBars, 0.12f);
    const auto r = read(mix);
    EXPECT_EQ(r.key, "E minor");
}

TEST(BandMix, DrumsAloneHaveNoKey) {
    std::vector<float> kit;
    synth::DrumPattern loud;
    loud.level = 1.0f;
    loud.hatsPerBeat = 4;
    synth::addDrums(kit, kRate, 100, 4, 0.0, 64, loud, 9);
    EXPECT_EQ(read(kit).key, "");
}
