/*
 * Drives a running companion server over real loopback sockets and checks who may connect, what
 * each client is sent and how clients are dropped. Well-behaved clients are Qt sockets or a Python
 * process with a chosen origin, while hand-written requests and frames cover what those would not
 * send. Connecting, sending and closing finish some time after the call, so the tests wait on the
 * server's client count, a client's received list or the log before they go on. A client has to be
 * counted by the server before a broadcast, or it could miss the message.
 */
#include "app/companion/CompanionServer.h"
#include "platform/core/Log.h"
#include "platform/core/NetworkInterfaces.h"
#include "tests/app/companion/CompanionTestSupport.h"
#include "tests/support/RawWebSocket.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QCoreApplication>
#include <QTcpSocket>
#include <QWebSocket>
#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;

namespace {

// The message handler captures `this`, so a Phone has to stay at one address; lists of phones
// therefore hold pointers.
struct Phone {
    explicit Phone(quint16 port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& t) { received << t; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    }
    // Covers the client's side only. The server may count the phone a little later, so tests wait
    // for its count separately.
    bool waitOpen() {
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(20));
    }
    QWebSocket socket;
    QStringList received;
};

// Runs the Python client; returns its output lines once it ends.
struct PythonClient {
    // `count` is the number of messages the client takes before it ends; the broadcasts in the
    // test must add up to it.
    PythonClient(quint16 port, const QString& origin, int count) {
        process.start(QStringLiteral("/usr/bin/python3"),
                      {testFile(QStringLiteral("ws_client.py")), QStringLiteral("ws://127.0.0.1:%1/").arg(port), origin,
                       QString::number(count), QStringLiteral("30")});
    }
    // The exit is awaited before the output is read, so the lines are complete. Skipping empty
    // parts drops the one after the last newline.
    QStringList finish() {
        waitFor([this] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
        return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    QProcess process;
};

// `extra` holds whole header lines, each with its own CRLF, because the blank line that ends the
// request follows directly.
QByteArray upgradeRequest(const QByteArray& extra = {}) {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

} // namespace

TEST(CompanionWebSocket, PhonesConnectReceiveAndLeave) {
    auto server = startCompanion(QString());
    ASSERT_TRUE(server);
    QList<CompanionServer::ClientId> connected;
    QObject::connect(server.get(), &CompanionServer::clientConnected,
                     [&](CompanionServer::ClientId id) { connected << id; });
    QSignalSpy left(server.get(), &CompanionServer::clientDisconnected);
    LogCapture logs;

    std::vector<std::unique_ptr<Phone>> phones;
    for (int i = 0; i < 3; ++i) {
        phones.push_back(std::make_unique<Phone>(server->wsPort()));
        ASSERT_TRUE(phones.back()->waitOpen());
        // Waiting here before the next phone opens keeps the ids in step with the phones:
        // connected[1] belongs to phones[1].
        ASSERT_TRUE(waitFor([&] { return connected.size() == i + 1; }));
        EXPECT_EQ(server->connectedCount(), i + 1);
    }
    EXPECT_TRUE(logs.hasLine("[Companion] 📱 Client connected (3 total)"));
    EXPECT_TRUE(logs.hasLine("[Companion] WS: Upgrading to WebSocket..."));

    // The broadcast goes out before the single message, so phones[1] must receive them in that
    // order and the others get just the first.
    server->broadcastBeat(4, 2, QStringLiteral("Chorus"));
    server->sendTo(connected[1], companion::beatMessage(9, 0, QString()));
    server->sendTo(9999, companion::beatMessage(1, 1, QString())); // unknown phone: nothing happens
    const QString beat = R"({"type":"beat","bar":4,"beat":2,"section":"Chorus"})";
    ASSERT_TRUE(waitFor([&] { return phones[1]->received.size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return phones[0]->received.size() == 1 && phones[2]->received.size() == 1; }));
    EXPECT_EQ(phones[0]->received, QStringList{beat});
    EXPECT_EQ(phones[1]->received, (QStringList{beat, R"({"type":"beat","bar":9,"beat":0,"section":""})"}));

    // A phone's own message is only logged, as a short one-line prefix.
    phones[0]->socket.sendTextMessage(QStringLiteral("hello\nphone ") + QString(300, 'x'));
    ASSERT_TRUE(waitFor([&] { return logs.contains("[Companion] Received: "); }));
    // The line break becomes a space and the text is cut at 100 characters: "hello phone " is 12,
    // which leaves 88 of the 300 x's.
    EXPECT_TRUE(logs.hasLine("[Companion] Received: hello phone " + std::string(88, 'x')));

    phones[2]->socket.close();
    ASSERT_TRUE(waitFor([&] { return left.size() == 1; }));
    EXPECT_EQ(server->connectedCount(), 2);
    EXPECT_TRUE(logs.hasLine("[Companion] 📱 Client disconnected (2 remaining)"));

    // A message JSON cannot hold reaches nobody; the next one reaches everyone left.
    server->broadcastProgress(std::numeric_limits<double>::infinity(), 0, true, false);
    // Sent after the infinite value, so its arrival shows that the earlier one was skipped:
    // phones[0] goes from 1 message to 2, phones[1] from 2 to 3.
    server->broadcastProgress(0.5, 10, true, false);
    ASSERT_TRUE(waitFor([&] { return phones[0]->received.size() == 2 && phones[1]->received.size() == 3; }));
    EXPECT_TRUE(phones[0]->received.last().contains("\"progress\":0.5"));

    // Stopping drops everyone without disconnect callbacks.
    server->stop();
    EXPECT_EQ(server->connectedCount(), 0);
    EXPECT_TRUE(waitFor([&] { return phones[0]->socket.state() == QAbstractSocket::UnconnectedState; }));
    // Still the one disconnect from phones[2]; the two phones dropped by the stop add none.
    EXPECT_EQ(left.size(), 1);
}

TEST(CompanionWebSocket, PythonClientsGetBroadcastsAndForeignOriginsAreRefused) {
    CompanionServer::Options options;
    options.maxClientsPerAddress = 0; // every client runs on this host
    auto server = startCompanion(QString(), options);
    ASSERT_TRUE(server);
    // Origins are compared with the port of the HTTP server, not with the WebSocket port the
    // clients connect to.
    const quint16 http = server->httpPort();

    struct Case {
        QString origin;
        bool accepted;
    };
    // Loopback origins pass with a foreign port too, here the HTTP port plus 7. "null" is what a
    // browser sends for an opaque origin, and it counts as foreign.
    std::vector<Case> cases = {
        {"-", true}, // no Origin: a controller, not a browser
        {QStringLiteral("http://127.0.0.1:%1").arg(http), true},
        {QStringLiteral("http://localhost:%1").arg(http + 7), true},
        {"http://evil.example", false},
        {"null", false},
    };
    const auto mine = net::ipv4Interfaces();
    if (!mine.empty()) {
        cases.push_back({QStringLiteral("http://%1:%2").arg(mine.front().address).arg(http), true});
        // Unlike loopback, the machine's own network address must come with the HTTP port: were
        // that 8080, an origin with 8087 is refused.
        cases.push_back({QStringLiteral("http://%1:%2").arg(mine.front().address).arg(http + 7), false});
    }

    std::vector<std::unique_ptr<PythonClient>> clients;
    int expected = 0;
    for (const auto& c : cases) {
        clients.push_back(std::make_unique<PythonClient>(server->wsPort(), c.origin, 2));
        // A bool adds 0 or 1, so three clients are expected, or four when the machine has a
        // network address.
        expected += c.accepted;
    }
    // Each accepted client has to be in before the two broadcasts, as one that missed a message
    // would go on waiting for it.
    ASSERT_TRUE(waitFor([&] { return server->connectedCount() == expected; }, std::chrono::seconds(60)));

    server->broadcastBeat(0, 0, QString());
    server->broadcastSetlist(companion::Message::array({companion::setlistEntry("s1", "Título", "A", 120, "", false)}), 0,
                             QStringLiteral("Gig"));
    for (size_t i = 0; i < cases.size(); ++i) {
        const QStringList out = clients[i]->finish();
        const QString origin = cases[i].origin;
        if (!cases[i].accepted) {
            EXPECT_EQ(out, QStringList{"REFUSED 403"}) << origin.toStdString();
            continue;
        }
        // "OPEN", two messages and "DONE" make four lines. This has to stop the test on failure,
        // since the lines are indexed below.
        ASSERT_EQ(out.size(), 4) << origin.toStdString() << " " << out.join('|').toStdString();
        EXPECT_EQ(out[0], "OPEN");
        EXPECT_EQ(out[1], R"({"type":"beat","bar":0,"beat":0,"section":""})");
        EXPECT_EQ(out[2], QString::fromUtf8(R"({"type":"setlist","entries":[{"songId":"s1","title":"Título","artist":"A","bpm":120.0,"notes":"","isDummy":false}],"currentIndex":0,"name":"Gig"})"));
        EXPECT_EQ(out[3], "DONE");
    }
}

TEST(CompanionWebSocket, SilentAndStalledPhonesDoNotHoldUpOthers) {
    // Declared before the server so that it outlives it. Time-outs scheduled on it come due when
    // the test advances it, with no real waiting.
    ManualScheduler clock;
    CompanionServer::Options options;
    options.scheduler = &clock;
    auto server = startCompanion(QString(), options);
    ASSERT_TRUE(server);
    LogCapture logs;

    // Silent: connects and never sends its handshake; closed after the time-out.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, server->wsPort());
    ASSERT_TRUE(silent.waitForConnected(10000));
    // Stalled: upgrades, then never reads what it is sent.
    QTcpSocket stalled;
    // Qt takes in one byte and then leaves the rest to the system's buffers; once those are full,
    // the data piles up on the server's side.
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QHostAddress::LocalHost, server->wsPort());
    ASSERT_TRUE(stalled.waitForConnected(10000));
    stalled.write(upgradeRequest());
    // The silent socket is connected already, yet the count is 1: a client counts only after its
    // handshake.
    ASSERT_TRUE(waitFor([&] { return server->connectedCount() == 1; }));
    Phone phone(server->wsPort());
    ASSERT_TRUE(phone.waitOpen());
    ASSERT_TRUE(waitFor([&] { return server->connectedCount() == 2; }));

    clock.advance(options.requestTimeout);
    EXPECT_TRUE(waitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));

    // Far more than the socket buffers hold for the stalled phone, sent over
    // a stretch of time as a show sends them: once more than the unsent-data
    // cap piles up for it, the stalled phone is closed; the reading one gets
    // everything.
    const QString filler(20000, QLatin1Char('n'));
    int messages = 0;
    // Ends as soon as the stalled phone is dropped. The limit of 3000 messages, about 60 million
    // characters, keeps the loop finite if that never happens.
    for (; messages < 3000 && server->connectedCount() == 2; ++messages) {
        companion::SongChange s;
        s.title = QString::number(messages);
        s.notes = filler;
        server->broadcastSongChange(s);
        // Lets the reading phone take its data between sends; without it, unsent data would pile
        // up for that phone as well.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(server->connectedCount(), 1);
    EXPECT_TRUE(logs.contains("bytes unsent), closing it"));
    // `messages` equals the number of broadcasts, and titles start at 0: after 500 broadcasts the
    // last title is 499.
    ASSERT_TRUE(waitFor([&] { return phone.received.size() == messages; }, std::chrono::seconds(60)));
    EXPECT_TRUE(phone.received.last().contains(QStringLiteral("\"title\":\"%1\"").arg(messages - 1)));
}

TEST(CompanionWebSocket, BadHandshakesAndOversizedMessagesAreClosed) {
    CompanionServer::Options options;
    options.maxMessageBytes = 4096;
    auto server = startCompanion(QString(), options);
    ASSERT_TRUE(server);
    LogCapture logs;

    // Each refusal says why in an HTTP status before the connection closes.
    struct Case {
        QByteArray request;
        QByteArray answer;
        const char* logLine;
    };
    // The third request passes the upgrade check in any letter case but has a key of spaces only,
    // which counts as none. The fourth carries two keys, the helper's own and the extra one.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 426 Upgrade Required\r\n",
         "[Companion] WS: Not a WebSocket request, closing"},
        {"GET / HTTP/1.1\r\nUpgrade:websocket\r\nSec-WebSocket-Key: abc\r\n\r\n", "HTTP/1.1 426 Upgrade Required\r\n",
         "[Companion] WS: Not a WebSocket request, closing"},
        {"GET / HTTP/1.1\r\nUPGRADE: WebSocket\r\nSec-WebSocket-Key:   \r\n\r\n", "HTTP/1.1 400 Bad Request\r\n",
         "[Companion] ❌ No WebSocket key found"},
        {upgradeRequest("Sec-WebSocket-Key: x3JJHMbDL1EzLkh9GBhXDw==\r\n"), "HTTP/1.1 400 Bad Request\r\n",
         "[Companion] ❌ WS: 2 WebSocket keys in one handshake, refused"},
    };
    for (const auto& c : cases) {
        // The first two cases expect the same line, so one left from the first would satisfy the
        // second.
        logs.clear();
        EXPECT_TRUE(rawHttp(server->wsPort(), c.request).startsWith(c.answer)) << c.logLine;
        EXPECT_TRUE(logs.hasLine(c.logLine)) << c.logLine;
    }
    EXPECT_EQ(server->connectedCount(), 0);

    // Header names in capitals are fine.
    QTcpSocket upper;
    upper.connectToHost(QHostAddress::LocalHost, server->wsPort());
    ASSERT_TRUE(upper.waitForConnected(10000));
    upper.write("GET / HTTP/1.1\r\nHOST: 127.0.0.1\r\nUPGRADE: WebSocket\r\nCONNECTION: Upgrade\r\n"
                "SEC-WEBSOCKET-KEY: dGhlIHNhbXBsZSBub25jZQ==\r\nSEC-WEBSOCKET-VERSION: 13\r\n\r\n");
    QByteArray reply;
    ASSERT_TRUE(waitFor([&] {
        // The reply may come in pieces, so each poll appends to what was read before.
        reply += upper.readAll();
        return reply.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 101 Switching Protocols\r\n"));
    // The accept value is computed from the exact key, so this match also shows that the key kept
    // its letter case although its header name is in capitals.
    EXPECT_TRUE(reply.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n")) << reply.toStdString();

    Phone phone(server->wsPort());
    ASSERT_TRUE(phone.waitOpen());
    ASSERT_TRUE(waitFor([&] { return server->connectedCount() == 2; }));
    // 5000 characters exceed the 4096 bytes allowed above. The phone is closed, the count falls
    // from 2 to 1 as `upper` stays, and no part of the text is logged.
    phone.socket.sendTextMessage(QString(5000, 'z'));
    EXPECT_TRUE(waitFor([&] { return phone.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(waitFor([&] { return server->connectedCount() == 1; }));
    EXPECT_FALSE(logs.contains("zzzz"));
}

// A phone's frames are masked (RFC 6455): the first one that is not fails
// the connection with a protocol error and is never read.
TEST(CompanionWebSocket, AnUnmaskedFrameIsClosedWith1002) {
    auto server = startCompanion(QString());
    ASSERT_TRUE(server);
    LogCapture logs;
    RawWebSocket phone;
    ASSERT_TRUE(phone.open(server->wsPort()));
    ASSERT_TRUE(waitFor([&] { return server->connectedCount() == 1; }));
    // A masked frame goes first to show that the connection works, so the close that follows is
    // down to the missing mask.
    phone.sendText("hello", true);
    ASSERT_TRUE(waitFor([&] { return logs.hasLine("[Companion] Received: hello"); }));
    phone.sendText("sneaky", false);
    EXPECT_EQ(phone.closeCode(), 1002);
    EXPECT_TRUE(logs.hasLine("[Companion] ⚠️ A frame without a mask from 127.0.0.1: connection closed (1002)"));
    EXPECT_TRUE(waitFor([&] { return server->connectedCount() == 0; }));
    EXPECT_FALSE(logs.contains("sneaky"));
}
