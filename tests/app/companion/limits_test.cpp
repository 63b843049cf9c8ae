// The companion server against more phones and requests than it serves.
#include "app/companion/CompanionServer.h"
#include "platform/core/Log.h"
#include "tests/app/companion/CompanionTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vellor;
using test::waitFor;

namespace {

// Upper limit for a single wait, generous because it only matters when something goes wrong.
constexpr std::chrono::seconds kWait{15};

// Waits for an outcome, not for success: a phone that is turned away ends up unconnected, so
// callers must check state() themselves. The caller owns the socket, and destroying it hangs up.
std::unique_ptr<QWebSocket> phone(quint16 wsPort) {
    auto ws = std::make_unique<QWebSocket>();
    ws->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(wsPort)));
    waitFor([&] { return ws->state() == QAbstractSocket::ConnectedState || ws->state() == QAbstractSocket::UnconnectedState; }, kWait);
    return ws;
}

// Sends a request and returns the first line of the reply without its line end. The result is
// empty when the connection fails or closes before a whole line arrives. The socket stays open
// afterwards, so a phone that was let in keeps its place for as long as the caller keeps the
// socket.
QByteArray statusLine(QTcpSocket& socket, quint16 port, const QByteArray& request, const char* from = "127.0.0.1") {
    // Binding to a chosen loopback address makes the server see it as the peer, so one machine can
    // play several hosts.
    socket.bind(QHostAddress(QString::fromLatin1(from)));
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // This can succeed although the server shares the thread, because the system completes the
    // connection before the server accepts it. The reply needs the event loop, which waitFor turns
    // below.
    if (!socket.waitForConnected(5000)) return {};
    if (!request.isEmpty()) socket.write(request);
    QByteArray got;
    waitFor([&] {
        got += socket.readAll();
        return got.contains("\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
    }, kWait);
    return got.left(got.indexOf("\r\n"));
}

// A complete handshake, after which the tests send nothing more: the server counts the socket as a
// connected phone that stays silent.
const QByteArray kUpgrade = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

} // namespace

// One host holding its share of phones (complete, idle WebSockets: a phone
// that listens is idle too) keeps no bandmate out: another address still
// gets in, and loopback counts like any address.
TEST(CompanionLimits, OneAddressHoldsAtMostItsCapAndAnotherStillGetsIn) {
    LogCapture logs{true};
    CompanionServer::Options options;
    // Only the share per address is lowered. The overall cap keeps its default, so a refusal below
    // comes from the address and not from a full server.
    options.maxClientsPerAddress = 2;
    auto server = test::startCompanion(QStringLiteral("<html>page</html>"), options);
    ASSERT_TRUE(server);

    // Keeps the sockets alive; one that went out of scope would close and give its place back.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        ASSERT_EQ(statusLine(*held.back(), server->wsPort(), kUpgrade), "HTTP/1.1 101 Switching Protocols") << i;
    }
    ASSERT_TRUE(waitFor([&] { return server->connectedCount() == 2; }, kWait));
    QTcpSocket third;
    EXPECT_EQ(statusLine(third, server->wsPort(), kUpgrade), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(logs.contains("⚠️ WS: 2 phones connected from 127.0.0.1: answered 503"));

    QTcpSocket bandmate;
    EXPECT_EQ(statusLine(bandmate, server->wsPort(), kUpgrade, "127.0.0.2"), "HTTP/1.1 101 Switching Protocols");
    ASSERT_TRUE(waitFor([&] { return server->connectedCount() == 3; }, kWait));

    held.pop_back();
    ASSERT_TRUE(waitFor([&] { return server->connectedCount() == 2; }, kWait));
    QTcpSocket again;
    EXPECT_EQ(statusLine(again, server->wsPort(), kUpgrade), "HTTP/1.1 101 Switching Protocols");
}

TEST(CompanionLimits, PhonesAndRequestsPastTheCapsAreAnswered503AndTheServedOnesNoticeNothing) {
    LogCapture logs{true};
    CompanionServer::Options options;
    // Small caps, so that three phones fill the server and two connections would fill the HTTP
    // side if idle ones counted.
    options.maxClients = 3;
    options.maxHttpConnections = 2;
    auto server = test::startCompanion(QStringLiteral("<html>page</html>"), options);
    ASSERT_TRUE(server);

    std::vector<std::unique_ptr<QWebSocket>> phones;
    for (int i = 0; i < 3; ++i) {
        phones.push_back(phone(server->wsPort()));
        ASSERT_EQ(phones.back()->state(), QAbstractSocket::ConnectedState) << i;
    }
    ASSERT_TRUE(waitFor([&] { return server->connectedCount() == 3; }, kWait));
    // A plain socket, so that the refusal can be read as an HTTP status line.
    QTcpSocket fourth;
    EXPECT_EQ(statusLine(fourth, server->wsPort(),
                         "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"),
              "HTTP/1.1 503 Service Unavailable");
    // The refused phone must not be counted, not even for a while.
    EXPECT_EQ(server->connectedCount(), 3);

    // One beat to three phones has to arrive three times; fewer would mean that the refusal
    // disturbed a phone already being served.
    int received = 0;
    for (auto& p : phones) QObject::connect(p.get(), &QWebSocket::textMessageReceived, [&] { ++received; });
    server->broadcastBeat(1, 1, QStringLiteral("Intro"));
    EXPECT_TRUE(waitFor([&] { return received == 3; }, kWait));

    // Connections that never finish their request hold no place: a real
    // request is answered while they wait, and they are closed after the
    // request time-out.
    QTcpSocket idle1, idle2;
    idle1.connectToHost(QStringLiteral("127.0.0.1"), server->httpPort());
    idle2.connectToHost(QStringLiteral("127.0.0.1"), server->httpPort());
    ASSERT_TRUE(idle1.waitForConnected(5000) && idle2.waitForConnected(5000));
    test::pumpEvents(std::chrono::milliseconds(200));
    EXPECT_TRUE(test::rawHttp(server->httpPort(), "GET / HTTP/1.1\r\n\r\n").contains("page"));
    EXPECT_FALSE(logs.contains("requests open"));
}

TEST(CompanionLimits, IdleConnectionsOnEitherPortNeverKeepAPhoneOut) {
    LogCapture logs{true};
    CompanionServer::Options options;
    options.maxClients = 4;
    options.maxHttpConnections = 4;
    // Real time, as no manual scheduler is set: long enough for the checks below to run while the
    // idle connections are still open, short enough to wait for at the end.
    options.requestTimeout = std::chrono::milliseconds(1000);
    auto server = test::startCompanion(QStringLiteral("<html>page</html>"), options);
    ASSERT_TRUE(server);

    // Many more idle connections than either cap, on both ports.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // The server runs on this thread: connected while the loop turns.
    for (quint16 port : {server->httpPort(), server->wsPort()})
        for (int i = 0; i < 16; ++i) {
            // 16 connections on each port, 32 in all, against caps of 4.
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
            test::pumpEvents(std::chrono::milliseconds(5));
        }
    ASSERT_TRUE(waitFor([&] {
        for (const auto& s : idle)
            if (s->state() != QAbstractSocket::ConnectedState) return false;
        return true;
    }, kWait));
    // Lets the server take in the idle connections before real requests come. Pacing them took
    // about 32 x 5 = 160 ms, so with these 200 ms a good part of the 1000 ms time-out is left.
    test::pumpEvents(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(test::rawHttp(server->httpPort(), "GET / HTTP/1.1\r\n\r\n").contains("page"));
    std::vector<std::unique_ptr<QWebSocket>> phones;
    // Fills every place for phones: all four must get in although 16 idle connections sit on the
    // same port.
    for (int i = 0; i < options.maxClients; ++i) {
        phones.push_back(phone(server->wsPort()));
        EXPECT_EQ(phones.back()->state(), QAbstractSocket::ConnectedState) << i;
    }
    EXPECT_FALSE(logs.contains("answered 503"));
    // They are closed after the request time-out.
    EXPECT_TRUE(waitFor([&] {
        for (const auto& s : idle)
            if (s->state() != QAbstractSocket::UnconnectedState) return false;
        return true;
    }, kWait));
}
