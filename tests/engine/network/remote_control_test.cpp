// Remote control end to end: controllers on 127.0.0.1 talk to the real
// server, whose commands run through the command handler against a recording
// engine that publishes its status through the server, as the engine does.
#include "engine/Network/ControlServer.h"
#include "engine/Network/RemoteCommands.h"
#include "platform/core/Log.h"
#include "tests/engine/network/ControllerClient.h"
#include "tests/engine/network/RecordingEngine.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vellor;
using namespace std::chrono_literals;
using test::Controller;
using test::kWait;
using test::waitFor;

namespace {

// The bass has a stem, a MIDI file and samples, so there is something to toggle between; the
// vocals have a stem only. The id goes into the title, which is how a status shows the song it
// came from: S2 gives "Song S2".
Song twoPartSong(const std::string& id) {
    Song s;
    s.id = id;
    s.title = "Song " + id;
    s.bpm = 96;
    InstrumentConfig bass;
    bass.name = "Bass";
    bass.stemFile = "stems/bass.wav";
    bass.midiFile = "midi/bass.mid";
    bass.sampleDir = "samples/bass";
    InstrumentConfig vocals;
    vocals.name = "Vocals";
    vocals.stemFile = "stems/vocals.wav";
    s.instruments = {{"bass", bass}, {"vocals", vocals}};
    return s;
}

// Returns a reference into `s`, so the status must outlive its use. An unknown name throws, which
// ends the test as a failure.
const InstrumentStatus& instrument(const EngineStatus& s, const std::string& name) {
    for (const auto& i : s.instruments)
        if (i.name == name) return i;
    throw std::runtime_error("no instrument " + name);
}

class RemoteControl : public ::testing::Test {
protected:
    // Wires the whole loop before the server starts: a command reaches the handler, the handler
    // changes the engine, and the engine's status goes out through broadcast().
    void SetUp() override {
        engine.current = twoPartSong("S1");
        engine.library = {twoPartSong("S1"), twoPartSong("S2")};
        engine.onStatus = [this](const EngineStatus& s) { server.broadcast(s); };
        server.onCommand = [this](const ControlCommand& c) { handleRemoteCommand(engine, c); };
        // Broadcast, not a reply to the newcomer: controllers already connected get this status
        // too, and the message counts in the tests depend on it.
        server.onControllerConnected = [this] { server.broadcast(engine.status()); };
        server.start();
        ASSERT_TRUE(server.isRunning());
    }

    LogCapture logs{true};
    // Port 0 leaves the choice of a free port to the system; the tests ask port() for the real
    // one.
    ControlServer server{0};
    test::RecordingEngine engine;
};

} // namespace

TEST_F(RemoteControl, CommandsChangeTheEngineAndTheStatusFollows) {
    Controller driver;
    Controller watcher;
    ASSERT_TRUE(driver.open(server.port()));
    ASSERT_TRUE(driver.waitForMessages(1));
    ASSERT_TRUE(watcher.open(server.port()));
    ASSERT_TRUE(watcher.waitForMessages(1));
    // Without this wait the status sent for the watcher could arrive later and be taken for the
    // answer to the first command.
    ASSERT_TRUE(driver.waitForMessages(2)); // the watcher's connection is heard by all

    struct Step {
        const char* command;
        size_t statuses; // statuses the command sends
        std::function<void(const EngineStatus&)> check; // on the last status so far
    };
    // The steps share one engine, so each builds on the state the earlier ones left, and their
    // order matters.
    const Step steps[] = {
        {R"({"type":"mixer","action":"master","value":0.4})", 1,
         [](const EngineStatus& s) { EXPECT_FLOAT_EQ(s.masterVolume, 0.4f); }},
        {R"({"type":"mixer","instrument":"bass","value":0.7,"boolValue":true})", 2,
         [](const EngineStatus& s) {
             // One command with both a value and a boolValue sets volume and mute, and each change
             // sends its own status. The check reads the second, which holds both.
             EXPECT_FLOAT_EQ(instrument(s, "bass").volume, 0.7f);
             EXPECT_TRUE(instrument(s, "bass").isMuted);
         }},
        {R"({"type":"playbackMode","action":"toggle","instrument":"bass"})", 1,
         [](const EngineStatus& s) { EXPECT_EQ(instrument(s, "bass").playbackMode, PlaybackMode::midi); }},
        // refused: not JSON, a number no double holds, an unknown mode
        {"not json", 0, nullptr},
        {R"({"type":"mixer","action":"master","value":1e999})", 0, nullptr},
        {R"({"type":"playbackMode","action":"hybrid","instrument":"vocals"})", 0, nullptr},
        // huge values are clamped
        {R"({"type":"mixer","action":"master","value":1e300})", 1,
         [](const EngineStatus& s) { EXPECT_FLOAT_EQ(s.masterVolume, 1.0f); }},
        {R"({"type":"click","action":"countIn","value":99})", 0, nullptr},
        {R"({"type":"click","action":"toggle"})", 1,
         [](const EngineStatus& s) {
             EXPECT_TRUE(s.clickEnabled);
             // The countIn step sent no status of its own, so its 99, clamped to 16, first shows
             // here.
             EXPECT_EQ(s.countInBars, 16);
             // The refused "hybrid" step must have left the vocals as they were.
             EXPECT_EQ(instrument(s, "vocals").playbackMode, PlaybackMode::stem);
         }},
        {R"({"type":"transport","action":"play"})", 1,
         [](const EngineStatus& s) { EXPECT_EQ(s.state, TransportState::playing); }},
        {R"({"type":"transport","action":"togglePause"})", 1,
         [](const EngineStatus& s) { EXPECT_EQ(s.state, TransportState::paused); }},
        {R"({"type":"setlist","songId":"S2"})", 1,
         [](const EngineStatus& s) {
             EXPECT_EQ(s.state, TransportState::stopped);
             EXPECT_EQ(s.currentSong, "Song S2");
             // The bass was muted in S1; loading S2 starts with its own, unmuted bass.
             EXPECT_FALSE(instrument(s, "bass").isMuted);
         }},
    };

    // Two so far: one for the driver's own connection and one for the watcher's.
    size_t expected = driver.received.size();
    for (const auto& step : steps) {
        driver.send(QString::fromUtf8(step.command));
        // A refused command that did send a status would push the later ones back by one, and the
        // next check would then read the wrong message.
        if (step.statuses == 0) continue; // checked through the next status
        expected += step.statuses;
        ASSERT_TRUE(driver.waitForMessages(expected)) << step.command;
        step.check(EngineStatus::fromJson(driver.message(expected - 1)));
    }

    // The watcher saw every status the driver saw from its own connection on.
    ASSERT_TRUE(watcher.waitForMessages(expected - 1));
    // The steps send 9 statuses, so the driver ends with 2 + 9 = 11 messages and the watcher,
    // which missed the first, with 10. Their last ones must be the same text.
    EXPECT_EQ(watcher.received.back(), driver.received.back());
    EXPECT_TRUE(driver.connected() && watcher.connected());
    // Only "not json" and 1e999 fail to decode. The unknown mode is well-formed JSON and is turned
    // down later, without this log line.
    EXPECT_EQ(logs.count("[ControlServer] Failed to decode command: "), 2);
}

TEST_F(RemoteControl, IndependentPythonController) {
    QProcess client;
    // Puts a Python traceback into the output that the checks below print.
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VELLOR_SOURCE_DIR "/tests/engine/network/control_client.py"),
                  QString::number(server.port())});
    ASSERT_TRUE(waitFor([&] { return client.state() == QProcess::NotRunning; }, 60s));
    const QByteArray output = client.readAll();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(client.exitCode(), 0) << output.constData();
    // A script that never started is also NotRunning, so the exit values alone do not prove that
    // it ran.
    EXPECT_TRUE(output.contains("OK")) << output.constData();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"setMasterVolume 0.25"}));
    EXPECT_EQ(logs.count("[ControlServer] Failed to decode command: "), 1) << "the NaN is refused";
}
