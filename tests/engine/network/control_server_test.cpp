/*
 * Drives a real ControlServer over loopback sockets and checks what controllers receive, which
 * commands come out of it and which log lines it writes. Server and controllers share the test's
 * thread, so nothing moves between them until a wait turns the event loop; results are therefore
 * awaited, with kWait as the upper bound. The fixture greets each connection with a status
 * broadcast to all, so message indexes in the tests count those greetings first. Tests of origins,
 * a busy port and the environment variable need no controller and stand apart from the fixture.
 */
#include "engine/Network/ControlServer.h"
#include "platform/core/Log.h"
#include "tests/engine/network/ControllerClient.h"
#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace vellor;
using namespace std::chrono_literals;
using test::Controller;
using test::kWait;
using test::waitFor;

namespace {

// A status whose values survive JSON unchanged, so tests can compare the decoded record with the
// original by ==.
EngineStatus sampleStatus() {
    EngineStatus s;
    s.state = TransportState::playing;
    s.currentSong = "Night Drive";
    s.bpm = 120;
    s.countInBars = 2;
    InstrumentStatus bass;
    bass.name = "bass";
    bass.volume = 0.5f;
    bass.canPlayStem = true;
    s.instruments.push_back(bass);
    return s;
}

// A server on a free port whose commands are collected, and which sends the
// current status to every controller when one connects, as the engine does.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.onCommand = [this](const ControlCommand& c) { commands.push_back(c); };
        // Sends the fixture's `status` as it is at that moment, so a test that changes the member
        // also changes later greetings. `greetings` counts the connections announced.
        server.onControllerConnected = [this] {
            ++greetings;
            server.broadcast(status);
        };
        server.start();
        ASSERT_TRUE(server.isRunning());
        // Built with port 0, the server gets a free port from the system, and port() has to report
        // that one and not the 0 it was given.
        ASSERT_NE(server.port(), 0);
    }

    // Returns once the greeting has arrived, which shows that the server has run
    // onControllerConnected for this controller. It uses EXPECT because gtest's ASSERT macros need
    // a function returning void.
    std::unique_ptr<Controller> connectController(const QString& origin = QString()) {
        auto c = std::make_unique<Controller>(origin);
        EXPECT_TRUE(c->open(server.port()));
        EXPECT_TRUE(c->waitForMessages(1)) << "no status on connection";
        return c;
    }

    // Declared before the server, so the capture exists before the server is built and is
    // destroyed after it.
    LogCapture logs{true};
    ControlServer server{0};
    EngineStatus status = sampleStatus();
    std::vector<ControlCommand> commands;
    int greetings = 0;
};

} // namespace

TEST_F(ControlServerTest, EveryControllerHearsTheStatusWhenOneConnects) {
    auto first = connectController();
    EXPECT_EQ(EngineStatus::fromJson(first->message(0)), status);
    EXPECT_FALSE(first->message(0).contains("type")) << "a status is a bare record";
    EXPECT_TRUE(logs.contains("[ControlServer] Listening on port " + std::to_string(server.port())));
    EXPECT_TRUE(logs.contains("[ControlServer] Controller connected: "));

    auto second = connectController();
    EXPECT_EQ(greetings, 2);
    EXPECT_EQ(server.connectionCount(), 2);
    // The second connection's greeting is a broadcast, so the first controller now holds two
    // statuses.
    ASSERT_TRUE(first->waitForMessages(2)) << "the first controller heard of the second";
    EXPECT_EQ(EngineStatus::fromJson(first->message(1)), status);
}

TEST_F(ControlServerTest, BroadcastsReachEveryController) {
    server.setMaxPerAddress(0); // all from this host
    constexpr size_t n = 6;
    std::vector<std::unique_ptr<Controller>> controllers;
    for (size_t i = 0; i < n; ++i) controllers.push_back(connectController());
    status.masterVolume = 0.3f;
    server.broadcast(status);
    server.broadcastMessage(ServerMessage::error("Song not found"));
    for (size_t i = 0; i < n; ++i) {
        auto& c = controllers[i];
        // With n = 6, controller 0 hears six greetings (messages 0 to 5), then the status at 6 and
        // the error at 7. Controller 5 hears one greeting, then the two broadcasts at 1 and 2.
        const size_t greeted = n - i; // its own connection's status and each later one's
        ASSERT_TRUE(c->waitForMessages(greeted + 2));
        EXPECT_EQ(EngineStatus::fromJson(c->message(greeted)).masterVolume, 0.3f);
        EXPECT_EQ(c->message(greeted + 1), json::parse(std::string_view(R"({"type":"error","payload":"Song not found"})")));
    }

    // A record that cannot be encoded is not sent at all.
    status.bpm = std::numeric_limits<double>::quiet_NaN();
    // JSON has no form for NaN, so this status has no valid encoding; bpm is the only field that
    // spoils it.
    server.broadcast(status);
    server.broadcastMessage(ServerMessage{ServerMessage::MessageType::songLoaded, "S1"});
    auto& last = controllers.back();
    // The last controller holds its greeting, the status and the error as messages 0 to 2. Finding
    // songLoaded at 3 proves that the NaN status took no place in between.
    ASSERT_TRUE(last->waitForMessages(4));
    EXPECT_EQ(last->message(3)["type"], "songLoaded");
}

TEST_F(ControlServerTest, CommandsArriveInOrderWithTheirLogLines) {
    auto c = connectController();
    c->send(R"({"type":"transport","action":"togglePause"})");
    c->send(R"({"type":"mixer","instrument":"bass","value":1,"boolValue":true,"songId":"x"})");
    // A binary frame is decoded like a text one. The null instrument shows as "-" in the log, and
    // the unknown key "more" is ignored.
    c->sendBinary(R"({"type":"click","action":"offset","value":0.5,"instrument":null,"more":[1]})");
    // Exactly three: the checks below rely on the index of each command being its sending order.
    ASSERT_TRUE(waitFor([&] { return commands.size() == 3; }, kWait));

    EXPECT_EQ(commands[0].type, ControlCommand::CommandType::transport);
    EXPECT_EQ(commands[0].action, "togglePause");
    EXPECT_EQ(commands[1].value, 1.0);
    EXPECT_EQ(commands[1].boolValue, true);
    EXPECT_EQ(commands[2].type, ControlCommand::CommandType::click);
    EXPECT_FALSE(commands[2].instrument.has_value());

    EXPECT_TRUE(logs.hasLine("[ControlServer] 📩 Command: transport action=togglePause inst=- val=-"));
    EXPECT_TRUE(logs.hasLine("[ControlServer] 📩 Command: mixer action=- inst=bass val=1.0"));
    // A value set from a slider is written once it rests.
    EXPECT_TRUE(waitFor([&] { return logs.hasLine("[ControlServer] 📩 Command: click action=offset inst=- val=0.5"); }, kWait));
    EXPECT_EQ(c->received.size(), 1u) << "commands are never answered directly";
}

TEST_F(ControlServerTest, ASliderMovedOnAControllerIsLoggedOnceAtTheValueItRestsAt) {
    auto c = connectController();
    // Twenty steps from 0.05 up to 1.0, sent without turning the event loop in between, so the
    // server gets them as one quick run.
    for (int step = 1; step <= 20; ++step)
        c->send(QStringLiteral(R"({"type":"mixer","instrument":"drums","value":%1})").arg(step * 0.05));
    c->send(R"({"type":"mixer","instrument":"drums","boolValue":true})"); // a press: at once, after the slider's line
    c->send(R"({"type":"transport","action":"play"})");
    // Twenty slider steps, the press and the transport command make 22.
    ASSERT_TRUE(waitFor([&] { return commands.size() == 22; }, kWait));

    EXPECT_EQ(commands[19].value, 1.0) << "every step still reaches the engine";
    const int slider = logs.indexOf("inst=drums val=1.0");
    ASSERT_GE(slider, 0);
    // The steps before the last, 0.05 to 0.95, would all be logged as "val=0.", so a count of zero
    // means none of them was written.
    EXPECT_EQ(logs.count("inst=drums val=0."), 0);
    // The press carries no value and logs "val=-". It must not overtake the slider's waiting line,
    // or the log would show the two actions in the wrong order.
    EXPECT_LT(slider, logs.indexOf("inst=drums val=-"));
    EXPECT_LT(logs.indexOf("inst=drums val=-"), logs.indexOf("action=play"));
}

TEST_F(ControlServerTest, BadMessagesAreDroppedAndTheConnectionKeepsServing) {
    auto c = connectController();
    auto other = connectController();
    c->send(QStringLiteral("{\"type\":\"teleport\"}"));
    c->send(QStringLiteral("{\"action\":\"play\"}"));
    c->send(QStringLiteral("{\"type\":\"mixer\",\"value\":1e999}"));
    c->send(QStringLiteral("{\"type\":\"mixer\",\"value\":NaN}"));
    // The line break is followed by text shaped like one of the server's own log lines, to see
    // that it is written as a literal \n.
    c->send(QStringLiteral("not json\n[ControlServer] Controller connected: forged"));
    // The length is given because the data holds a zero byte, where a plain C string would end:
    // three raw bytes and the seven letters of "garbage" make 10.
    c->sendBinary(QByteArray("\xff\xfe\x00garbage", 10));
    // Nested as deep as a message may be long.
    const int depth = ControlServer::maxMessageBytes / 2 - 10;
    c->send(QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']')));
    // The one good command goes last. Messages of a connection are handled in order, so once it
    // arrives the seven before it have been dealt with.
    c->send(QStringLiteral("{\"type\":\"sync\",\"action\":\"tap\"}"));
    ASSERT_TRUE(waitFor([&] { return commands.size() == 1; }, kWait));
    EXPECT_EQ(commands[0].type, ControlCommand::CommandType::sync);

    // Five bad texts, the binary frame and the nested array.
    EXPECT_EQ(logs.count("[ControlServer] Failed to decode command: "), 7);
    EXPECT_TRUE(logs.hasLine("[ControlServer] Failed to decode command: malformed JSON: nested more than 512 levels deep"));
    EXPECT_TRUE(logs.hasLine("[ControlServer] Raw message: {\"type\":\"teleport\"}"));
    // Peer text cannot start a line of its own.
    EXPECT_TRUE(logs.hasLine("[ControlServer] Raw message: not json\\n[ControlServer] Controller connected: forged"));
    EXPECT_FALSE(logs.hasLine("[ControlServer] Controller connected: forged"));
    EXPECT_EQ(logs.count("[ControlServer] Raw message: "), 6) << "bytes that are not UTF-8 are not echoed";

    EXPECT_TRUE(c->connected());
    server.broadcast(status);
    EXPECT_TRUE(c->waitForMessages(3));     // both connections' statuses and the broadcast
    EXPECT_TRUE(other->waitForMessages(2)); // its own connection's status and the broadcast
}

TEST_F(ControlServerTest, OversizedMessageClosesOnlyThatConnection) {
    auto big = connectController();
    auto small = connectController();
    // The padding alone is as long as the limit, so the command around it pushes the message over.
    // Spaces are legal between JSON tokens, which leaves size as the only objection.
    const QString padding(static_cast<int>(ControlServer::maxMessageBytes), QLatin1Char(' '));
    big->send(QStringLiteral("{\"type\":\"sync\",\"action\":\"tap\"") + padding + QStringLiteral("}"));
    ASSERT_TRUE(waitFor([&] { return big->closed; }, kWait));
    EXPECT_TRUE(logs.contains("⚠️ Message too large from "));
    // The controller seeing its socket close and the server dropping it from the count are
    // separate events, so each is awaited.
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1; }, kWait));

    small->send(QStringLiteral("{\"type\":\"sync\",\"action\":\"resetBeat\"}"));
    ASSERT_TRUE(waitFor([&] { return commands.size() == 1; }, kWait));
    EXPECT_EQ(commands[0].action, "resetBeat");
}

TEST_F(ControlServerTest, ForeignBrowserOriginIsRefused) {
    Controller foreign(QStringLiteral("https://evil.example"));
    // open() returns false because the refusal ends the handshake: the socket never reaches the
    // connected state, and the server never counts it.
    EXPECT_FALSE(foreign.open(server.port()));
    EXPECT_TRUE(logs.contains("⚠️ Refused a browser connection from origin https://evil.example"));
    EXPECT_EQ(server.connectionCount(), 0);

    auto local = connectController(QStringLiteral("http://localhost:8080"));
    EXPECT_TRUE(local->connected());
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(ControlServerOrigin, OnlyThisMachineOrNoOrigin) {
    struct Case {
        const char* origin;
        bool allowed;
    } cases[] = {
        {"", true},
        {"http://localhost", true},
        {"http://LOCALHOST:3000", true},
        {"http://127.0.0.1:8080", true},
        {"https://127.0.0.2", true},
        {"http://[::1]:8080", true},
        {"null", false},
        {"file://", false},
        {"chrome-extension://abcdef", false},
        {"http://example.com", false},
        {"http://localhost.example.com", false},
        {"http://8.8.8.8", false},
        {"http://127.0.0.1@evil.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlServer::isOriginAllowed(QString::fromUtf8(c.origin)), c.allowed) << c.origin;
}

TEST_F(ControlServerTest, StopClosesEverythingAndStartListensAgain) {
    auto c = connectController();
    // Remembered before stop(): the server was built with port 0, yet a restart must come back on
    // the port controllers already know.
    const quint16 port = server.port();
    server.stop();
    EXPECT_FALSE(server.isRunning());
    // The count is zero as soon as stop() returns, while the controller learns of it only when the
    // event loop runs.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(logs.hasLine("[ControlServer] Stopped"));
    ASSERT_TRUE(waitFor([&] { return c->closed; }, kWait));
    EXPECT_TRUE(logs.contains("[ControlServer] Controller disconnected: "));
    Controller refused;
    EXPECT_FALSE(refused.open(port));

    server.broadcast(status); // nobody to send to: no effect, no error
    server.start();
    ASSERT_TRUE(server.isRunning());
    EXPECT_EQ(server.port(), port);
    auto again = connectController();
    again->send(QStringLiteral("{\"type\":\"transport\",\"action\":\"stop\"}"));
    // The handlers were set once in SetUp(), so a command arriving here shows that they survive
    // stop() and start().
    ASSERT_TRUE(waitFor([&] { return commands.size() == 1; }, kWait));
}

// The occupant keeps the port for the whole test. start() reports the failure through isRunning()
// and the log, not by throwing, and broadcast() and stop() must be harmless on a server that never
// listened.
TEST(ControlServerListen, BusyPortIsAListenerFailure) {
    LogCapture logs(true);
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    ControlServer server(occupant.serverPort());
    server.start();
    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(logs.contains("[ControlServer] Failed: "));
    server.broadcast(EngineStatus{});
    server.stop();
}

// Spaces around the number are accepted, so " 0 " gives 0. Text, a negative number and 70000,
// which is above the 65535 a port can hold, fall back to the default 8765.
TEST(ControlServerListen, PortFromEnvironment) {
    struct Case {
        const char* value; // nullptr: unset
        quint16 port;
    } cases[] = {{nullptr, 8765}, {"9001", 9001}, {" 0 ", 0}, {"abc", 8765}, {"70000", 8765}, {"-1", 8765}};
    LogCapture logs(true);
    const QByteArray saved = qgetenv("VELLOR_CONTROL_PORT");
    // qgetenv() returns an empty array both for an unset variable and for an empty one; this flag
    // tells them apart so the environment is restored exactly.
    const bool had = qEnvironmentVariableIsSet("VELLOR_CONTROL_PORT");
    for (const auto& c : cases) {
        if (c.value)
            qputenv("VELLOR_CONTROL_PORT", c.value);
        else
            qunsetenv("VELLOR_CONTROL_PORT");
        // EXPECT, not ASSERT: a failing case must not leave the function before the variable is
        // restored below.
        EXPECT_EQ(ControlServer::portFromEnvironment(), c.port) << (c.value ? c.value : "unset");
    }
    if (had)
        qputenv("VELLOR_CONTROL_PORT", saved);
    else
        qunsetenv("VELLOR_CONTROL_PORT");
    // "abc", "70000" and "-1" each log a complaint; the unset variable and " 0 " log nothing.
    EXPECT_EQ(logs.count("VELLOR_CONTROL_PORT is not a port number"), 3);
}
