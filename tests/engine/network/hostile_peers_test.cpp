// The control server against peers that take more than their share (more
// controllers than it serves, controllers that never read) or break the
// protocol.
#include "engine/Network/ControlServer.h"
#include "platform/core/Log.h"
#include "tests/engine/network/ControllerClient.h"
#include "tests/support/RawWebSocket.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vellor;
using test::Controller;
using test::kWait;
using test::waitFor;

namespace {

// Sends a WebSocket upgrade by hand, from `from`, and returns the status line of the answer.
QByteArray upgradeStatus(QTcpSocket& socket, quint16 port, const char* from = "127.0.0.1") {
    socket.bind(QHostAddress(QString::fromLatin1(from)));
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000)) return {};
    const QByteArray head = test::upgradeAnswer(socket);
    return head.left(head.indexOf("\r\n"));
}

class HostileControllers : public ::testing::Test {
protected:
    void SetUp() override {
        server.onControllerConnected = [this] { server.broadcast(EngineStatus{}); };
        server.start();
        ASSERT_TRUE(server.isRunning());
    }
    LogCapture logs{true};
    ControlServer server{0};
};

} // namespace

TEST_F(HostileControllers, OneMoreThanTheCapIsRefusedAtItsHandshakeAndTheOthersServeOn) {
    server.setMaxPerAddress(0); // all from this host
    std::vector<std::unique_ptr<Controller>> served;
    for (int i = 0; i < ControlServer::maxControllers; ++i) {
        served.push_back(std::make_unique<Controller>());
        ASSERT_TRUE(served.back()->open(server.port())) << i;
        ASSERT_TRUE(served.back()->waitForMessages(1));
    }
    QTcpSocket extra;
    EXPECT_EQ(upgradeStatus(extra, server.port()), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(logs.contains("⚠️ Refused a controller: 32 are connected"));
    EXPECT_EQ(server.connectionCount(), ControlServer::maxControllers);

    server.broadcastMessage(ServerMessage::error("still here"));
    for (size_t i = 0; i < served.size(); ++i) // each heard every connection from its own on
        ASSERT_TRUE(served[i]->waitForMessages(served.size() - i + 1)) << i;

    // A place that frees up is taken again.
    served.pop_back();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == ControlServer::maxControllers - 1; }, kWait));
    Controller again;
    EXPECT_TRUE(again.open(server.port()));
}

TEST_F(HostileControllers, AControllerThatNeverReadsIsClosedOnceItsBacklogPassesTheCap) {
    // A raw client that completes its upgrade and then reads nothing more:
    // with a tiny read buffer, the server's unsent data piles up.
    QTcpSocket silent;
    silent.setReadBufferSize(1);
    silent.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    ASSERT_EQ(upgradeStatus(silent, server.port()), "HTTP/1.1 101 Switching Protocols");
    Controller reader;
    ASSERT_TRUE(reader.open(server.port()));
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; }, kWait));

    // Sent over a stretch of time, as statuses are: the reader keeps up.
    const ServerMessage big = ServerMessage::error(std::string(16 * 1024, 'x'));
    int sent = 0;
    for (; sent < 3000 && server.connectionCount() == 2; ++sent) {
        server.broadcastMessage(big);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(logs.contains("bytes unsent), connection closed"));
    // The reader got everything.
    EXPECT_TRUE(waitFor([&] { return reader.received.size() == static_cast<size_t>(sent) + 1; }, kWait));
}

TEST_F(HostileControllers, IdleConnectionsNeverKeepARealControllerOut) {
    // More connections than the cap that never send their handshake.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // The server runs on this thread: connected while the loop turns.
    for (int i = 0; i < 2 * ControlServer::maxControllers; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), server.port());
        test::pumpEvents(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(waitFor([&] {
        for (const auto& s : idle)
            if (s->state() != QAbstractSocket::ConnectedState) return false;
        return true;
    }, kWait));
    test::pumpEvents(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i) {
        Controller real;
        ASSERT_TRUE(real.open(server.port())) << i;
        EXPECT_TRUE(real.waitForMessages(1)) << i;
    }
    EXPECT_FALSE(logs.contains("Refused a controller"));
    // The idle ones are closed after the handshake time-out.
    EXPECT_TRUE(waitFor([&] {
        for (const auto& s : idle)
            if (s->state() != QAbstractSocket::UnconnectedState) return false;
        return true;
    }, ControlServer::handshakeTimeout + kWait));
}

// One host holding its share of places (complete, idle connections) keeps
// nobody else out: another address still gets in, and loopback counts like
// any address.
TEST_F(HostileControllers, OneAddressHoldsAtMostItsCapAndAnotherStillGetsIn) {
    server.setMaxPerAddress(2);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        ASSERT_EQ(upgradeStatus(*held.back(), server.port()), "HTTP/1.1 101 Switching Protocols") << i;
    }
    QTcpSocket third;
    EXPECT_EQ(upgradeStatus(third, server.port()), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(logs.contains("⚠️ Refused a controller: 2 are connected from 127.0.0.1"));

    QTcpSocket bandmate;
    EXPECT_EQ(upgradeStatus(bandmate, server.port(), "127.0.0.2"), "HTTP/1.1 101 Switching Protocols");
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 3; }, kWait));

    // A place the host gives up is its own again. Dropped without a close
    // frame, as a controller that goes away does: one quiet line.
    logs.clear();
    held.pop_back();
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2; }, kWait));
    EXPECT_EQ(logs.lines().size(), 1u);
    EXPECT_TRUE(logs.contains("[ControlServer] Controller disconnected: "));
    QTcpSocket again;
    EXPECT_EQ(upgradeStatus(again, server.port()), "HTTP/1.1 101 Switching Protocols");
}

// A client's frames are masked (RFC 6455): the first one that is not fails
// the connection with a protocol error, and its command goes nowhere.
TEST_F(HostileControllers, AnUnmaskedFrameIsClosedWith1002) {
    std::vector<ControlCommand> commands;
    server.onCommand = [&](const ControlCommand& c) { commands.push_back(c); };
    test::RawWebSocket client;
    ASSERT_TRUE(client.open(server.port()));
    client.sendText(R"({"type":"transport","action":"stop"})", true);
    ASSERT_TRUE(waitFor([&] { return commands.size() == 1; }, kWait));
    client.sendText(R"({"type":"transport","action":"play"})", false);
    EXPECT_EQ(client.closeCode(), 1002);
    EXPECT_TRUE(logs.contains("⚠️ A frame without a mask from 127.0.0.1: connection closed (1002)"));
    QCoreApplication::processEvents();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].action, "stop");
    EXPECT_TRUE(waitFor([&] { return server.connectionCount() == 0; }, kWait));
}
