// Peers that send as fast as they can: many controllers of valid commands,
// a controller of frames that are no command, a phone of pings. Each
// flooding peer's input stays within its own bounded queue (its socket is not
// read while the queue is full), another peer's message is handled while the
// flood goes on, the queues are empty again once the flood is handled, and
// the flood writes its first lines and then one count a second.
#include "app/companion/CompanionServer.h"
#include "engine/Network/ControlServer.h"
#include "platform/core/GatedSocket.h"
#include "platform/core/Log.h"
#include "platform/core/Scheduler.h"
#include "tests/app/companion/CompanionTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vellor;
using namespace vellor::test;
using namespace std::chrono_literals;

namespace {

// One masked text frame, as a client sends it.
QByteArray frame(const QByteArray& text) {
    static const unsigned char key[4] = {0x3a, 0x91, 0x5c, 0x07};
    QByteArray f;
    f += char(0x81);
    if (text.size() < 126) {
        f += char(0x80 | text.size());
    } else {
        f += char(0x80 | 126);
        f += char(text.size() >> 8);
        f += char(text.size() & 0xff);
    }
    f.append(reinterpret_cast<const char*>(key), 4);
    for (qsizetype i = 0; i < text.size(); ++i) f += char(text[i] ^ key[i % 4]);
    return f;
}

// A WebSocket client on a thread of its own, with a blocking socket: it
// upgrades, and once told to it sends `flood` as fast as the server takes it.
class Peer {
public:
    Peer(quint16 port, QByteArray flood)
        : flood_(std::move(flood)), fd_(::socket(AF_INET, SOCK_STREAM, 0)), thread_([this, port] { run(port); }) {}
    ~Peer() {
        close_ = true;
        go_ = true;
        ::shutdown(fd_, SHUT_RDWR); // a send or receive still waiting gives up
        thread_.join();
        ::close(fd_);
    }
    bool upgraded() const { return upgraded_; }
    void go() { go_ = true; }
    qint64 sent() const { return sent_; }
    // Writes `bytes` at once (a few: the system takes them without waiting).
    void sendNow(const QByteArray& bytes) {
        ASSERT_EQ(::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL), bytes.size());
    }

private:
    void run(quint16 port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        QByteArray answer;
        char buf[4096];
        bool ok = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                  ::send(fd_, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) == request.size();
        while (ok && !answer.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            ok = n > 0;
            if (ok) answer.append(buf, n);
        }
        if (!ok || !answer.startsWith("HTTP/1.1 101")) return;
        upgraded_ = true;
        while (!go_) std::this_thread::sleep_for(1ms);
        constexpr qsizetype chunk = 4096;
        for (qsizetype at = 0; at < flood_.size() && !close_; at += chunk) {
            const qsizetype n = std::min(chunk, flood_.size() - at);
            if (::send(fd_, flood_.constData() + at, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
            sent_ += n;
        }
    }

    QByteArray flood_;
    int fd_ = -1;
    std::atomic<bool> upgraded_{false}, go_{false}, close_{false};
    std::atomic<qint64> sent_{0};
    std::thread thread_;
};

// A server under test, as far as a flood needs it.
struct Target {
    quint16 port;
    std::function<int()> peakMessages;
    std::function<qint64()> peakBytes;
    std::function<int()> waitingMessages;
    int queueMessages;
    qint64 queueBytes;
    qint64 largestMessage;
};

struct Flood {
    const char* name;
    bool phones;         // the companion server, else the control server
    int peers;           // flooding peers
    QByteArray message;  // what each of them sends, again and again
    int count;           // that many times
    QByteArray last;     // then this, once
    QByteArray probe;    // what another peer sends while they flood
    std::vector<std::string> repeated; // the lines one message writes, in the log once per flooding peer
    std::string lastLine, probeLine;
    std::string more; // the count of the repeats after the first, as a count line ends
};

// The lines a controller's message that is no command writes first.
std::string undecodable(const QByteArray& bytes) {
    try {
        (void)ControlCommand::decode(bytes);
    } catch (const std::exception& e) {
        return "[ControlServer] Failed to decode command: " + oneLine(e.what());
    }
    return "(decoded)";
}

class Floods : public ::testing::TestWithParam<Flood> {};

} // namespace

TEST_P(Floods, StayInTheirQueuesLetOthersThroughAndAreCountedInTheLog) {
    const Flood& f = GetParam();
    LogCapture logs(true);
    ManualScheduler clock; // the log's second: moved by hand

    std::unique_ptr<ControlServer> control;
    std::unique_ptr<CompanionServer> companion;
    Target target{};
    if (f.phones) {
        CompanionServer::Options options;
        options.scheduler = &clock;
        options.maxClientsPerAddress = 0;
        companion = startCompanion(QString(), options);
        ASSERT_TRUE(companion);
        const auto* inbox = &companion->inbox();
        target = {companion->wsPort(),
                  [inbox] { return inbox->peakMessages(); },
                  [inbox] { return inbox->peakBytes(); },
                  [inbox] { return inbox->waitingMessages(); },
                  options.inboxMessages,
                  options.inboxBytes,
                  options.maxMessageBytes};
    } else {
        control = std::make_unique<ControlServer>(0, nullptr, &clock);
        control->setMaxPerAddress(0);
        control->start();
        ASSERT_TRUE(control->isRunning());
        const auto* inbox = &control->inbox();
        target = {control->port(),
                  [inbox] { return inbox->peakMessages(); },
                  [inbox] { return inbox->peakBytes(); },
                  [inbox] { return inbox->waitingMessages(); },
                  ControlServer::inboxMessages,
                  ControlServer::inboxBytes,
                  ControlServer::maxMessageBytes};
    }

    QByteArray flood;
    const QByteArray one = frame(f.message);
    flood.reserve(one.size() * f.count + 64);
    for (int i = 0; i < f.count; ++i) flood += one;
    flood += frame(f.last);

    std::vector<std::unique_ptr<Peer>> flooders;
    for (int i = 0; i < f.peers; ++i) flooders.push_back(std::make_unique<Peer>(target.port, flood));
    Peer probe(target.port, {});
    const auto upgraded = [&] {
        bool all = probe.upgraded();
        for (auto& p : flooders) all = all && p->upgraded();
        return all;
    };
    ASSERT_TRUE(waitFor(upgraded)) << "a peer was not let in";

    // The probe's message comes once every flood is under way, far from its end.
    for (auto& p : flooders) p->go();
    const auto underWay = [&] {
        bool all = true;
        for (auto& p : flooders) all = all && p->sent() >= 32 * 1024;
        return all;
    };
    ASSERT_TRUE(waitFor(underWay));
    probe.sendNow(frame(f.probe));

    const auto lastHandled = [&] { return logs.count(f.lastLine) == f.peers; };
    ASSERT_TRUE(waitFor(lastHandled, 120s)) << logs.count(f.lastLine) << " of the floods were handled to their end";

    // Each flooding peer waited in a queue of its own bound: the rest waited
    // unread, and nothing waits now.
    EXPECT_EQ(target.peakMessages(), target.queueMessages);
    EXPECT_LE(target.peakBytes(), target.queueBytes + target.largestMessage);
    EXPECT_EQ(target.waitingMessages(), 0);

    // The probe did not wait for the floods to end.
    const int probeAt = logs.indexOf(f.probeLine);
    ASSERT_GE(probeAt, 0) << "the probe's message was not handled";
    EXPECT_LT(probeAt, logs.indexOf(f.lastLine));

    // Each repeated line was written once for each flooding peer; a second
    // later, once more with how many came after it.
    for (const auto& line : f.repeated) EXPECT_EQ(logs.count(line), f.peers) << line;
    clock.advance(1s);
    for (const auto& line : f.repeated) {
        EXPECT_EQ(logs.count(line), 2 * f.peers) << line;
        EXPECT_TRUE(logs.hasLine(line + f.more)) << line + f.more;
    }
    // A second with nothing more: no count line.
    const auto before = logs.lines().size();
    clock.advance(1s);
    EXPECT_EQ(logs.lines().size(), before);
}

// A peer that sends what the server answers by itself (a ping gets a pong)
// and never reads the answers: once what waits to be sent to it passes the
// bound, nothing more is read from it, so its answers cannot pile up; once
// it reads them, what it sent meanwhile is read.
TEST(Floods, APeerThatReadsNoAnswerIsNotReadFromWhileTheyPileUp) {
    GatedTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096; // the system's buffers take little of the answers
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.serverPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
    auto* socket = qobject_cast<GatedSocket*>(server.nextPendingConnection());
    ASSERT_TRUE(socket);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, small);

    // Answers the peer does not read, more than the bound at once.
    const QByteArray answers(4 * GatedSocket::kMostUnsent, 'a');
    ASSERT_EQ(socket->write(answers), answers.size());
    EXPECT_TRUE(socket->isBackedUp());
    const QByteArray asked = "ping";
    ASSERT_EQ(::send(fd, asked.constData(), static_cast<size_t>(asked.size()), MSG_NOSIGNAL), asked.size());
    QByteArray heard;
    QObject::connect(socket, &QTcpSocket::readyRead, [&] { heard += socket->read(socket->bytesAvailable()); });
    // The peer's bytes arrive, and stay unread while the answers wait.
    ASSERT_TRUE(waitFor([&] {
        int waiting = 0;
        return (::ioctl(static_cast<int>(socket->socketDescriptor()), FIONREAD, &waiting) == 0 && waiting > 0) ||
               socket->QTcpSocket::bytesAvailable() > 0;
    }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(socket->isBackedUp());
    EXPECT_EQ(socket->bytesAvailable(), 0);
    EXPECT_TRUE(heard.isEmpty());

    // The peer reads the answers: reading goes on, and what it sent is read.
    qint64 taken = 0;
    char buf[65536];
    ASSERT_TRUE(waitFor([&] {
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) taken += n;
        return taken == answers.size() && heard == asked;
    })) << taken << " bytes of the answers taken, heard: " << heard.toStdString();
    EXPECT_FALSE(socket->isBackedUp());
    ::close(fd);
    delete socket;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, Floods,
    ::testing::Values(
        Flood{"ControllersOfValidCommands", false, 6, R"({"type":"sync","action":"tap"})", 20001,
              R"({"type":"sync","action":"resetBeat"})", R"({"type":"transport","action":"play"})",
              {"[ControlServer] 📩 Command: sync action=tap inst=- val=-"},
              "[ControlServer] 📩 Command: sync action=resetBeat inst=- val=-",
              "[ControlServer] 📩 Command: transport action=play inst=- val=-", " … 20,000 more in the last second"},
        Flood{"AControllerOfFramesThatAreNoCommand", false, 1, "x", 100001, R"({"type":"sync","action":"resetBeat"})",
              R"({"type":"transport","action":"play"})",
              {undecodable("x"), "[ControlServer] Raw message: x"},
              "[ControlServer] 📩 Command: sync action=resetBeat inst=- val=-",
              "[ControlServer] 📩 Command: transport action=play inst=- val=-", " … 100,000 more in the last second"},
        Flood{"APhoneOfPings", true, 1, R"({"type":"ping"})", 50001, R"({"type":"bye"})", R"({"type":"hello"})",
              {R"([Companion] Received: {"type":"ping"})"},
              R"([Companion] Received: {"type":"bye"})",
              R"([Companion] Received: {"type":"hello"})", " … 50,000 more in the last second"}),
    [](const ::testing::TestParamInfo<Flood>& info) { return std::string(info.param.name); });
