// Every kind of outgoing request against a server on 127.0.0.1 that sends
// too much, sends too slowly, answers 500 with a large body or never answers:
// each ends by its deadline, holds no more than its cap, and logs at most a
// few hundred characters of what the server sent.
#include "app/companion/CompanionServer.h"
#include "app/companion/HostedCompanionManager.h"
#include "app/services/AnalysisRun.h"
#include "app/services/BPMLookupService.h"
#include "app/services/HttpClient.h"
#include "platform/core/Log.h"
#include "tests/app/companion/CompanionTestSupport.h"
#include "tests/app/services/AnalysisTestSupport.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace vellor;
using namespace vellor::test;
using namespace std::chrono_literals;

namespace {

enum class Misbehaviour { tooMuch, tooSlow, hugeError, silent };

// What a flood sends on one connection before it ends.
constexpr qint64 kFlood = qint64(64) << 20;

// Answers every request the same bad way.
class HostileServer : public QObject {
public:
    explicit HostileServer(Misbehaviour how) : how_(how) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                // Each connection is answered once its own request's head is in.
                connect(s, &QTcpSocket::readyRead, this, [this, s, request = std::make_shared<QByteArray>()] {
                    *request += s->readAll();
                    if (!answered_.contains(s) && request->contains("\r\n\r\n")) {
                        answered_ << s;
                        answer(s);
                    }
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    qint64 sent() const { return sent_; }

private:
    void answer(QTcpSocket* s) {
        switch (how_) {
        case Misbehaviour::silent: return;
        case Misbehaviour::hugeError: {
            const QByteArray body(512 * 1024, 'E');
            s->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body);
            sent_ += body.size();
            return;
        }
        case Misbehaviour::tooSlow: {
            // A length under every cap: only the deadline can end it.
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 60000\r\nConnection: close\r\n\r\n");
            auto* drip = new QTimer(s);
            connect(drip, &QTimer::timeout, s, [s, this] {
                s->write("{");
                ++sent_;
            });
            drip->start(100);
            return;
        }
        case Misbehaviour::tooMuch: {
            // A body with no end announced, as fast as the client takes it.
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            // Counted per connection: a request that came later still gets
            // its flood when an earlier one drained the server's share.
            // Each gets kFlood, four times the largest cap, then the end: the
            // network layer reads on and drops what follows a reply it ended,
            // and an endless flood would keep a connection busy for ever.
            auto more = [s, sent = std::make_shared<qint64>(0)] {
                // Only what the socket took counts: once the client has
                // closed, writes fail and the flood is over.
                while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 1024 * 1024 &&
                       *sent < kFlood) {
                    const qint64 took = s->write(QByteArray(64 * 1024, 'x'));
                    if (took <= 0) break;
                    *sent += took;
                }
                if (*sent >= kFlood) s->disconnectFromHost();
            };
            connect(s, &QTcpSocket::bytesWritten, s, more);
            more();
            return;
        }
        }
    }

    Misbehaviour how_;
    QTcpServer server_;
    QList<QTcpSocket*> answered_;
    qint64 sent_ = 0;
};

const char* name(Misbehaviour m) {
    switch (m) {
    case Misbehaviour::tooMuch: return "too much";
    case Misbehaviour::tooSlow: return "too slowly";
    case Misbehaviour::hugeError: return "a 500 with a large body";
    case Misbehaviour::silent: return "never answers";
    }
    return "";
}

constexpr std::chrono::milliseconds kDeadline = 1500ms;
// The deadline of a request that its cap ends, against a flood: far beyond
// what reaching the cap takes however loaded the machine, so the cap, never
// the deadline, is what ends it. One whose cap failed would not end within
// kEnds.
constexpr std::chrono::milliseconds kCapDeadline = 10min;
// The deadline and generous room for a loaded machine; a request that
// hung would run for ever.
constexpr std::chrono::milliseconds kEnds = kDeadline + 20s;

// Waits for `done`; a request that only its deadline can end (the server is
// silent or drips) gets there on `clock`, which the requester reads its
// deadline from, after a moment of real time.
bool endsByDeadline(Misbehaviour how, ManualScheduler& clock, std::chrono::milliseconds deadline,
                    const std::function<bool()>& done) {
    if (how == Misbehaviour::silent || how == Misbehaviour::tooSlow) {
        pumpEvents(300ms);
        EXPECT_FALSE(done()) << "it ended before its deadline, with no answer";
        clock.advance(deadline);
    }
    return waitFor(done, kEnds);
}

// The relay's settings: its address is the hostile server, a saved active
// session when `code` is given.
std::unique_ptr<QSettings> relaySettings(const QTemporaryDir& dir, const QString& base, const QString& code = {}) {
    auto s = std::make_unique<QSettings>(dir.filePath("relay.ini"), QSettings::IniFormat);
    s->setValue(HostedCompanionManager::kBaseURLKey, base);
    s->setValue(HostedCompanionManager::kWebSocketURLKey, QStringLiteral("ws://127.0.0.1:9"));
    if (!code.isEmpty()) {
        s->setValue(HostedCompanionManager::kSavedCodeKey, code);
        s->setValue(HostedCompanionManager::kSavedActiveKey, true);
    }
    return s;
}

// The most memory this process has held so far.
qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// No logged line carries more than a few hundred characters of the server's.
void expectShortLines(const LogCapture& logs) {
    for (const std::string& line : logs.lines()) EXPECT_LE(line.size(), 600u) << line.substr(0, 200);
}

TEST(HostileServer, EveryRequestEndsByItsDeadlineUnderItsCap) {
    QTemporaryDir dir;
    writeFile(dir.filePath("stem.wav"), QByteArray(1000, 'w'));
    const qint64 peakBefore = peakResidentBytes();
    for (Misbehaviour how : {Misbehaviour::tooMuch, Misbehaviour::tooSlow, Misbehaviour::hugeError, Misbehaviour::silent}) {
        SCOPED_TRACE(name(how));
        LogCapture logs{true};
        HostileServer server(how);
        const bool failsHttp = how != Misbehaviour::hugeError;
        const std::chrono::milliseconds deadline = how == Misbehaviour::tooMuch ? kCapDeadline : kDeadline;

        // The shared request (status polls, URL and chart submissions, section uploads).
        http::Request request;
        request.verb = "GET";
        request.url = QUrl(server.base() + "/status/j");
        request.timeout = deadline;
        auto reply = finish(http::send(request), kEnds);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->transportError.has_value(), failsHttp);
        EXPECT_LE(reply->body.size(), kDefaultMaxReplyBytes);
        if (!failsHttp) EXPECT_EQ(reply->status, 500);

        // The analysis server's upload.
        auto uploaded = finish(http::uploadFile(QUrl(server.base() + "/analyze"), dir.filePath("stem.wav"), deadline), kEnds);
        ASSERT_TRUE(uploaded.has_value() && uploaded->ok());
        EXPECT_EQ((*uploaded)->transportError.has_value(), failsHttp);
        EXPECT_LE((*uploaded)->body.size(), kDefaultMaxReplyBytes);

        // A download into a file stops at its cap.
        const QString file = dir.filePath(QStringLiteral("download-%1.zip").arg(int(how)));
        auto downloaded = finish(http::downloadToFile(QUrl(server.base() + "/download/j"), file, deadline, 4 << 20), kEnds);
        ASSERT_TRUE(downloaded.has_value());
        if (how != Misbehaviour::hugeError) EXPECT_FALSE(downloaded->ok());
        EXPECT_LE(QFileInfo(file).size(), 4 << 20);

        // The tempo lookup: the error shows where it was asked, and it stops searching.
        BPMLookupService::Config config;
        config.apiBase = server.base();
        config.apiKey = QStringLiteral("k");
        config.timeout = deadline;
        BPMLookupService lookup(config);
        ASSERT_TRUE(finish(lookup.search(QStringLiteral("Song"), QStringLiteral("Band")), kEnds));
        EXPECT_FALSE(lookup.isSearching());
        ASSERT_TRUE(lookup.errorMessage().has_value());
        if (how == Misbehaviour::hugeError) {
            EXPECT_EQ(*lookup.errorMessage(), "API error (500)");
            EXPECT_TRUE(logs.contains("❌ HTTP 500: EEEE"));
        }
        if (how == Misbehaviour::silent || how == Misbehaviour::tooSlow)
            EXPECT_EQ(*lookup.errorMessage(), "Lookup failed: The request timed out.");
        if (how == Misbehaviour::tooMuch)
            EXPECT_EQ(*lookup.errorMessage(), "Lookup failed: The reply is larger than 1048576 bytes");

        // The relay: a new session fails where it was asked, a saved one is
        // given up, both by the relay's deadline (a minute, on a clock of
        // the test's) and under its cap.
        {
            QTemporaryDir home;
            ManualScheduler relayClock;
            HostedCompanionManager relay(relaySettings(home, server.base()), relayClock);
            std::optional<Status> started;
            relay.startSession([&](const Status& st) { started = st; });
            ASSERT_TRUE(endsByDeadline(how, relayClock, HostedCompanionManager::kRequestTimeout,
                                       [&] { return started.has_value(); }));
            EXPECT_FALSE(started->ok());
            if (how == Misbehaviour::tooMuch) EXPECT_EQ(started->error(), "The reply is larger than 65536 bytes");
            if (how == Misbehaviour::silent || how == Misbehaviour::tooSlow)
                EXPECT_EQ(started->error(), "The request timed out.");
            EXPECT_FALSE(relay.isActive());
            EXPECT_EQ(relay.connectionState(), HostedCompanionManager::ConnectionState::Disconnected);
        }
        {
            QTemporaryDir home;
            ManualScheduler relayClock;
            HostedCompanionManager relay(relaySettings(home, server.base(), QStringLiteral("ABC123")), relayClock);
            ASSERT_TRUE(endsByDeadline(how, relayClock, HostedCompanionManager::kRequestTimeout, [&] {
                return logs.contains("[HostedCompanion] Restore failed: ") ||
                       logs.contains("[HostedCompanion] ❌ Could not create a new session: ");
            }));
            EXPECT_FALSE(relay.isActive());
            EXPECT_FALSE(relaySettings(home, server.base())->value(HostedCompanionManager::kSavedActiveKey).toBool());
        }

        // PDF.js for a phone, fetched when the app has none: the phone gets
        // the page's stand-in by the download's deadline.
        {
            QTemporaryDir noPdfJs;
            CompanionServer::Options options;
            options.pdfJsDir = noPdfJs.path();
            options.pdfJsDownloadBase = server.base();
            options.downloadTimeout = kDeadline;
            auto companion = startCompanion(QString(), options);
            ASSERT_TRUE(companion);
            const QByteArray answer = rawHttp(companion->httpPort(), "GET /pdfjs HTTP/1.1\r\nHost: phone\r\n\r\n");
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(100).constData();
            EXPECT_TRUE(answer.endsWith("// PDF.js not available offline")) << answer.right(100).constData();
        }
        expectShortLines(logs);
        // A flood is held to the cap of the request it answers (the largest
        // is 16 MB), not to whatever the server pushes: what the network
        // layer reads past an ended reply is dropped, not kept.
        if (how == Misbehaviour::tooMuch) EXPECT_LT(peakResidentBytes() - peakBefore, kFlood * 3 / 4);
    }
}

TEST(HostileServer, TempiOutsideWhatASongCanHaveCountAsMissing) {
    const auto j = nlohmann::json::parse(R"({"a":9223372036854775807,"b":-5,"c":128.5,"d":1e308,"e":"120"})");
    EXPECT_EQ(lenient::tempo(j, "a", 120), 120);
    EXPECT_EQ(lenient::tempo(j, "b", 120), 120);
    EXPECT_EQ(lenient::tempo(j, "c", 120), 128.5);
    EXPECT_EQ(lenient::tempo(j, "d", 120), 120);
    EXPECT_EQ(lenient::tempo(j, "e", 120), 120);
}

} // namespace
