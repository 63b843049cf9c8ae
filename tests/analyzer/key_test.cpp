// The key's confidence on vamps that fit neighbouring keys almost equally:
// the reported key is the strongest candidate and its confidence stays
// within 0..1, however the tonic evidence of the other keys falls.
#include "analyzer/Analysis.h"
#include "analyzer/Synth.h"

#include <gtest/gtest.h>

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
