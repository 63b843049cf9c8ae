/*
 * Feeds commands through handleRemoteCommand() into a RecordingEngine and compares the engine
 * calls that come out, in order and in full. The main table is written as JSON, so each row also
 * passes through ControlCommand::decode(); the engine's starting state comes from small functions
 * that a row can name. Rows with an empty call list are commands that must be ignored. A second
 * test builds commands directly, to reach values that JSON cannot carry.
 */
#include "engine/Network/RemoteCommands.h"
#include "platform/core/Log.h"
#include "tests/engine/network/RecordingEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace vellor;
using test::RecordingEngine;

namespace {

// Gives the song no instruments: the dispatch tests need only its id and tempo.
Song song(const std::string& id, double bpm) {
    Song s;
    s.id = id;
    s.title = "Song " + id;
    s.bpm = bpm;
    return s;
}

using Given = std::function<void(RecordingEngine&)>;
// These starting states write the engine's fields directly instead of calling its methods, so they
// add nothing to `calls` and the expected lists hold only what the command caused.
const Given playing = [](RecordingEngine& e) { e.transport = TransportState::playing; };
const Given paused = [](RecordingEngine& e) { e.transport = TransportState::paused; };
const Given clickOn = [](RecordingEngine& e) { e.clickOn = true; };
const Given bassInMidi = [](RecordingEngine& e) { e.modes["bass"] = PlaybackMode::midi; };
const Given bassInStem = [](RecordingEngine& e) { e.modes["bass"] = PlaybackMode::stem; };
const Given bassHumanized = [](RecordingEngine& e) { e.humanizers["bass"] = HumanizationProfile::tight; };
const Given songAt120 = [](RecordingEngine& e) { e.current = song("S1", 120); };
// A loaded song with tempo 0 is a different case from no song at all: currentSongBpm() returns 0
// here and nothing there, and the offset conversion must cope with both.
const Given songWithoutTempo = [](RecordingEngine& e) { e.current = song("S0", 0); };
const Given library = [](RecordingEngine& e) { e.library = {song("S1", 120), song("S2", 90)}; };

// The defaults let a row stop after its calls. A row that needs a log line but no starting state
// passes nullptr for `given`.
struct Case {
    const char* command; // JSON as a controller sends it
    std::vector<std::string> calls;
    Given given = nullptr;
    const char* logLine = nullptr; // a line the command must log
};

// The engine and the log must be fresh, since the whole call list is compared and an entry left by
// an earlier command would fail it. The starting state is applied before the command is handled.
void run(const Case& c, RecordingEngine& engine, LogCapture& logs) {
    if (c.given) c.given(engine);
    handleRemoteCommand(engine, ControlCommand::decode(QByteArray(c.command)));
    EXPECT_EQ(engine.calls, c.calls) << c.command;
    // The command text is added to the failure message because all rows share this one check.
    if (c.logLine) EXPECT_TRUE(logs.hasLine(c.logLine)) << c.command << " should log " << c.logLine;
}

} // namespace

// Names are case-sensitive, so "Play" and "MIDI" do nothing. A mixer command may carry a level and
// a mute, applied in that order. "master" without a value falls through to the channel, which is
// why the row with bass and false still unmutes bass. A humanizer command changes one field of the
// profile the instrument already has, leaves the others as they were, and does nothing where there
// is no profile or no value.
TEST(RemoteCommands, DispatchTable) {
    // An offset is sent in beats and handed on in seconds: 0.5 beats at 120 bpm is 0.5 * 60 / 120
    // = 0.25 s. With no song or a tempo of 0 a beat lasts 0.4 s, as at 150 bpm, giving 0.2 s.
    // 1e308 beats overflow to infinity in the conversion, so the log says inf and the offset is
    // held at 60. Count-in drops the fraction (2.9 becomes 2) and stays within 0 to 16.
    const Case cases[] = {
        // transport
        {R"({"type":"transport","action":"play"})", {"play"}},
        {R"({"type":"transport","action":"stop"})", {"stopPlayback"}},
        {R"({"type":"transport","action":"pause"})", {"pause"}},
        {R"({"type":"transport","action":"togglePause"})", {"pause"}, playing},
        {R"({"type":"transport","action":"togglePause"})", {"play"}, paused},
        {R"({"type":"transport","action":"togglePause"})", {"play"}},
        {R"({"type":"transport","action":"nextSong"})", {"nextSong"}},
        {R"({"type":"transport","action":"prevSong"})", {"previousSong"}},
        {R"({"type":"transport","action":"Play"})", {}},
        {R"({"type":"transport"})", {}},
        // setlist
        {R"({"type":"setlist","songId":"S2"})", {"selectLibrarySong S2", "loadRemoteSong S2"}, library},
        {R"({"type":"setlist","action":"load","songId":"nope"})", {"selectLibrarySong nope"}, library},
        {R"({"type":"setlist","action":"load"})", {}},
        // mixer: master and channel volumes stay within the faders' 0...1
        {R"({"type":"mixer","action":"master","value":0.5})", {"setMasterVolume 0.5"}},
        {R"({"type":"mixer","action":"master","value":1.25})", {"setMasterVolume 1"}},
        {R"({"type":"mixer","action":"master","value":-3})", {"setMasterVolume 0"}},
        {R"({"type":"mixer","action":"master","value":1e300})", {"setMasterVolume 1"}},
        {R"({"type":"mixer","instrument":"bass","value":0.7,"boolValue":true})",
         {"setVolume bass 0.7", "setMuted bass 1"}},
        {R"({"type":"mixer","instrument":"bass","value":2})", {"setVolume bass 1"}},
        {R"({"type":"mixer","action":"master","instrument":"bass","boolValue":false})", {"setMuted bass 0"}},
        {R"({"type":"mixer","value":0.5})", {}},
        // any action but "master" is a channel's volume and mute
        {R"({"type":"mixer","action":"solo","instrument":"keys","boolValue":true})", {"setMuted keys 1"}},
        // humanizer
        {R"({"type":"humanizer","action":"feel","instrument":"bass","value":0.9})",
         {"setHumanization bass timing=0.005 velocity=0.05 pushPull=0 feel=0.9"}, bassHumanized},
        {R"({"type":"humanizer","action":"pushPull","instrument":"bass","value":-0.02})",
         {"setHumanization bass timing=0.005 velocity=0.05 pushPull=-0.02 feel=0.3"}, bassHumanized},
        {R"({"type":"humanizer","action":"timingVariance","instrument":"keys","value":0.1})", {}, bassHumanized},
        {R"({"type":"humanizer","action":"swing","instrument":"bass","value":0.1})", {}, bassHumanized},
        {R"({"type":"humanizer","action":"feel","instrument":"bass"})", {}, bassHumanized},
        // playback modes
        {R"({"type":"playbackMode","action":"midi","instrument":"bass"})", {"setPlaybackMode bass midi"}},
        {R"({"type":"playbackMode","action":"stem","instrument":"bass"})", {"setPlaybackMode bass stem"}},
        {R"({"type":"playbackMode","action":"toggle","instrument":"bass"})", {"setPlaybackMode bass midi"}},
        {R"({"type":"playbackMode","action":"toggle","instrument":"bass"})", {"setPlaybackMode bass midi"},
         bassInStem},
        {R"({"type":"playbackMode","action":"toggle","instrument":"bass"})", {"setPlaybackMode bass stem"},
         bassInMidi},
        {R"({"type":"playbackMode","action":"hybrid","instrument":"bass"})", {}},
        {R"({"type":"playbackMode","action":"MIDI","instrument":"bass"})", {}},
        {R"({"type":"playbackMode","action":"midi"})", {}},
        // click
        {R"({"type":"click","action":"toggle"})", {"setClickEnabled 1", "broadcastStatus"}, nullptr,
         "[VellorEngine] 🥁 Click track: ON"},
        {R"({"type":"click","action":"toggle"})", {"setClickEnabled 1", "startClick", "broadcastStatus"}, playing},
        {R"({"type":"click","action":"toggle"})", {"setClickEnabled 0", "stopClick", "broadcastStatus"}, clickOn,
         "[VellorEngine] 🥁 Click track: OFF"},
        {R"({"type":"click","action":"volume","value":0.8})", {"setClickVolume 0.8"}, nullptr,
         "[VellorEngine] 🥁 Click volume: 80%"},
        {R"({"type":"click","action":"volume","value":7})", {"setClickVolume 1"}, nullptr,
         "[VellorEngine] 🥁 Click volume: 100%"},
        {R"({"type":"click","action":"volume","value":-1e300})", {"setClickVolume 0"}},
        {R"({"type":"click","action":"countIn","value":2.9})", {"setCountInBars 2"}, nullptr,
         "[VellorEngine] 🥁 Count-in: 2 bars"},
        {R"({"type":"click","action":"countIn","value":1e300})", {"setCountInBars 16"}, nullptr,
         "[VellorEngine] 🥁 Count-in: 16 bars"},
        {R"({"type":"click","action":"countIn","value":-4})", {"setCountInBars 0"}},
        {R"({"type":"click","action":"offset","value":0.5})", {"setClickBeatOffset 0.25"}, songAt120,
         "[VellorEngine] 🥁 Click offset: 0.5 beats (0.250s)"},
        {R"({"type":"click","action":"offset","value":0.5})", {"setClickBeatOffset 0.2"}, nullptr,
         "[VellorEngine] 🥁 Click offset: 0.5 beats (0.200s)"},
        {R"({"type":"click","action":"offset","value":1})", {"setClickBeatOffset 0.4"}, songWithoutTempo,
         "[VellorEngine] 🥁 Click offset: 1.0 beats (0.400s)"},
        {R"({"type":"click","action":"offset","value":1e308})", {"setClickBeatOffset 60"}, songAt120,
         "[VellorEngine] ⚠️ remote command: offset inf is out of range (-60 to 60), held at 60"},
        {R"({"type":"click","action":"volume"})", {}},
        // sync
        {R"({"type":"sync","action":"tap"})", {"tapBeat"}},
        {R"({"type":"sync","action":"resetBeat"})", {"resetBeatCount"}},
        {R"({"type":"sync"})", {}},
    };
    // The toggles depend on the state before them. togglePause pauses only while playing and
    // otherwise plays, from paused and stopped alike. A mode toggle gives midi from stem or when
    // no mode is set, and stem from midi. Turning the click on starts it only during playback,
    // while turning it off calls stopClick even when stopped. A click toggle asks for a status
    // itself, because setClickEnabled() publishes none.
    for (const auto& c : cases) {
        // Both are created anew for each row, so no row sees the calls, state or log lines of
        // another.
        LogCapture logs(true);
        RecordingEngine engine;
        run(c, engine, logs);
    }
}

// The commands are built as structs because the JSON decoder already refuses NaN and Infinity;
// this covers the check inside handleRemoteCommand() itself.
TEST(RemoteCommands, NonFiniteValuesAreRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using T = ControlCommand::CommandType;
    // The second command also carries a mute. It is refused as a whole: the mute must not be
    // applied while the bad level is dropped.
    const ControlCommand commands[] = {
        {T::mixer, "master", std::nullopt, nan, std::nullopt, std::nullopt},
        {T::mixer, std::nullopt, "bass", inf, std::nullopt, true},
        {T::click, "countIn", std::nullopt, -inf, std::nullopt, std::nullopt},
        {T::click, "offset", std::nullopt, nan, std::nullopt, std::nullopt},
        {T::humanizer, "feel", "bass", inf, std::nullopt, std::nullopt},
    };
    LogCapture logs(true);
    RecordingEngine engine;
    // Bass needs a profile here; without one the humanizer command would be ignored anyway and
    // would prove nothing about its value.
    bassHumanized(engine);
    for (const auto& c : commands) handleRemoteCommand(engine, c);
    // Checked once after all five commands: a single call from any of them would fail it.
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_TRUE(logs.hasLine("[VellorEngine] ⚠️ Refused remote command mixer master: its value is not a finite number"));
    // The command has no action, so the log shows "-" in its place.
    EXPECT_TRUE(logs.hasLine("[VellorEngine] ⚠️ Refused remote command mixer -: its value is not a finite number"));

    // The next good command is served as usual.
    handleRemoteCommand(engine, {T::mixer, "master", std::nullopt, 0.5, std::nullopt, std::nullopt});
    // The list was empty until now, so this one entry also shows that the refused commands left
    // nothing waiting to be applied later.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"setMasterVolume 0.5"});
}
