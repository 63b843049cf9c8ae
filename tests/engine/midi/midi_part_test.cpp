/*
 * Runs readMidiPart over small files and tempos and checks its three outcomes: notes, a part
 * skipped with one log line, or an error. A skip counts as success with an empty optional, so
 * callers have to test both layers of the result.
 */
#include "engine/MIDI/MidiPart.h"

#include "MidiBytes.h"
#include "platform/core/Log.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

using namespace vellor;
using namespace vellor::test;

namespace {
QByteArray bytes(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }
} // namespace

TEST(MidiPart, PartsThatCannotBeTimedAreSkippedOthersFailOrLoad) {
    QTemporaryDir dir;
    const Bytes events{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};
    writeFile(dir.filePath("ok.mid"), bytes(smf(0, 1, 96, {track(events)})));
    writeFile(dir.filePath("division0.mid"), bytes(smf(0, 1, 0, {track(events)})));
    writeFile(dir.filePath("stem.wav"), QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16));

    enum Outcome { notes, skipped, failed };
    // The tempo is judged before the file is read: missing.mid is skipped at tempo 0 but fails at
    // 120. A division of 0 also skips, unlike other header errors.
    struct Case {
        const char* file;
        double bpm;
        Outcome outcome;
        const char* text; // log line when skipped, error when failed
    } cases[] = {
        {"ok.mid", 120, notes, ""},
        {"ok.mid", 0, skipped, "[VellorEngine] ⚠️ bass: MIDI part skipped (tempo 0.0 cannot time notes)"},
        {"ok.mid", -92.5, skipped, "[VellorEngine] ⚠️ bass: MIDI part skipped (tempo -92.5 cannot time notes)"},
        {"ok.mid", NAN, skipped, "[VellorEngine] ⚠️ bass: MIDI part skipped (tempo nan cannot time notes)"},
        {"missing.mid", 0, skipped, "[VellorEngine] ⚠️ bass: MIDI part skipped (tempo 0.0 cannot time notes)"},
        {"division0.mid", 120, skipped, "[VellorEngine] ⚠️ bass: MIDI part skipped (Invalid MIDI time division)"},
        {"stem.wav", 120, failed, "Invalid MIDI file header"},
        {"missing.mid", 120, failed, "Could not read"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps log lines from earlier cases out of the comparison.
        LogCapture logs(true);
        auto r = readMidiPart("bass", dir.filePath(c.file), c.bpm);
        switch (c.outcome) {
        case notes:
            ASSERT_TRUE(r.ok() && r.value().has_value()) << c.file;
            ASSERT_EQ(r.value()->size(), 1u);
            // The delta of 0x60 is 96 ticks, one beat at division 96.
            EXPECT_EQ(r.value()->front().duration, 1.0);
            EXPECT_TRUE(logs.lines().empty());
            break;
        case skipped:
            ASSERT_TRUE(r.ok()) << c.file << " " << c.bpm;
            EXPECT_FALSE(r.value().has_value());
            EXPECT_EQ(logs.lines(), std::vector<std::string>{c.text});
            break;
        case failed:
            ASSERT_FALSE(r.ok()) << c.file;
            // Compares only the beginning, so the message may go on with further detail.
            EXPECT_TRUE(r.error().startsWith(c.text)) << r.error().toStdString();
            EXPECT_TRUE(logs.lines().empty());
            break;
        }
    }
}
