/*
 * Serves the companion page over HTTP and pushes live messages to phones over WebSocket, each on
 * its own port. An HTTP connection goes from acceptHttp() through readHttp() and routeFor() to one
 * answer and is then closed. A phone goes from acceptWebSocket() through the checks in
 * readHandshake() to the WebSocket library, and comes back in takeUpgraded() as an entry in
 * clients_. Broadcasts are written to JSON once and sent to each phone by sendText(), which drops
 * phones that do not read. clients_, perAddress_ and inbox_ describe the same phones and have to
 * change together.
 */
#include "app/companion/CompanionServer.h"

#include "platform/core/HttpHead.h"
#include "platform/core/Log.h"
#include "platform/core/MaskedFrames.h"
#include "platform/core/NetworkInterfaces.h"
#include "platform/core/ReplyLimits.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <utility>
#include <vector>

namespace vellor {

namespace {

using http::headEnd;
using http::logPrefix;
using http::parseHandshake;
using http::utf8OrEmpty;
using http::HandshakeHead;

constexpr std::string_view kTag = "Companion";
constexpr const char* kPdfJsVersionPath = "/ajax/libs/pdf.js/3.11.174/";
// A JavaScript comment, so a page that loads it as a script gets one that does nothing instead of
// a syntax error.
constexpr const char* kNoPdfJs = "// PDF.js not available offline";
constexpr qint64 kMaxPdfJsDownload = 16 * 1024 * 1024;
// Characters of a phone's message that its log line shows.
constexpr qsizetype kLoggedCharacters = 100;

const char* kFallbackPage =
    "<html><body><h1>The Vellor Companion</h1><p>companion.html not found in bundle</p></body></html>";

// Content-Length counts the bytes of the body, so text has to be encoded before it comes here.
// "Connection: close" matches readHttp(), which answers one request per connection.
QByteArray httpResponse(const char* contentType, const QByteArray& body, const char* cacheControl,
                        bool serviceWorkerScope = false) {
    QByteArray r;
    r.reserve(body.size() + 200);
    r += "HTTP/1.1 200 OK\r\n";
    r += "Content-Type: ";
    r += contentType;
    r += "\r\nContent-Length: ";
    r += QByteArray::number(body.size());
    r += "\r\nConnection: close\r\n";
    // Names the whole site as the widest scope the browser may give the worker script in this
    // response.
    if (serviceWorkerScope) r += "Service-Worker-Allowed: /\r\n";
    r += "Cache-Control: ";
    r += cacheControl;
    r += "\r\n\r\n";
    r += body;
    return r;
}

QByteArray jsResponse(const QByteArray& body) {
    return httpResponse("application/javascript", body, "max-age=86400");
}

QByteArray manifestBody() {
    // The icon travels inside the manifest as a data URI, so it needs no route of its own. Colours
    // are written %23 because a bare # would start the URI's fragment and cut the picture off
    // there.
    const std::string icon =
        "data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
        "<circle cx='50' cy='50' r='45' fill='none' stroke='%2322c55e' stroke-width='6'/>"
        "<rect x='30' y='35' width='6' height='30' rx='3' fill='%2322c55e'/>"
        "<rect x='40' y='25' width='6' height='50' rx='3' fill='%2322c55e'/>"
        "<rect x='50' y='30' width='6' height='40' rx='3' fill='%2322c55e'/>"
        "<rect x='60' y='20' width='6' height='60' rx='3' fill='%2322c55e'/></svg>";
    json::OrderedJson m;
    m["name"] = "The Vellor Companion";
    m["short_name"] = "Vellor";
    m["start_url"] = "/";
    m["display"] = "standalone";
    m["background_color"] = "#0a0a0a";
    m["theme_color"] = "#22c55e";
    m["description"] = "Companion viewer for The Vellor — see setlists, notes, lyrics, and click track from your "
                       "bandleader's Mac.";
    json::OrderedJson i;
    i["src"] = icon;
    i["sizes"] = "any";
    i["type"] = "image/svg+xml";
    m["icons"] = json::OrderedJson::array({i});
    return json::toBytes(json::pretty(m));
}

// Parameters after the semicolon are ignored: "Text/JavaScript; charset=utf-8" is compared as
// "text/javascript". servePdfJs() relies on this to keep an HTML page that came with status 200,
// such as a Wi-Fi login page, out of the script cache.
bool isJavaScriptType(const QString& contentType) {
    const QString t = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return t == QLatin1String("application/javascript") || t == QLatin1String("text/javascript") ||
           t == QLatin1String("application/x-javascript") || t == QLatin1String("application/ecmascript") ||
           t == QLatin1String("text/ecmascript");
}

} // namespace

// An unset variable, text that is no number, and values outside 1 to 65534 all give kDefaultPort.
// 65535 is left out because start() refuses it.
quint16 CompanionServer::configuredPort() {
    bool ok = false;
    const int p = qEnvironmentVariableIntValue("VELLOR_COMPANION_PORT", &ok);
    return ok && p > 0 && p < 65535 ? static_cast<quint16>(p) : kDefaultPort;
}

QString CompanionServer::bundledPage() {
    QFile f(QStringLiteral(":/companion/companion.html"));
    if (!f.open(QIODevice::ReadOnly)) return QString::fromUtf8(kFallbackPage);
    return QString::fromUtf8(f.readAll());
}

CompanionServer::CompanionServer(quint16 httpPort, QObject* parent) : CompanionServer(httpPort, Options{}, parent) {}

// inbox_ takes its limits from options_, as the parameter has been moved from by then. This needs
// options_ to be declared ahead of inbox_ in the class, since members are initialised in
// declaration order.
CompanionServer::CompanionServer(quint16 httpPort, Options options, QObject* parent)
    : QObject(parent), httpPort_(httpPort), options_(std::move(options)),
      inbox_(this, {options_.inboxMessages, options_.inboxBytes},
             [](ClientId, const QByteArray& text) {
                 log(kTag, QStringLiteral("Received: ") + logPrefix(QString::fromUtf8(text), kLoggedCharacters));
             }) {
    // Read once and kept for the server's lifetime. If the resource cannot be opened, /sw.js is
    // answered with an empty body.
    QFile sw(QStringLiteral(":/companion/sw.js"));
    if (sw.open(QIODevice::ReadOnly)) serviceWorker_ = sw.readAll();
}

CompanionServer::~CompanionServer() {
    // Disconnecting comes first: abort() can emit disconnected, and removeClient() would then
    // erase from clients_ during this loop and emit signals from an object being destroyed.
    for (auto& c : clients_) {
        c.socket->disconnect(this);
        c.socket->abort();
    }
}

Scheduler& CompanionServer::scheduler() const {
    return options_.scheduler ? *options_.scheduler : realScheduler();
}

// wsServer_ is not asked because it does not listen itself; it is handed sockets that wsTcp_
// accepted.
bool CompanionServer::isRunning() const {
    return http_ && http_->isListening() && wsTcp_ && wsTcp_->isListening();
}

// Opens both listeners or neither. Both are tried even if the first fails, so that the returned
// error names every port that could not be opened. The page is prepared before listening, so the
// first request already finds it.
Status CompanionServer::start(const QString& htmlContent) {
    if (isRunning()) return fail(QStringLiteral("The companion server is already running"));
    // Port 0 would let the system pick a number, while the page and url() are built from
    // httpPort_.
    if (httpPort_ == 0 || httpPort_ == 65535) {
        const QString e = QStringLiteral("Port %1 leaves no room for the WebSocket port").arg(httpPort_);
        log(kTag, QStringLiteral("❌ Failed to create HTTP listener: ") + e);
        return fail(e);
    }
    QString page = htmlContent;
    // Writes the real WebSocket port into the page's script. A page without kPortLine is served as
    // it was given.
    page.replace(QLatin1String(kPortLine), QStringLiteral("const port = '%1';").arg(wsPort()));
    page_ = page.toUtf8();

    QStringList errors;
    http_ = new QTcpServer(this);
    connect(http_, &QTcpServer::newConnection, this, &CompanionServer::acceptHttp);
    connect(http_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (http_) retryAccepting(http_, "HTTP");
    });
    if (!http_->listen(QHostAddress::Any, httpPort_)) {
        const QString e = http_->errorString();
        log(kTag, QStringLiteral("❌ Failed to create HTTP listener: ") + e);
        errors << QStringLiteral("HTTP port %1: %2").arg(httpPort_).arg(e);
    } else {
        log(kTag, QStringLiteral("✅ HTTP server on port %1").arg(httpPort_));
        log(kTag, QStringLiteral("🌐 URL: ") + url());
    }

    // Does the WebSocket handshake only. Accepting is left to wsTcp_, so that readHandshake() can
    // look at a request before the library sees it.
    wsServer_ = new QWebSocketServer(QStringLiteral("Vellor Companion"), QWebSocketServer::NonSecureMode, this);
    wsServer_->setHandshakeTimeout(options_.requestTimeout);
    connect(wsServer_, &QWebSocketServer::newConnection, this, &CompanionServer::takeUpgraded);
    wsTcp_ = new GatedTcpServer(this);
    connect(wsTcp_, &QTcpServer::newConnection, this, &CompanionServer::acceptWebSocket);
    connect(wsTcp_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (wsTcp_) retryAccepting(wsTcp_, "WebSocket");
    });
    if (!wsTcp_->listen(QHostAddress::Any, wsPort())) {
        const QString e = wsTcp_->errorString();
        log(kTag, QStringLiteral("❌ Failed to create WS listener: ") + e);
        errors << QStringLiteral("WebSocket port %1: %2").arg(wsPort()).arg(e);
    } else {
        log(kTag, QStringLiteral("✅ WebSocket server on port %1").arg(wsPort()));
    }

    if (!errors.isEmpty()) {
        // A page without its WebSocket, or the reverse, is of no use, so a listener that did open
        // is closed again. The caller may then call start() afresh.
        closeListeners();
        return fail(errors.join(QStringLiteral("; ")));
    }
    emit runningChanged(true);
    return {};
}

// Accepting rests for acceptRetry, so that a lasting failure, such as no free file descriptors,
// does not come back in a tight loop. Connections that arrive meanwhile wait in the system's
// queue.
void CompanionServer::retryAccepting(QTcpServer* server, const char* what) {
    log(kTag, QStringLiteral("⚠️ %1 accept failed: %2; trying again in %3 ms")
                  .arg(QLatin1String(what), server->errorString())
                  .arg(options_.acceptRetry.count()));
    server->pauseAccepting();
    // stop() may delete the listener before the delay is over; the guard is null then.
    QPointer<QTcpServer> guard(server);
    scheduler().after(options_.acceptRetry, [guard] {
        if (guard) guard->resumeAccepting();
    }, server);
}

// For connections turned away because a limit is reached. The socket closes itself afterwards, so
// the caller must not use it any more.
void CompanionServer::refuse(QTcpSocket* socket, const QString& why) {
    answerAndClose(socket, http::emptyResponse("503 Service Unavailable"),
                   QStringLiteral("⚠️ ") + why + QStringLiteral(": answered 503"));
}

void CompanionServer::answerAndClose(QTcpSocket* socket, const QByteArray& response, const QString& logLine) {
    log(kTag, logLine);
    // Stops our readyRead handler, so bytes that still arrive cannot start a second answer. The
    // connection from disconnected to deleteLater has the socket itself as receiver, so it stays
    // and still frees the socket.
    socket->disconnect(this);
    // stop() aborts sockets marked as handshaking; without the mark this answer may finish being
    // written.
    socket->setProperty("handshaking", false);
    socket->write(response);
    socket->disconnectFromHost();
    // A peer that does not take the answer or close its side is cut off after requestTimeout.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        scheduler().after(options_.requestTimeout, [socket] { socket->abort(); }, socket);
}

// May be called when some or none of the listeners exist. Accepted sockets survive it because they
// were given this object as parent; left as children of a listener they would be deleted with it.
// The pointers are nulled since the accept loops and retry handlers test them.
void CompanionServer::closeListeners() {
    delete http_;
    http_ = nullptr;
    delete wsTcp_;
    wsTcp_ = nullptr;
    if (wsServer_) {
        // Keeps a handshake that finishes before the deferred delete from reaching takeUpgraded().
        wsServer_->disconnect(this);
        wsServer_->deleteLater(); // it may own sockets still in their handshake
        wsServer_ = nullptr;
    }
}

void CompanionServer::stop() {
    // Asked before the listeners close, because isRunning() is false afterwards.
    const bool wasRunning = isRunning();
    closeListeners();
    // Phones still in their handshake go too; plain HTTP answers finish by themselves.
    for (QTcpSocket* s : findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly))
        if (s->property("handshaking").toBool()) s->abort();
    pendingWs_.abortAll();
    const bool hadClients = !clients_.empty();
    // As in the destructor, our handlers are disconnected before abort() so that removeClient()
    // cannot change the list while it is walked.
    for (auto& c : clients_) {
        c.socket->disconnect(this);
        c.socket->abort();
        c.socket->deleteLater();
    }
    clients_.clear();
    inbox_.clear();
    perAddress_.clear();
    log(kTag, "Stopped");
    // The signals come last, when the state is already empty, so a slot that asks for the count or
    // calls start() again sees a stopped server. A stop() with nothing running emits neither.
    if (hadClients) emit connectedCountChanged(0);
    if (wasRunning) emit runningChanged(false);
}

// ---- HTTP ----------------------------------------------------------------

struct CompanionServer::HttpState {
    // What has arrived of the request head, at most maxRequestBytes + 1 bytes.
    QByteArray buffer;
    // Set as soon as the request is answered, refused or queued for PDF.js; bytes after that are
    // thrown away.
    bool complete = false;
};

void CompanionServer::acceptHttp() {
    // http_ is tested on each round, as it is null once the listeners are closed.
    while (QTcpSocket* socket = http_ ? http_->nextPendingConnection() : nullptr) {
        socket->setParent(this); // answers in flight outlive stop()
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Until its request has arrived a connection only waits (closed after
        // requestTimeout, or for a newer one when too many wait); it takes
        // one of the maxHttpConnections places once it is answered.
        pendingHttp_.add(socket, scheduler());
        // Owned by the handler below, so it lives exactly as long as that connection.
        auto state = std::make_shared<HttpState>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, state] { readHttp(socket, *state); });
    }
}

// Ends the waiting period and counts the connection as open. On false the socket has already been
// answered with 503 and the caller must return at once.
bool CompanionServer::takeHttpPlace(QTcpSocket* socket) {
    pendingHttp_.settle(socket, scheduler());
    if (httpOpen_ >= options_.maxHttpConnections) {
        refuse(socket, QStringLiteral("HTTP: %1 requests open").arg(httpOpen_));
        return false;
    }
    ++httpOpen_;
    // Tied to the destruction of the socket, so the place is given back however the connection
    // ends. A phone waiting for a PDF.js download keeps its place until then. Refused sockets
    // return earlier and are never counted.
    connect(socket, &QObject::destroyed, this, [this] { --httpOpen_; });
    return true;
}

// Runs on each readyRead, since a head may come in several pieces, and returns without an answer
// until it is whole.
void CompanionServer::readHttp(QTcpSocket* socket, HttpState& state) {
    if (state.complete) {
        socket->readAll(); // the rest of the request, or a second one, is never read
        return;
    }
    // The one byte over the limit tells a head that is too long from one that just fits. With a
    // limit of 8192 and 5000 bytes held, at most 3193 more are read, and a buffer of 8193 means
    // too large.
    state.buffer += socket->read(options_.maxRequestBytes + 1 - state.buffer.size());
    const qsizetype end = headEnd(state.buffer);
    if (end < 0 || end > options_.maxRequestBytes) {
        if (state.buffer.size() > options_.maxRequestBytes) {
            state.complete = true;
            if (!takeHttpPlace(socket)) return;
            answer(socket, QByteArrayLiteral("HTTP/1.1 431 Request Header Fields Too Large\r\n"
                                             "Content-Length: 0\r\nConnection: close\r\n\r\n"));
        }
        return;
    }
    // Set before answering, because a PDF.js answer may come much later and more bytes from the
    // phone must not start another one meanwhile.
    state.complete = true;
    if (!takeHttpPlace(socket)) return;
    const QByteArray head = state.buffer.left(end);
    state.buffer.clear();
    switch (routeFor(head)) {
    case Route::PdfJsWorker: servePdfJs(socket, true); break;
    case Route::PdfJs: servePdfJs(socket, false); break;
    case Route::ServiceWorker:
        answer(socket, httpResponse("application/javascript", serviceWorker_, "no-cache", true));
        break;
    case Route::Manifest: answer(socket, httpResponse("application/json", manifestBody(), "max-age=86400")); break;
    case Route::Page: answer(socket, httpResponse("text/html; charset=utf-8", page_, "no-cache")); break;
    }
}

// The order matters: "GET /pdfjs-worker" also contains "GET /pdfjs", so the worker is tested
// first. Whatever matches no route gets the page; there is no 404.
CompanionServer::Route CompanionServer::routeFor(const QByteArray& request) {
    const QString text = utf8OrEmpty(request);
    if (text.contains(QLatin1String("GET /pdfjs-worker"))) return Route::PdfJsWorker;
    if (text.contains(QLatin1String("GET /pdfjs"))) return Route::PdfJs;
    if (text.contains(QLatin1String("GET /sw.js"))) return Route::ServiceWorker;
    if (text.contains(QLatin1String("GET /manifest.json"))) return Route::Manifest;
    return Route::Page;
}

// For requests that hold an HTTP place. The read handler stays connected, but by now
// state.complete makes it discard what arrives. A phone that does not take the whole answer within
// answerTimeout is cut off, which frees its place.
void CompanionServer::answer(QTcpSocket* socket, const QByteArray& response) {
    socket->write(response);
    socket->disconnectFromHost(); // closes once everything is written
    if (socket->state() != QAbstractSocket::UnconnectedState)
        scheduler().after(options_.answerTimeout, [socket] { socket->abort(); }, socket);
}

// Tries three sources in turn: the copy in memory, the file in pdfJsDir, then a download. What is
// found is kept in memory, so later requests need neither disk nor network. On the third way the
// answer is sent from the finished handler, not before this function returns.
void CompanionServer::servePdfJs(QTcpSocket* socket, bool worker) {
    QByteArray& cache = worker ? pdfJsWorkerCache_ : pdfJsCache_;
    if (!cache.isEmpty()) return answer(socket, jsResponse(cache));

    const QString file = worker ? QStringLiteral("pdf.worker.min.js") : QStringLiteral("pdf.min.js");
    QFile resource(options_.pdfJsDir + QLatin1Char('/') + file);
    if (resource.open(QIODevice::ReadOnly)) {
        const QByteArray data = resource.readAll();
        // An empty file counts as missing and leads to the download.
        if (!data.isEmpty()) {
            cache = data;
            return answer(socket, jsResponse(cache));
        }
    }

    // Phones that ask while the file is on its way wait for the same fetch:
    // however many ask, one download of it (capped) is held at a time.
    PdfJsFetch& fetch = worker ? pdfJsWorkerFetch_ : pdfJsFetch_;
    // Phones that hung up while waiting have become null; dropping them keeps the list from
    // growing during a slow download.
    std::erase_if(fetch.phones, [](const QPointer<QTcpSocket>& phone) { return !phone; });
    fetch.phones.emplace_back(socket);
    // The handler of the running download will answer this phone too, as it is now on the list.
    if (fetch.running) return;
    fetch.running = true;

    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(QUrl(options_.pdfJsDownloadBase + QLatin1String(kPdfJsVersionPath) + file));
    request.setTransferTimeout(static_cast<int>(options_.downloadTimeout.count()));
    QNetworkReply* reply = network_->get(request);
    (void)limitReply(reply, ReplyLimits{kMaxPdfJsDownload, options_.downloadTimeout, &scheduler()});
    connect(reply, &QNetworkReply::finished, this, [this, reply, worker, file] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        // All three conditions must hold before the body is cached. After a failure the cache
        // stays empty and the next request starts a new download.
        const bool usable = status == 200 && !body.isEmpty() &&
                            isJavaScriptType(reply->header(QNetworkRequest::ContentTypeHeader).toString());
        if (usable) {
            (worker ? pdfJsWorkerCache_ : pdfJsCache_) = body;
            log(kTag, QStringLiteral("Cached ") + file + QStringLiteral(" from CDN"));
        }
        PdfJsFetch& done = worker ? pdfJsWorkerFetch_ : pdfJsFetch_;
        // Cleared on failure as well; otherwise later phones would wait for a download that is no
        // longer running.
        done.running = false;
        // Waiting phones get an answer either way, at worst the placeholder script. The list is
        // swapped for an empty one before the loop, so it is not changed while it is walked.
        const QByteArray response = jsResponse(usable ? body : QByteArray(kNoPdfJs));
        for (const QPointer<QTcpSocket>& phone : std::exchange(done.phones, {}))
            if (phone) answer(phone, response);
    });
}

// ---- WebSocket -------------------------------------------------------------

void CompanionServer::acceptWebSocket() {
    while (QTcpSocket* socket = wsTcp_ ? wsTcp_->nextPendingConnection() : nullptr) {
        log(kTag, "WS: New TCP connection received");
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A connection still in its handshake only waits (closed after
        // requestTimeout, or for a newer one when too many wait); the phone
        // cap counts phones that completed it.
        socket->setProperty("handshaking", true);
        pendingWs_.add(socket, scheduler());
        // Called again for each piece that arrives until the head is whole.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHandshake(socket); });
    }
}

// Checks a request before the library may upgrade it: size, room for another phone, upgrade
// header, exactly one key, and origin. A request that fails gets an HTTP status and is closed,
// except an oversized head, which is simply cut off.
void CompanionServer::readHandshake(QTcpSocket* socket) {
    // Peek only: the WebSocket library reads the same bytes when it upgrades.
    const QByteArray data = socket->peek(options_.maxRequestBytes + 1);
    const qsizetype end = headEnd(data);
    if (end < 0 || end > options_.maxRequestBytes) {
        if (data.size() > options_.maxRequestBytes) {
            log(kTag, "WS: Request too large, closing");
            socket->abort();
        }
        return;
    }
    log(kTag, QStringLiteral("WS: Request received (%1 bytes)").arg(end));
    // The head has arrived in full, so the connection no longer counts as waiting, whatever the
    // checks below decide.
    pendingWs_.settle(socket, scheduler());
    // Refuses early, before any upgrade work. Phones in mid-handshake are not counted yet, so
    // takeUpgraded() asks once more.
    if (const QString why = phoneRefusal(AddressCounts::keyOf(socket->peerAddress())); !why.isEmpty()) {
        socket->setProperty("handshaking", false);
        refuse(socket, why);
        return;
    }
    const HandshakeHead head = parseHandshake(utf8OrEmpty(data.left(end)));
    if (!head.upgrade) {
        // A browser that opened this port as a page learns what it is.
        answerAndClose(socket, "HTTP/1.1 426 Upgrade Required\r\nUpgrade: websocket\r\nContent-Length: 0\r\n"
                               "Connection: close\r\n\r\n",
                       QStringLiteral("WS: Not a WebSocket request, closing"));
        return;
    }
    log(kTag, "WS: Upgrading to WebSocket...");
    if (head.key.isEmpty()) {
        answerAndClose(socket, http::emptyResponse("400 Bad Request"), QStringLiteral("❌ No WebSocket key found"));
        return;
    }
    // The WebSocket standard allows the key header only once in a request.
    if (head.keyCount > 1) {
        answerAndClose(socket, http::emptyResponse("400 Bad Request"),
                       QStringLiteral("❌ WS: %1 WebSocket keys in one handshake, refused").arg(head.keyCount));
        return;
    }
    // Browsers name the page that opens a WebSocket in Origin, and this keeps pages from other
    // sites out. Programs that send no Origin pass.
    if (head.hasOrigin && !isAllowedOrigin(head.origin)) {
        answerAndClose(socket, http::emptyResponse("403 Forbidden"),
                       QStringLiteral("⚠️ WS: Refused origin ") + logPrefix(head.origin, 100));
        return;
    }
    if (!wsServer_) {
        socket->abort();
        return;
    }
    // From here the library reads the socket. Our handlers must go, or readHandshake() would run
    // again on the same bytes.
    socket->disconnect(this);
    // The library now decides when the socket is deleted, so our own deferred delete is taken off.
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->setProperty("handshaking", false);
    socket->setProperty("handedOver", true);
    socket->setParent(nullptr);
    // Set up before the library gets the socket, so it is in place from the first frame.
    requireMaskedFrames(socket, kTag);
    // Remembered so that takeUpgraded() can find the TCP socket behind a finished WebSocket by its
    // peer address and port.
    handedOver_.add(socket);
    wsServer_->handleConnection(socket); // takes the socket; its own handshake time-out applies
}

// Returns the reason for turning a phone away, or an empty string when there is room. The limit
// for all phones is tested first, then the one for this address, which must be in the form
// AddressCounts::keyOf() gives.
QString CompanionServer::phoneRefusal(const QString& address) const {
    if (connectedCount() >= options_.maxClients) return QStringLiteral("WS: %1 phones connected").arg(connectedCount());
    if (!perAddress_.hasRoom(address, options_.maxClientsPerAddress))
        return QStringLiteral("WS: %1 phones connected from %2").arg(perAddress_.count(address)).arg(address);
    return {};
}

bool CompanionServer::isAllowedOrigin(const QString& origin) const {
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))) return true;
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback()) return true;
    // Otherwise it must be this machine serving the page on our HTTP port.
    if (url.port() != httpPort_) return false;
    if (!address.isNull()) {
        // Asked anew each time, since the machine may change networks while the server runs. The
        // tolerant comparison lets an IPv4 address match its IPv6-mapped form.
        const auto mine = QNetworkInterface::allAddresses();
        for (const QHostAddress& a : mine)
            if (a.isEqual(address, QHostAddress::TolerantConversion)) return true;
        return false;
    }
    // The page may also be opened by name, so both "studio" and "studio.local" match a machine
    // called "studio". An empty machine name matches nothing.
    const QString name = QHostInfo::localHostName().toLower();
    return !name.isEmpty() && (host == name || host == name + QLatin1String(".local"));
}

void CompanionServer::takeUpgraded() {
    while (QWebSocket* ws = wsServer_ ? wsServer_->nextPendingConnection() : nullptr) {
        const QString address = AddressCounts::keyOf(ws->peerAddress());
        if (const QString why = phoneRefusal(address); !why.isEmpty()) { // handshakes that finished together
            log(kTag, QStringLiteral("⚠️ ") + why + QStringLiteral(", closing a new one"));
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many phones"));
            ws->deleteLater();
            continue;
        }
        // The handlers below hold this number instead of a pointer into clients_, which moves when
        // the vector changes. An id that is already gone is simply not found.
        const ClientId id = nextClientId_++;
        ws->setParent(this);
        ws->setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxMessageBytes));
        ws->setMaxAllowedIncomingFrameSize(static_cast<quint64>(options_.maxMessageBytes));
        // Entered in all three places before any signal goes out; removeClient(), sendText() and
        // stop() undo the same three.
        clients_.push_back({id, ws, address});
        perAddress_.add(address);
        inbox_.add(id, handedOver_.take(ws->peerAddress(), ws->peerPort()),
                   std::make_shared<RepeatLog>(std::string(kTag), QStringLiteral("phone %1").arg(id), scheduler()));
        // What a phone sends is only logged; the log line needs no more than its beginning.
        connect(ws, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) {
            // One character more than the log shows, so a text of 101 characters still differs
            // from one of exactly 100. The rest of a long message is not stored.
            inbox_.push(id, text.left(kLoggedCharacters + 1).toUtf8());
        });
        connect(ws, &QWebSocket::disconnected, this, [this, id] { removeClient(id); });
        log(kTag, QStringLiteral("📱 Client connected (%1 total)").arg(connectedCount()));
        emit connectedCountChanged(connectedCount());
        // Emitted last, so a slot can already use sendTo() with this id, for instance to send the
        // current song.
        emit clientConnected(id);
    }
}

// Does nothing for an unknown id, so a second call for the same phone neither miscounts nor emits
// again.
void CompanionServer::removeClient(ClientId id) {
    auto it = std::find_if(clients_.begin(), clients_.end(), [id](const Client& c) { return c.id == id; });
    if (it == clients_.end()) return;
    // Copied out because erase() makes the iterator invalid; the address is used before that for
    // the same reason.
    QWebSocket* ws = it->socket;
    perAddress_.remove(it->address);
    clients_.erase(it);
    inbox_.remove(id);
    // Comes before abort(), which could otherwise emit disconnected and enter this function again.
    ws->disconnect(this);
    ws->abort();
    ws->deleteLater();
    log(kTag, QStringLiteral("📱 Client disconnected (%1 remaining)").arg(connectedCount()));
    emit connectedCountChanged(connectedCount());
    emit clientDisconnected();
}

// The text is written once and shared by all phones. A message that cannot be written as JSON is
// dropped without a signal.
void CompanionServer::broadcast(const companion::Message& message) {
    const auto bytes = companion::messageText(message);
    if (!bytes || clients_.empty()) return;
    const QString text = QString::fromUtf8(*bytes);
    // sendText() may remove a phone from clients_, so the loop walks a copy.
    const auto snapshot = clients_;
    for (const Client& c : snapshot) sendText(c, text);
}

// Sending only queues the text, so the unsent amount is what shows that a phone has stopped
// reading. Above maxUnsentBytes the phone is dropped, which keeps the queue from growing with
// every beat.
void CompanionServer::sendText(const Client& client, const QString& text) {
    client.socket->sendTextMessage(text);
    if (client.socket->bytesToWrite() <= options_.maxUnsentBytes) return;
    log(kTag, QStringLiteral("⚠️ WS: Phone %1 is not reading (%2 bytes unsent), closing it")
                  .arg(client.id)
                  .arg(client.socket->bytesToWrite()));
    // sendTo() passes an element of clients_ itself, so the reference is no longer valid after the
    // erase below; what is needed later is copied first.
    QWebSocket* ws = client.socket;
    const ClientId id = client.id;
    // Keeps removeClient() from running for this phone too; its bookkeeping and signals are done
    // here.
    ws->disconnect(this);
    ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not reading"));
    // The closing handshake needs the phone to read, which it may not do, so the connection is cut
    // after two seconds. If it closes sooner, the handler below deletes the socket and the timer
    // goes with it.
    QTimer::singleShot(2000, ws, [ws] { ws->abort(); ws->deleteLater(); });
    connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    auto it = std::find_if(clients_.begin(), clients_.end(), [id](const Client& c) { return c.id == id; });
    // In a broadcast the phone comes from the copy, so it may have left clients_ already; it must
    // not be uncounted twice.
    if (it == clients_.end()) return;
    perAddress_.remove(it->address);
    clients_.erase(it);
    inbox_.remove(id);
    emit connectedCountChanged(connectedCount());
    emit clientDisconnected();
}

// A phone that has left in the meantime is no error; the message is just not sent.
void CompanionServer::sendTo(ClientId client, const companion::Message& message) {
    auto it = std::find_if(clients_.begin(), clients_.end(), [client](const Client& c) { return c.id == client; });
    if (it == clients_.end()) return;
    if (const auto bytes = companion::messageText(message)) sendText(*it, QString::fromUtf8(*bytes));
}

void CompanionServer::broadcastBeat(int bar, int beat, const QString& section) {
    broadcast(companion::beatMessage(bar, beat, section));
}

void CompanionServer::broadcastProgress(double progress, double elapsed, bool playing, bool paused) {
    broadcast(companion::progressMessage(progress, elapsed, playing, paused));
}

void CompanionServer::broadcastSongChange(const companion::SongChange& song) {
    // All next-song keys are written, "" and 0 when there is no next song.
    broadcast(companion::songChangeMessage(song, companion::NextSong::AlwaysWritten));
}

void CompanionServer::broadcastSetlist(const companion::Message& entries, int currentIndex, const QString& name) {
    broadcast(companion::setlistMessage(entries, currentIndex, name));
}

// ---- Address ---------------------------------------------------------------

QString CompanionServer::localIP() const {
    // Looked up on each call, so the address follows a change of network. The candidates are
    // logged to show what the choice was made from.
    const auto candidates = net::ipv4Interfaces();
    for (const auto& c : candidates) log(kTag, QStringLiteral("Found interface: %1 = %2").arg(c.name, c.address));
    const QString a = net::preferredAddress(candidates);
    // With no usable interface the result is "localhost", which works on this machine but not from
    // a phone.
    return a.isEmpty() ? QStringLiteral("localhost") : a;
}

QString CompanionServer::url() const {
    return QStringLiteral("http://%1:%2").arg(localIP()).arg(httpPort_);
}

} // namespace vellor
