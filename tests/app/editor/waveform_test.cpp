// Peaks of real WAV files read block by block: bins, the ignored tail,
// channels, and stems combined.
#include "app/editor/WaveformGenerator.h"
#include "platform/core/Log.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace vellor::editor::test {
namespace {

using Waveform = WaveformGenerator::Waveform;

// Each test gets a new folder and a new log capture, writes synthetic WAV files through write(),
// and hands their paths to WaveformGenerator. Sample values are chosen so that every expected bin
// can be worked out by hand: a bin's peak divided by the largest peak of the file. The folder and
// its files go when the fixture is destroyed.
class WaveformFiles : public ::testing::Test {
protected:
    // A float WAV whose sample at frame i of channel c is value(i, c).
    QString write(const char* name, std::int64_t frames, int channels,
                  const std::function<float(std::int64_t, int)>& value) {
        // The buffer takes channels before frames, the reverse of write()'s own parameters.
        audio::AudioBuffer b(channels, frames);
        for (std::int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) b.channel(c)[i] = value(i, c);
        const QString path = dir.filePath(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
        // failed write the path is still returned.
        EXPECT_TRUE(audio::writeWavFile(path, b, 44100, audio::SampleFormat::Float32).ok());
        return path;
    }
    QTemporaryDir dir;
    LogCapture logs{true};
};

TEST_F(WaveformFiles, BinsHoldThePeaksOfTheirFramesAndTheTailIsIgnored) {
    // Fewer frames than bins: one frame a bin, the rest 0; -0.5 counts as 0.5.
    const float few[] = {0.1f, -0.5f, 0.2f, 0.4f, 0.25f};
    // The largest magnitude is 0.5, so each value doubles: 0.1 becomes 0.2 and 0.4 becomes 0.8.
    // The lambda indexes few directly, so the frame count must not exceed its five entries.
    const auto short_ = WaveformGenerator::generate(write("short.wav", 5, 1, [&](auto i, int) { return few[i]; }), 8);
    ASSERT_TRUE(short_);
    EXPECT_EQ(*short_, (Waveform{0.2f, 1.0f, 0.4f, 0.8f, 0.5f, 0, 0, 0}));

    // 1,000,000 frames into 1200 bins: 833 a bin, frames from 999,600 on are
    // never looked at (a spike there changes nothing).
    const auto long_ = WaveformGenerator::generate(
        write("long.wav", 1'000'000, 1,
              [](std::int64_t i, int) {
                  // 833 * 1200 = 999,600, so this frame lies past the last bin. If it counted, the
                  // file's peak would be 1.0 and bin 7 would read 0.8.
                  if (i == 999'700) return 1.0f;   // in the ignored tail
                  // Frame 6663, right next to the 0.4 at frame 6664: a bin boundary off by one
                  // frame would change bin 7 or bin 8.
                  if (i == 833 * 7 + 832) return -0.8f; // last frame of bin 7
                  if (i == 833 * 8) return 0.4f;   // first frame of bin 8
                  return 0.2f;
              }),
        1200);
    ASSERT_TRUE(long_);
    ASSERT_EQ(long_->size(), 1200u);
    // The peak is 0.8, so 0.8, 0.4 and the 0.2 background become 1.0, 0.5 and 0.25.
    EXPECT_FLOAT_EQ((*long_)[7], 1.0f);
    EXPECT_FLOAT_EQ((*long_)[8], 0.5f);
    EXPECT_FLOAT_EQ((*long_)[1199], 0.25f);
    EXPECT_FLOAT_EQ((*long_)[0], 0.25f);
}

TEST_F(WaveformFiles, ChannelsCountTogetherAndSilenceStaysZero) {
    const auto ramp = [](std::int64_t i, int) { return static_cast<float>(i % 100) / 100.0f; };
    const auto mono = WaveformGenerator::generate(write("mono.wav", 30'000, 1, ramp), 50);
    // The left channel is silent and the right carries the ramp, so reading only the first channel
    // would give zeros.
    const auto right = WaveformGenerator::generate(
        write("right.wav", 30'000, 2, [&](std::int64_t i, int c) { return c == 1 ? ramp(i, c) : 0.0f; }), 50);
    ASSERT_TRUE(mono && right);
    EXPECT_EQ(*right, *mono);

    // With a peak of 0 there is nothing to scale by; a division by it would leave NaN, which
    // equals nothing and fails the comparison.
    const auto silent = WaveformGenerator::generate(write("silent.wav", 1000, 2, [](auto, int) { return 0.0f; }), 10);
    ASSERT_TRUE(silent);
    EXPECT_EQ(*silent, Waveform(10, 0.0f));

    // Clipped float samples are normalised like any other.
    const auto hot = WaveformGenerator::generate(write("hot.wav", 4, 1, [](auto i, int) { return i == 1 ? 3.0f : 1.5f; }), 4);
    ASSERT_TRUE(hot);
    // The peak is 3.0, so 1.5 becomes 0.5.
    EXPECT_EQ(*hot, (Waveform{0.5f, 1.0f, 0.5f, 0.5f}));
}

TEST_F(WaveformFiles, CombinedStemsWeighTheSameAndUnreadableOnesAreSkipped) {
    // The same shape as the loud stem at a hundredth of its level. With 100 frames a bin the step
    // at frame 500 falls exactly between bins 4 and 5, so both give five bins of 1 and five of
    // about 0.333.
    const auto quiet = [](std::int64_t i, int) { return i < 500 ? 0.009f : 0.003f; };
    const QString loud = write("loud.wav", 1000, 2, [](std::int64_t i, int) { return i < 500 ? 0.9f : 0.3f; });
    const QString silent = write("silent.wav", 1000, 2, [](auto, int) { return 0.0f; });
    const QString soft = write("soft.wav", 1000, 2, quiet);
    const auto alone = WaveformGenerator::generate(loud, 10);
    ASSERT_TRUE(alone);

    // An empty expected means that no waveform comes back; a null logLine means that no [Waveform]
    // line may appear at all.
    struct Case {
        const char* what;
        QStringList files;
        std::optional<Waveform> expected;
        const char* logLine;
    };
    // The table only holds paths, so notes.txt may be written after it. missing.wav is never
    // created, and the log counts just the two stems that could be read, the silent one included.
    const Case cases[] = {
        {"silent plus loud", {silent, loud}, alone, "[Waveform] Combined 2 stems into waveform"},
        {"two equal stems", {loud, loud}, alone, "[Waveform] Combined 2 stems into waveform"},
        {"a quiet stem weighs as much as a loud one", {soft, loud}, alone, "[Waveform] Combined 2 stems into waveform"},
        {"one of three missing", {loud, dir.filePath("missing.wav"), silent}, alone,
         "[Waveform] Combined 2 stems into waveform"},
        {"not audio", {dir.filePath("notes.txt")}, std::nullopt, nullptr},
        {"no files", {}, std::nullopt, nullptr},
    };
    vellor::test::writeFile(dir.filePath("notes.txt"), "not audio");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases expect the same line, so one left from an earlier case would hide a
        // missing one and break the cases that expect none.
        logs.clear();
        const auto combined = WaveformGenerator::generateCombined(c.files, 10);
        // Stops the test on a mismatch, so c.expected holds a value whenever combined does.
        ASSERT_EQ(combined.has_value(), c.expected.has_value());
        if (combined) {
            ASSERT_EQ(combined->size(), 10u);
            // Compared with a small float tolerance, as 0.003 / 0.009 and 0.3 / 0.9 need not round
            // to the same float.
            for (std::size_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ((*combined)[i], (*c.expected)[i]) << i;
        }
        if (c.logLine)
            EXPECT_TRUE(logs.hasLine(c.logLine));
        else
            EXPECT_FALSE(logs.contains("[Waveform]"));
    }
}

} // namespace
} // namespace vellor::editor::test
