// A controller's "sync" commands on the whole engine: its taps reach the
// engine's beat tracker, which expects the loaded song's tempo, locks and
// counts bars and beats; the click, the mixer's tap tempo and every file of
// the song stay as they were.
#include "tests/engine/transport/EngineRig.h"
#include "engine/Network/RemoteCommands.h"
#include "platform/core/Json.h"

namespace vellor::test {
namespace {

class RemoteSync : public EngineRig {
protected:
    void command(const char* json) { handleRemoteCommand(*engine, ControlCommand::decode(QByteArray(json))); }
};

TEST_F(RemoteSync, TapsLockAndCountOnTheBeatTrackerAlone) {
    struct Case {
        const char* name;
        double songBpm;
        double tapBpm;
        int taps;
        const char* lockLine; // logged from tap `lockAt` on, never before
        int lockAt;
        int resetAfter = 0; // a "resetBeat" after this many taps
    };
    const Case cases[] = {
        {"steady 120 against a 120 song", 120, 120, 4, "[ClickSync] Locked to click at 120.0 BPM", 3},
        {"steady 90 against a 90 song", 90, 90, 4, "[ClickSync] Locked to click at 90.0 BPM", 3},
        {"90 against a 120 song", 120, 90, 9, "[ClickSync] Locked to unexpected BPM: 90.0", 8},
        {"resetBeat restarts the count", 120, 120, 7, "[ClickSync] Locked to click at 120.0 BPM", 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine each time: its beat tracker lives as long as it does.
        run.reset();
        engine.reset();
        SetUp();
        Song s = makeSong("tapped", c.songBpm, 4, {{"a", 44100}});
        writeFile(package("tapped") + "/song.json", json::toBytes(json::pretty(s.toJson())));
        writeFile(package("tapped") + "/beat_sync.json", R"({"beatOffset":0.01})");
        load(s);
        const QByteArray songJson = readFile(package("tapped") + "/song.json");
        const QByteArray beatSync = readFile(package("tapped") + "/beat_sync.json");
        int tapped = 0, clickTempo = 0;
        QObject counting; // the counts end with this case
        QObject::connect(engine.get(), &VellorEngine::tapped, &counting, [&] { ++tapped; });
        QObject::connect(engine.get(), &VellorEngine::clickTempoChanged, &counting, [&] { ++clickTempo; });
        logs.clear();

        int counted = 0;
        for (int tap = 1; tap <= c.taps; ++tap) {
            if (tap > 1) clock.advanceSeconds(60.0 / c.tapBpm);
            command(R"({"type":"sync","action":"tap"})");
            ++counted;
            EXPECT_EQ(logs.hasLine(c.lockLine), tap >= c.lockAt) << "tap " << tap;
            EXPECT_EQ(engine->clickSync().isLocked(), tap >= c.lockAt) << "tap " << tap;
            EXPECT_EQ(engine->clickSync().currentBar(), (counted - 1) / 4 + 1) << "tap " << tap;
            EXPECT_EQ(engine->clickSync().currentBeat(), (counted - 1) % 4 + 1) << "tap " << tap;
            if (tap == c.resetAfter) {
                command(R"({"type":"sync","action":"resetBeat"})");
                counted = 0;
                EXPECT_EQ(engine->clickSync().currentBeat(), 0);
                EXPECT_EQ(engine->clickSync().currentBar(), 0);
            }
        }
        EXPECT_NEAR(engine->clickSync().detectedBPM(), c.tapBpm, 1e-3); // the clock counts microseconds

        EXPECT_EQ(engine->clickBpm(), c.songBpm);
        EXPECT_FALSE(engine->clickTempoOverride());
        EXPECT_EQ(engine->songManager().currentSong()->bpm, c.songBpm);
        EXPECT_EQ(engine->tapBpm(), 0.0);
        EXPECT_EQ(tapped, 0);
        EXPECT_EQ(clickTempo, 0);
        EXPECT_EQ(readFile(package("tapped") + "/song.json"), songJson);
        EXPECT_EQ(readFile(package("tapped") + "/beat_sync.json"), beatSync);
    }
}

} // namespace
} // namespace vellor::test
