#pragma once
// The local companion server: serves the companion page (and the few files it
// needs) to bandmates' phones over HTTP, and pushes the companion messages to
// them over a WebSocket on the next port. Everything runs on the main thread's
// event loop; signals are emitted there.
//
// HTTP port (8080 in the app): one request per connection, answered "200 OK"
// and closed. Routes: "GET /pdfjs-worker" (PDF.js worker), "GET /pdfjs"
// (PDF.js), "GET /sw.js" (service worker), "GET /manifest.json" (web app
// manifest), anything else the page. PDF.js missing from Options::pdfJsDir is
// fetched from the CDN (capped, by Options::downloadTimeout) and kept; phones
// that ask while it is on its way wait for that one fetch.
// WebSocket port (HTTP port + 1): phones connect and receive every broadcast;
// what they send is only logged, from a queue of each phone's own handled a
// few milliseconds per turn of the event loop (PeerInbox): a phone whose
// queue is full (Options::inboxMessages, Options::inboxBytes) is not read
// until half of it is handled, and its lines go through a RepeatLog of its
// own (a line that repeats is written once and then counted).
//
// Limits: a request (or handshake) must arrive whole within
// Options::requestTimeout and within Options::maxRequestBytes; incoming
// WebSocket messages are capped at Options::maxMessageBytes; at most
// Options::maxClients phones (Options::maxClientsPerAddress of them from one
// address, loopback included, so that one host cannot keep the bandmates
// out) and Options::maxHttpConnections HTTP requests are served at once
// (one more gets "503 Service Unavailable"); connections whose
// request or handshake has not arrived yet do not count against these caps
// (at most kMostWaiting wait, the oldest is closed for a newer one); a phone that lets
// more than Options::maxUnsentBytes pile up unsent is closed; an accept that
// fails (no descriptors left) is logged and tried again later. A browser
// handshake whose Origin is another site is refused; handshakes without an
// Origin (non-browser clients) are accepted.
#include "app/companion/CompanionMessages.h"
#include "platform/core/AddressCounts.h"
#include "platform/core/PeerInbox.h"
#include "platform/core/PendingConnections.h"
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <vector>

class QNetworkAccessManager;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace vellor {

class CompanionServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(int connectedCount READ connectedCount NOTIFY connectedCountChanged)
    Q_PROPERTY(QString url READ url NOTIFY runningChanged)

public:
    // Identifies one connected phone for sendTo(); never reused by a server.
    using ClientId = quint64;

    struct Options {
        // Folder (or resource prefix) holding "pdf.min.js" and "pdf.worker.min.js".
        QString pdfJsDir = QStringLiteral(":/companion");
        // Where PDF.js is downloaded from when a file is missing there.
        QString pdfJsDownloadBase = QStringLiteral("https://cdnjs.cloudflare.com");
        Scheduler* scheduler = nullptr; // realScheduler() when null
        std::chrono::milliseconds requestTimeout{5000};
        std::chrono::milliseconds answerTimeout{60000}; // a phone that stops reading an answer
        std::chrono::milliseconds downloadTimeout{30000};
        qint64 maxRequestBytes = 64 * 1024;
        qint64 maxMessageBytes = 64 * 1024;
        // Phones served at once on the WebSocket; one more is answered 503.
        int maxClients = 64;
        // Phones served at once from one address (0: no cap); one more is answered 503.
        int maxClientsPerAddress = 4;
        // HTTP connections open at once; one more is answered 503.
        int maxHttpConnections = 64;
        // A phone whose unsent data passes this is closed (it stopped reading).
        qint64 maxUnsentBytes = 1024 * 1024;
        // After a failed accept (descriptors run out) the listener waits this long.
        std::chrono::milliseconds acceptRetry{1000};
        // A phone's messages waiting to be handled; past either, its socket
        // is not read until half of them are.
        int inboxMessages = 64;
        qint64 inboxBytes = 16 * 1024;
    };

    static constexpr quint16 kDefaultPort = 8080;
    // Connections waiting for their request (per port); past this the oldest
    // waiting one is closed.
    static constexpr int kMostWaiting = 256;
    // The page's line that receives the WebSocket port.
    static constexpr const char* kPortLine = "const port = window.location.port || '8080';";

    // VELLOR_COMPANION_PORT when set to a usable port, else 8080.
    static quint16 configuredPort();
    // The companion page from the application resources, or a short fallback
    // page when it is missing.
    static QString bundledPage();

    explicit CompanionServer(quint16 httpPort = configuredPort(), QObject* parent = nullptr);
    CompanionServer(quint16 httpPort, Options options, QObject* parent = nullptr);
    ~CompanionServer() override;

    // Stores the page (with the WebSocket port written into its port line) and
    // opens both listeners on all interfaces. Fails, with both closed, when
    // either port cannot be used (the reason is logged and returned).
    Status start(const QString& htmlContent);
    // Closes both listeners and every phone connection. Emits no
    // clientDisconnected (connectedCountChanged(0) when phones were connected).
    void stop();

    bool isRunning() const; // both listeners are listening
    // The phones' messages waiting to be handled (and the most one phone had
    // waiting at once).
    const PeerInbox<ClientId>& inbox() const { return inbox_; }
    int connectedCount() const { return static_cast<int>(clients_.size()); }
    // "http://<local address>:<http port>"; logs the candidate interfaces.
    QString url() const;
    quint16 httpPort() const { return httpPort_; }
    quint16 wsPort() const { return static_cast<quint16>(httpPort_ + 1); }

    // Sends to every connected phone / to one phone. A message that cannot be
    // written as JSON is dropped; nothing is reported to the caller.
    void broadcast(const companion::Message& message);
    void sendTo(ClientId client, const companion::Message& message);

    void broadcastBeat(int bar, int beat, const QString& section);
    void broadcastProgress(double progress, double elapsed, bool playing, bool paused);
    void broadcastSongChange(const companion::SongChange& song);
    void broadcastSetlist(const companion::Message& entries, int currentIndex, const QString& name);

signals:
    void clientConnected(vellor::CompanionServer::ClientId client);
    void clientDisconnected();
    void connectedCountChanged(int count);
    void runningChanged(bool running);

private:
    struct Client {
        ClientId id;
        QWebSocket* socket;
        QString address; // AddressCounts key
    };
    enum class Route { Page, PdfJs, PdfJsWorker, ServiceWorker, Manifest };
    struct HttpState;

    Scheduler& scheduler() const;
    void acceptHttp();
    void readHttp(QTcpSocket* socket, HttpState& state);
    void answer(QTcpSocket* socket, const QByteArray& response);
    void servePdfJs(QTcpSocket* socket, bool worker);
    void acceptWebSocket();
    void readHandshake(QTcpSocket* socket);
    void takeUpgraded();
    void removeClient(ClientId id);
    void sendText(const Client& client, const QString& text);
    void refuse(QTcpSocket* socket, const QString& why);
    // Why one more phone from `address` cannot be served now; empty when it can.
    QString phoneRefusal(const QString& address) const;
    // Logs the line, sends the answer and closes (aborted when the peer does
    // not let go within requestTimeout).
    void answerAndClose(QTcpSocket* socket, const QByteArray& response, const QString& logLine);
    // Moves an HTTP connection whose request arrived from the waiting ones to
    // the answered ones; false when all places are taken (answered 503).
    bool takeHttpPlace(QTcpSocket* socket);
    void retryAccepting(QTcpServer* server, const char* what);
    void closeListeners();
    QString localIP() const;

    static Route routeFor(const QByteArray& request);
    bool isAllowedOrigin(const QString& origin) const;

    const quint16 httpPort_;
    Options options_;
    QByteArray page_;
    QByteArray serviceWorker_;
    QByteArray pdfJsCache_;
    QByteArray pdfJsWorkerCache_;
    // A PDF.js file on its way from the CDN and the phones waiting for it:
    // one fetch per file at a time, its answer for every one of them.
    struct PdfJsFetch {
        bool running = false;
        std::vector<QPointer<QTcpSocket>> phones;
    };
    PdfJsFetch pdfJsFetch_;
    PdfJsFetch pdfJsWorkerFetch_;
    QTcpServer* http_ = nullptr;
    GatedTcpServer* wsTcp_ = nullptr;
    QWebSocketServer* wsServer_ = nullptr;
    QNetworkAccessManager* network_ = nullptr;
    std::vector<Client> clients_;
    AddressCounts perAddress_;
    ClientId nextClientId_ = 1;
    int httpOpen_ = 0; // HTTP connections answered and not yet closed
    // Connections whose request or handshake has not arrived yet.
    PendingConnections pendingHttp_{kMostWaiting, options_.requestTimeout};
    PendingConnections pendingWs_{kMostWaiting, options_.requestTimeout};
    PeerInbox<ClientId> inbox_;
    HandedOver handedOver_; // phones in their upgrade
};

} // namespace vellor
