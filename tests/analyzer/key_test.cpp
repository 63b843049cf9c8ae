// The key's confidence on vamps that fit neighbouring keys almost equally:
// the reported key is the strongest candidate and its confidence stays
// within 0..1, however the tonic evidence of the other keys falls.
#include "analyzer/Analysis.h"
#include "analyzer/Key.h"
#include "analyzer/Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vellor::analysis;

TEST(KeyConfidence, AmbiguousVampsStayBetweenZeroAndOne) {
    constexpr int kRate = 44100;
    constexpr double kChord = 1.5, kSeconds = 24;
    struct Chord { int root; bool minor; };
    struct Case { const char* label; std::vector<Chord> chords; };
    const Case cases[] = {
        {"Am D vamp", {{9, true}, {2, false}, {9, true}, {2, false}}},
        {"chromatic Fm E F F#m Gm", {{5, true}, {4, false}, {5, false}, {6, true}, {7, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MonoAudio audio;
        audio.sampleRate = kRate;
        audio.samples.assign(static_cast<size_t>(kSeconds * kRate), 0.f);
        for (int i = 0; i * kChord < kSeconds; ++i) {
            const auto& ch = c.chords[static_cast<size_t>(i) % c.chords.size()];
            const int root = 48 + ch.root;
            synth::addChord(audio.samples, kRate, i * kChord, kChord, {root - 12, root, root + (ch.minor ? 3 : 4), root + 7, root + 12},
                            0.08f, 5);
        }
        audio.samples.resize(static_cast<size_t>(kSeconds * kRate));
        const auto j = bpmKeyReport(audio);
        const auto key = j.value("key", std::string());
        ASSERT_FALSE(key.empty());
        ASSERT_EQ(j.at("keyCandidates").size(), 24u);
        EXPECT_EQ(j["keyCandidates"][0].value("key", std::string()), key);
        EXPECT_GE(j.value("keyConfidence", -1.0), 0.0);
        EXPECT_LE(j.value("keyConfidence", 2.0), 1.0);
    }
}

// The key does not depend on the instrument: a cadence with a melody over
// it, played on a bright, organ-like timbre whose octave and twelfth sound
// louder than the note itself, and on a dull one with hardly any partials.
// The twelfth above every note is a fifth above it: taken for a note of its
// own, it would move the key to the dominant.
TEST(KeyConfidence, KeyOfAnInstrumentWithLoudPartials) {
    constexpr int kRate = 44100;
    constexpr double kChord = 1.2, kSeconds = 30;
    struct Case { const char* label; int tonic; bool minor; std::vector<double> partials; };
    const Case cases[] = {
        {"C major, twelfth louder than the note", 0, false, {1.0, 1.2, 1.8, 0.6, 0.5, 0.7}},
        {"A major, twelfth louder than the note", 9, false, {1.0, 1.2, 1.8, 0.6, 0.5, 0.7}},
        {"E minor, twelfth louder than the note", 4, true, {1.0, 1.2, 1.8, 0.6, 0.5, 0.7}},
        {"F major, dull", 5, false, {1.0, 0.2, 0.05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MonoAudio audio;
        audio.sampleRate = kRate;
        audio.samples.assign(static_cast<size_t>(kSeconds * kRate), 0.f);
        const auto play = [&](double start, double length, int note, double level) {
            const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            const auto at = static_cast<size_t>(start * kRate), len = static_cast<size_t>(length * kRate);
            for (size_t i = 0; i < len && at + i < audio.samples.size(); ++i) {
                const double t = static_cast<double>(i) / kRate;
                const double env = std::min(1.0, t / 0.01) * std::exp(-t / 1.5);
                double x = 0;
                for (size_t h = 0; h < c.partials.size(); ++h)
                    x += c.partials[h] * std::sin(2 * std::numbers::pi * f * static_cast<double>(h + 1) * t);
                audio.samples[at + i] += static_cast<float>(level * env * x);
            }
        };
        // I IV I V (i iv i V), root position with the bass an octave below,
        // and a scale step of melody on each chord.
        const int third = c.minor ? 3 : 4;
        const int degrees[4] = {0, 5, 0, 7};
        const int melody[8] = {0, 2, third, 5, 7, 5, third, 2};
        for (int i = 0; i * kChord < kSeconds; ++i) {
            const int root = 48 + c.tonic + degrees[i % 4];
            const int chordThird = degrees[i % 4] == 7 ? 4 : degrees[i % 4] == 5 && !c.minor ? 4 : third;
            play(i * kChord, kChord, root - 12, 0.05);
            for (int note : {root, root + chordThird, root + 7}) play(i * kChord, kChord, note, 0.03);
            play(i * kChord, kChord / 2, 72 + c.tonic + melody[(2 * i) % 8], 0.03);
            play(i * kChord + kChord / 2, kChord / 2, 72 + c.tonic + melody[(2 * i + 1) % 8], 0.03);
        }
        const auto j = bpmKeyReport(audio);
        EXPECT_EQ(j.value("key", std::string()), keyName(c.tonic + (c.minor ? 12 : 0)));
    }
}
