#include "app/companion/CompanionServer.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/NetworkInterfaces.h"
#include "tests/app/companion/CompanionTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vellor;
using namespace vellor::test;

namespace {

// Builds the header block in the exact order the server writes it. Replies are compared byte for
// byte, so a header that is added, dropped or moved on the server must be changed here too. The
// length counts bytes, not characters.
QByteArray head(const QByteArray& type, qsizetype length, const QByteArray& cache, bool swScope = false) {
    QByteArray h = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(length) +
                   "\r\nConnection: close\r\n";
    if (swScope) h += "Service-Worker-Allowed: /\r\n";
    return h + "Cache-Control: " + cache + "\r\n\r\n";
}

// The size is taken from the UTF-8 bytes: the "é" in the test page adds two to Content-Length.
QByteArray pageResponse(const QByteArray& body) { return head("text/html; charset=utf-8", body.size(), "no-cache") + body; }
QByteArray jsResponse(const QByteArray& body) { return head("application/javascript", body.size(), "max-age=86400") + body; }

QByteArray get(const QByteArray& path) { return "GET " + path + " HTTP/1.1\r\nHost: phone\r\n\r\n"; }

// Reads the scripts from the system's PDF.js package directory, so the expected bodies follow
// whatever build is installed there.
QByteArray debianPdfJs(const char* name) { return readFile(QStringLiteral("/usr/share/javascript/pdf/build/") + name); }

} // namespace

TEST(CompanionHttp, EveryRouteAnswersByteForByte) {
    // The script line is the text the server replaces with its WebSocket port; the "é" shows
    // whether the length is counted in bytes after that replacement.
    const QString page = QStringLiteral("<p>é</p><script>\nconst port = window.location.port || '8080';\n</script>");
    auto server = startCompanion(page);
    ASSERT_TRUE(server);
    const QByteArray servedPage =
        QStringLiteral("<p>é</p><script>\nconst port = '%1';\n</script>").arg(server->wsPort()).toUtf8();
    const QByteArray sw = readFile(QStringLiteral(VELLOR_SOURCE_DIR "/resources/companion/sw.js"));
    // An empty read would shrink the expected reply to a bare header with Content-Length: 0, so
    // the test stops here instead.
    ASSERT_FALSE(sw.isEmpty());
    const QByteArray worker = debianPdfJs("pdf.worker.js");
    const QByteArray mainJs = debianPdfJs("pdf.js");
    ASSERT_FALSE(worker.isEmpty());

    struct Case {
        const char* what;
        QByteArray request;
        QByteArray expected;
    };
    // Whatever matches no route gets the page with status 200, not a 404: another path, a POST to
    // a script's path, or a request line that is not UTF-8. A query is ignored when the route is
    // chosen, lines may end in a bare line feed, and a second request on the same connection gets
    // no reply, as the connection closes after the first.
    const Case cases[] = {
        {"page", get("/"), pageResponse(servedPage)},
        {"worker", get("/pdfjs-worker"), jsResponse(worker)},
        {"worker with suffix", get("/pdfjs-worker.js"), jsResponse(worker)},
        {"main script", get("/pdfjs"), jsResponse(mainJs)},
        {"main script with query", get("/pdfjs?v=2"), jsResponse(mainJs)},
        {"service worker", get("/sw.js"), head("application/javascript", sw.size(), "no-cache", true) + sw},
        {"post is not a route", "POST /pdfjs HTTP/1.1\r\nContent-Length: 0\r\n\r\n", pageResponse(servedPage)},
        {"other path", get("/songs/1"), pageResponse(servedPage)},
        {"not UTF-8", "GET /pdfjs \xff\xfe HTTP/1.1\r\n\r\n", pageResponse(servedPage)},
        {"bare line feeds", "GET /sw.js HTTP/1.0\n\n", head("application/javascript", sw.size(), "no-cache", true) + sw},
        {"second request never read", get("/sw.js") + get("/pdfjs"),
         head("application/javascript", sw.size(), "no-cache", true) + sw},
    };
    // Compared inside EXPECT_TRUE, so a mismatch prints the case's name and not two whole PDF.js
    // scripts.
    for (const auto& c : cases) EXPECT_TRUE(rawHttp(server->httpPort(), c.request) == c.expected) << c.what;
}

TEST(CompanionHttp, ManifestDescribesTheApp) {
    auto server = startCompanion(QString());
    ASSERT_TRUE(server);
    const QByteArray r = rawHttp(server->httpPort(), get("/manifest.json"));
    // The four bytes of the blank line stay with the header part, as head() ends with them too.
    // Without a blank line, indexOf gives -1 and split becomes 3, so the header comparison below
    // fails.
    const qsizetype split = r.indexOf("\r\n\r\n") + 4;
    const QByteArray body = r.mid(split);
    // The expected length comes from the body that arrived, so this also checks that the declared
    // Content-Length is true.
    EXPECT_EQ(r.left(split), head("application/json", body.size(), "max-age=86400"));
    EXPECT_TRUE(body.startsWith("{\n  \"name\": \"The Vellor Companion\",\n")) << body.toStdString();
    // Parsed with the type that keeps keys in document order; a sorting one would put
    // "background_color" first and the comparison below would fail.
    const auto m = json::OrderedJson::parse(body.toStdString());
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "short_name", "start_url", "display", "background_color",
                                              "theme_color", "description", "icons"}));
    EXPECT_EQ(m["display"], "standalone");
    EXPECT_EQ(m["theme_color"], "#22c55e");
    const std::string icon = m["icons"][0]["src"];
    // rfind with position 0 can match only at the very start, which makes it a test for the
    // prefix.
    EXPECT_EQ(icon.rfind("data:image/svg+xml,<svg", 0), 0u);
    // In a URL a bare # begins the fragment, which would cut the image short at its first colour.
    EXPECT_EQ(icon.find('#'), std::string::npos); // colours written %23
    EXPECT_EQ(m["icons"][0]["type"], "image/svg+xml");
}

TEST(CompanionHttp, PageTextsArePassedThroughOrPatched) {
    const QByteArray line = "const port = window.location.port || '8080';";
    struct Case {
        QByteArray page;
        QByteArray expectedTemplate; // %1 = WebSocket port
    };
    // An empty page stays empty, a page without the port line is served unchanged, and where the
    // line occurs twice both places are replaced.
    const Case cases[] = {
        {"", ""},
        {"<html>no port line</html>", "<html>no port line</html>"},
        {line + "\n" + line, "const port = '%1';\nconst port = '%1';"},
    };
    for (const auto& c : cases) {
        // The page is handed over at the start, so each case needs a server of its own, and the
        // expected text takes that server's port.
        auto server = startCompanion(QString::fromUtf8(c.page));
        ASSERT_TRUE(server);
        const QByteArray expected = QByteArray(c.expectedTemplate).replace("%1", QByteArray::number(server->wsPort()));
        EXPECT_EQ(rawHttp(server->httpPort(), get("/")), pageResponse(expected)) << c.page.toStdString();
    }
}

TEST(CompanionHttp, OversizedAndUnfinishedRequestsAreClosed) {
    // Stands in for real time: request time-outs pass when the test advances it. It is declared
    // before the server, which holds a pointer to it, and so is destroyed after it.
    ManualScheduler clock;
    CompanionServer::Options options;
    options.scheduler = &clock;
    options.maxRequestBytes = 1024;
    auto server = startCompanion(QStringLiteral("page"), options);
    ASSERT_TRUE(server);

    // 16 bytes of request line, 8 of header name, 2000 of filling and 4 of line ends make 2028,
    // well past the 1024 allowed.
    const QByteArray big = "GET / HTTP/1.1\r\nX-Fill: " + QByteArray(2000, 'a') + "\r\n\r\n";
    EXPECT_TRUE(rawHttp(server->httpPort(), big).startsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n"));

    // A client that never finishes its request is closed once the time-out passes.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, server->httpPort());
    ASSERT_TRUE(slow.waitForConnected(10000));
    slow.write("GET / HTTP/1.1\r\nHost: ");
    // Gives the server time to read the partial request. Real time passes but the manual clock
    // stands still, so the connection must still be open.
    pumpEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(slow.state(), QAbstractSocket::ConnectedState);
    clock.advance(options.requestTimeout);
    EXPECT_TRUE(waitFor([&] { return slow.state() == QAbstractSocket::UnconnectedState; }));
    // The time-out closes the connection without sending any reply.
    EXPECT_TRUE(slow.readAll().isEmpty());

    // A finished request is answered even when the clock moves on later.
    QTcpSocket quick;
    quick.connectToHost(QHostAddress::LocalHost, server->httpPort());
    ASSERT_TRUE(quick.waitForConnected(10000));
    quick.write(get("/"));
    QByteArray got;
    EXPECT_TRUE(waitFor([&] {
        got += quick.readAll();
        return quick.state() == QAbstractSocket::UnconnectedState;
    }, std::chrono::seconds(20)));
    // The reply is already in and the connection closed, so a time-out still pending for it would
    // run here, after its request is over.
    clock.advance(options.requestTimeout);
    EXPECT_TRUE(got.endsWith("\r\n\r\npage"));
}

TEST(CompanionHttp, PdfJsDownloadFallbackServesOnlyJavaScript) {
    // Holds no PDF.js scripts, which makes the server turn to the download address.
    QTemporaryDir emptyResources;
    struct Case {
        const char* what;
        QByteArray cdnAnswer;
        QByteArray served;
        bool cached;
    };
    // Whatever the CDN does, the phone gets status 200 and JavaScript. The CDN's body is passed on
    // only with status 200 and a JavaScript type, charset or not; otherwise a one-line comment
    // takes its place, so a captive portal's HTML never reaches the page as a script.
    const QByteArray script = "window.pdfjsLib = {};";
    const Case cases[] = {
        {"200 with JavaScript", FakeHttpServer::response(200, "application/javascript; charset=utf-8", script), script,
         true},
        {"error status", FakeHttpServer::response(404, "application/javascript", script),
         "// PDF.js not available offline", false},
        {"not JavaScript", FakeHttpServer::response(200, "text/html", "<html>captive portal</html>"),
         "// PDF.js not available offline", false},
    };
    for (const auto& c : cases) {
        FakeHttpServer cdn([&](const FakeHttpServer::Request&) { return c.cdnAnswer; });
        CompanionServer::Options options;
        options.pdfJsDir = emptyResources.path();
        options.pdfJsDownloadBase = cdn.baseUrl();
        auto server = startCompanion(QString(), options);
        ASSERT_TRUE(server);
        // New for each case, so the "Cached" line of an earlier case cannot count for this one.
        LogCapture logs;
        EXPECT_EQ(rawHttp(server->httpPort(), get("/pdfjs-worker")), jsResponse(c.served)) << c.what;
        EXPECT_EQ(cdn.lastRequest().path, "/ajax/libs/pdf.js/3.11.174/pdf.worker.min.js") << c.what;
        EXPECT_EQ(logs.hasLine("[Companion] Cached pdf.worker.min.js from CDN"), c.cached) << c.what;
        // Served again from memory when cached; asked again otherwise.
        EXPECT_EQ(rawHttp(server->httpPort(), get("/pdfjs-worker")), jsResponse(c.served)) << c.what;
        // A good script is kept after the first request, so two requests cost one download. A
        // failure is not remembered: the second request asks the CDN again, which makes two.
        EXPECT_EQ(cdn.requestCount(), c.cached ? 1 : 2) << c.what;
    }

    // No CDN reachable at all.
    CompanionServer::Options options;
    options.pdfJsDir = emptyResources.path();
    // Nothing listens on the port just found free, so the download fails at the connection.
    options.pdfJsDownloadBase = QStringLiteral("http://127.0.0.1:%1").arg(freePorts());
    auto server = startCompanion(QString(), options);
    ASSERT_TRUE(server);
    EXPECT_EQ(rawHttp(server->httpPort(), get("/pdfjs")), jsResponse("// PDF.js not available offline"));
}

// Phones asking for PDF.js while it is on its way wait for the same fetch: a
// CDN that never answers is asked once, and every phone gets the stand-in by
// the download's deadline.
TEST(CompanionHttp, PhonesAskingTogetherShareOnePdfJsFetch) {
    QTcpServer cdn;
    ASSERT_TRUE(cdn.listen(QHostAddress::LocalHost, 0));
    int asked = 0;
    QObject::connect(&cdn, &QTcpServer::newConnection, [&] {
        // One newConnection signal may stand for several waiting connections, so the loop takes
        // them until none is left. They are kept open and never answered.
        while (QTcpSocket* s = cdn.nextPendingConnection()) {
            s->setParent(&cdn);
            ++asked;
        }
    });
    QTemporaryDir emptyResources;
    CompanionServer::Options options;
    options.pdfJsDir = emptyResources.path();
    options.pdfJsDownloadBase = QStringLiteral("http://127.0.0.1:%1").arg(cdn.serverPort());
    // Measured in real time, as no manual scheduler is set; it bounds how long the phones below
    // wait.
    options.downloadTimeout = std::chrono::seconds(1);
    auto server = startCompanion(QString(), options);
    ASSERT_TRUE(server);

    std::vector<std::unique_ptr<QTcpSocket>> phones;
    std::vector<QByteArray> answers(5);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        auto& phone = phones.emplace_back(std::make_unique<QTcpSocket>());
        // The lambda captures the socket's own pointer and not the reference phone, which dangles
        // once the vector grows. The answers are sized beforehand, so their places stay put.
        QObject::connect(phone.get(), &QTcpSocket::readyRead, [&answers, i, s = phone.get()] { answers[i] += s->readAll(); });
        phone->connectToHost(QHostAddress::LocalHost, server->httpPort());
        // Qt holds the bytes until the connection is made. Nothing waits inside this loop, so all
        // five requests are under way together.
        phone->write(get("/pdfjs"));
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(phones.begin(), phones.end(),
                           [](const auto& p) { return p->state() == QAbstractSocket::UnconnectedState; });
    }));
    for (const QByteArray& a : answers) EXPECT_EQ(a, jsResponse("// PDF.js not available offline"));
    EXPECT_EQ(asked, 1);
}

TEST(CompanionHttp, RunningOnlyWithBothListenersAndBusyPortsReported) {
    // Port 65535 leaves no room for the WebSocket port.
    CompanionServer edge(65535);
    EXPECT_FALSE(edge.start(QString()).ok());
    EXPECT_FALSE(edge.isRunning());

    for (int busy : {0, 1}) { // 0: HTTP port taken, 1: WebSocket port taken
        QTcpServer blocker;
        // Two neighbouring ports are needed, one for each listener; 0 means none were found.
        const quint16 port = freePorts(2);
        ASSERT_NE(port, 0);
        ASSERT_TRUE(blocker.listen(QHostAddress::Any, static_cast<quint16>(port + busy)));
        CompanionServer server(port);
        LogCapture logs;
        const Status s = server.start(QString());
        ASSERT_FALSE(s.ok());
        // The error names the port that was taken, not the first of the pair: with 9000 and busy =
        // 1 it must contain 9001.
        EXPECT_TRUE(s.error().contains(QString::number(port + busy))) << s.error().toStdString();
        EXPECT_FALSE(server.isRunning());
        EXPECT_TRUE(logs.contains(busy == 0 ? "[Companion] ❌ Failed to create HTTP listener: "
                                             : "[Companion] ❌ Failed to create WS listener: "));
        // The other port was given back.
        QTcpServer again;
        // port + 1 - busy is the port that was not blocked: port + 1 for busy = 0, port for busy =
        // 1. The failed server still exists here, so start itself must have released it and not
        // the destructor.
        EXPECT_TRUE(again.listen(QHostAddress::Any, static_cast<quint16>(port + 1 - busy)));
    }

    auto server = startCompanion(QString());
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->isRunning());
    EXPECT_FALSE(server->start(QString()).ok()); // already running
    LogCapture logs;
    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_TRUE(logs.hasLine("[Companion] Stopped"));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, server->httpPort());
    EXPECT_FALSE(probe.waitForConnected(2000));
}

TEST(CompanionHttp, UrlNamesTheOfferedAddress) {
    auto server = startCompanion(QString());
    ASSERT_TRUE(server);
    // Set up before url() is called, because the interfaces are logged while it looks for an
    // address.
    LogCapture logs;
    EXPECT_EQ(server->url(), QStringLiteral("http://%1:%2").arg(net::localIPv4()).arg(server->httpPort()));
    for (const auto& c : net::ipv4Interfaces())
        EXPECT_TRUE(logs.hasLine(QStringLiteral("[Companion] Found interface: %1 = %2").arg(c.name, c.address).toStdString()));
}

TEST(CompanionHttp, PortComesFromTheEnvironmentWhenUsable) {
    // Unset, not a number, 0 and beyond 16 bits all fall back to 8080. So does 65535, a valid port
    // in itself, because the WebSocket port needs the one after it.
    const struct {
        const char* value;
        quint16 port;
    } cases[] = {{nullptr, 8080}, {"9123", 9123}, {"abc", 8080}, {"0", 8080}, {"65535", 8080}, {"70000", 8080}};
    for (const auto& c : cases) {
        if (c.value) qputenv("VELLOR_COMPANION_PORT", c.value);
        else qunsetenv("VELLOR_COMPANION_PORT");
        EXPECT_EQ(CompanionServer::configuredPort(), c.port) << (c.value ? c.value : "unset");
        // The WebSocket port is known without starting the server: 9123 gives 9124.
        EXPECT_EQ(CompanionServer(CompanionServer::configuredPort()).wsPort(), c.port + 1);
    }
    // The variable belongs to the whole process, so leaving it set would change the port for tests
    // that run later.
    qunsetenv("VELLOR_COMPANION_PORT");
}
