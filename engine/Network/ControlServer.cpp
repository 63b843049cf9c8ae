/*
 * Runs the WebSocket server that remote controllers connect to, hands their decoded commands to
 * onCommand and sends status and messages to every connected one. A TCP connection waits until its
 * request head has arrived, is then upgraded by server_, and gets an id under which the
 * connection, its address and its inbox are recorded. Incoming messages pass from processMessage
 * through inbox_ to handleMessage. The tables keyed by id must stay in step: they are filled
 * together in handleNewConnections and emptied by forget or stop. Where the server itself closes a
 * listed connection, it takes it out of the tables first, so late signals find no entry.
 */
#include "engine/Network/ControlServer.h"

#include "platform/core/Format.h"
#include "platform/core/HttpHead.h"
#include "platform/core/Log.h"
#include "platform/core/MaskedFrames.h"
#include "platform/core/Uuid.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <exception>
#include <optional>
#include <utility>

namespace vellor {

namespace {
constexpr std::string_view kTag = "ControlServer";

// A level, an amount or an offset set from a slider, as opposed to a press.
bool movesAValue(const ControlCommand& c) {
    using Type = ControlCommand::CommandType;
    // A boolValue marks a press even when a value comes with it: a mixer command with value 0.5
    // counts as a movement, the same command with boolValue set does not.
    if (!c.value || c.boolValue) return false;
    return c.type == Type::mixer || c.type == Type::humanizer || c.type == Type::click;
}
// How long a closed connection may take to finish its closing handshake
// before it is cut.
constexpr std::chrono::milliseconds kCloseGrace{2000};

std::string orDash(const std::optional<std::string>& s) { return s ? oneLine(*s) : std::string("-"); }

// A record as compact JSON text; none when it cannot be encoded.
template <class Record>
std::optional<QString> encodeCompact(const Record& record) {
    // An encoding failure, such as a number JSON cannot hold, ends here as an empty result, so a
    // broadcast sends nothing instead of throwing into its caller.
    try {
        return QString::fromStdString(json::compact(record.toJson()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Starts the closing handshake and cuts the connection if the other end has not finished it within
// kCloseGrace. The socket is the timer's context object, so the timer does nothing if the socket
// has been deleted by then.
void closeConnection(QWebSocket* socket, QWebSocketProtocol::CloseCode code, const QString& reason) {
    socket->close(code, reason);
    QTimer::singleShot(kCloseGrace, socket, [socket] { socket->abort(); });
}
} // namespace

quint16 ControlServer::portFromEnvironment(quint16 fallback) {
    const QString text = qEnvironmentVariable("VELLOR_CONTROL_PORT").trimmed();
    if (text.isEmpty()) return fallback;
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // "abc" and "-1" fail the conversion, while "70000" converts and is caught by the upper limit.
    // 0 is accepted and lets the system choose a free port when listening starts.
    if (!ok || port > 65535) {
        log(kTag, QStringLiteral("⚠️ VELLOR_CONTROL_PORT is not a port number: ") + oneLine(text) +
                      QStringLiteral("; using ") + QString::number(fallback));
        return fallback;
    }
    return static_cast<quint16>(port);
}

// Clients other than browsers usually send no origin, so an empty one passes. Otherwise the page
// must come over http or https from this machine: localhost, a loopback address or an address of
// one of its interfaces. The port is not looked at. The origin "null" has no scheme and is
// refused.
bool ControlServer::isOriginAllowed(const QString& origin) {
    if (origin.isEmpty()) return true;
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    // Only a literal address parses here; other host names are refused without a lookup.
    if (!address.setAddress(host)) return false;
    // A link-local IPv6 address can carry the name of its interface as a scope. It is removed on
    // both sides, since otherwise the same address could compare as different.
    address.setScopeId(QString());
    if (address.isLoopback()) return true;
    const auto own = QNetworkInterface::allAddresses();
    for (QHostAddress mine : own) {
        mine.setScopeId(QString());
        // The tolerant comparison also matches an IPv4 address with its IPv6-mapped form.
        if (mine.isEqual(address, QHostAddress::TolerantConversion)) return true;
    }
    return false;
}

// Only tcp_ listens; server_ never does, and gets each socket from readHandshake once the head has
// been seen.
ControlServer::ControlServer(quint16 port, QObject* parent, Scheduler* logClock)
    : QObject(parent),
      tcp_(new GatedTcpServer(this)),
      server_(new QWebSocketServer(QStringLiteral("Vellor"), QWebSocketServer::NonSecureMode, this)),
      port_(port), logClock_(logClock ? *logClock : realScheduler()),
      inbox_(this, {inboxMessages, inboxBytes},
             [this](const QString& id, const QByteArray& bytes) { handleMessage(id, bytes); }) {
    server_->setHandshakeTimeout(handshakeTimeout);
    connect(server_, &QWebSocketServer::newConnection, this, &ControlServer::handleNewConnections);
    // The authenticator lives only while the signal is emitted: direct call.
    connect(server_, &QWebSocketServer::originAuthenticationRequired, this, &ControlServer::handleOrigin,
            Qt::DirectConnection);
    connect(tcp_, &QTcpServer::newConnection, this, &ControlServer::acceptTcp);
    connect(tcp_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        log(kTag, QStringLiteral("⚠️ Accept error: ") + tcp_->errorString() + QStringLiteral("; trying again in ") +
                      QString::number(acceptRetry.count()) + QStringLiteral(" ms"));
        // A lasting error, such as having no file descriptors left, could otherwise be reported
        // again and again without a break.
        tcp_->pauseAccepting();
        QTimer::singleShot(acceptRetry, tcp_, [this] { tcp_->resumeAccepting(); });
    });
}

ControlServer::~ControlServer() {
    // Sockets and the listener go with their parent after this body; their
    // last signals must not reach a half-destroyed server.
    tcp_->disconnect(this);
    // These are the connections not handed to server_: acceptTcp made them direct children of this
    // object.
    for (QTcpSocket* s : findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)) s->disconnect(this);
    server_->disconnect(this);
    const auto sockets = server_->findChildren<QWebSocket*>();
    for (QWebSocket* s : sockets) s->disconnect(this);
    for (QWebSocket* s : std::as_const(connections_)) s->disconnect(this);
}

void ControlServer::start() {
    if (running_) return;
    if (!tcp_->listen(QHostAddress::Any, port_)) {
        running_ = false;
        log(kTag, QStringLiteral("Failed: ") + tcp_->errorString());
        return;
    }
    running_ = true;
    // With port 0 the system has picked the port. Keeping the real number makes a later start ask
    // for the same one.
    port_ = tcp_->serverPort();
    log(kTag, "Listening on port " + std::to_string(port_));
}

// The listener closes first so that nobody new arrives. The table is emptied before the sockets
// close, so messages that still come in during the closing handshake are ignored, and
// dropConnection, which still deletes each socket, finds nothing left to forget.
void ControlServer::stop() {
    tcp_->close();
    for (QTcpSocket* s : findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly)) s->abort();
    const auto open = std::exchange(connections_, {});
    inbox_.clear();
    addressOf_.clear();
    perAddress_.clear();
    for (QWebSocket* s : open) closeConnection(s, QWebSocketProtocol::CloseCodeGoingAway, QString());
    running_ = false;
    log(kTag, "Stopped");
}

void ControlServer::handleOrigin(QWebSocketCorsAuthenticator* auth) {
    const bool allowed = isOriginAllowed(auth->origin());
    auth->setAllowed(allowed);
    if (!allowed) log(kTag, QStringLiteral("⚠️ Refused a browser connection from origin ") + oneLine(auth->origin()));
}

// Each connection is held here until its request head has arrived, so that
// one past the limit can be answered in plain HTTP before any upgrade.
void ControlServer::acceptTcp() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        socket->setParent(this);
        // While it waits, a connection deletes itself when it ends. readHandshake undoes this
        // before the WebSocket server takes the socket over.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!running_) {
            socket->abort();
            continue;
        }
        // Until its handshake has arrived a connection only waits (closed
        // after handshakeTimeout, or for a newer one when too many wait): it
        // never takes one of the maxControllers places.
        pending_.add(socket, realScheduler());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHandshake(socket); });
    }
}

void ControlServer::readHandshake(QTcpSocket* socket) {
    // Peek only: the WebSocket server reads the same bytes when it upgrades.
    const QByteArray data = socket->peek(maxMessageBytes + 1);
    const qsizetype end = http::headEnd(data);
    if (end < 0 || end > maxMessageBytes) {
        if (data.size() > maxMessageBytes) socket->abort();
        return;
    }
    // Stops readyRead from calling this method again. The link from disconnected to deleteLater
    // has the socket itself as receiver and survives, so a connection refused below is still
    // deleted.
    socket->disconnect(this);
    pending_.settle(socket, realScheduler());
    if (const QString why = refusal(AddressCounts::keyOf(socket->peerAddress())); !why.isEmpty()) {
        log(kTag, QStringLiteral("⚠️ Refused a controller: ") + why);
        socket->write(http::emptyResponse("503 Service Unavailable"));
        // Closes only after the answer just written has been sent, which abort would not wait for.
        socket->disconnectFromHost();
        return;
    }
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Without a parent here, the socket is no longer found by the searches for waiting connections
    // in stop and the destructor.
    socket->setParent(nullptr);
    requireMaskedFrames(socket, kTag);
    // Remembered so that handleNewConnections can fetch it again by the peer's address and port
    // once the upgrade is done.
    handedOver_.add(socket);
    server_->handleConnection(socket); // takes the socket, with its own handshake time-out
}

void ControlServer::handleNewConnections() {
    while (server_->hasPendingConnections()) {
        QWebSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        if (!running_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const QString address = AddressCounts::keyOf(socket->peerAddress());
        // A place is counted only further down, after the upgrade. With one place left, two
        // handshakes under way can both pass the check in readHandshake, and the second is turned
        // away here.
        if (const QString why = refusal(address); !why.isEmpty()) { // handshakes that finished together
            log(kTag, QStringLiteral("⚠️ Refused a controller: ") + why);
            closeConnection(socket, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many controllers"));
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(maxMessageBytes));
        socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(maxMessageBytes));

        const QString id = newUuid();
        connections_.insert(id, socket);
        addressOf_.insert(id, address);
        perAddress_.add(address);
        inbox_.add(id, handedOver_.take(socket->peerAddress(), socket->peerPort()),
                   std::make_shared<RepeatLog>(std::string(kTag), QStringLiteral("controller ") + id, logClock_));
        // Text is turned back into UTF-8 bytes, so text and binary messages share one path and one
        // size limit.
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, id](const QString& text) { processMessage(id, text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, id](const QByteArray& bytes) { processMessage(id, bytes); });
        // A controller that goes away without a close frame is the remote
        // end closing, which the disconnect line tells; any other error is
        // told once.
        connect(
            socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [socket](QAbstractSocket::SocketError error) {
                if (error != QAbstractSocket::RemoteHostClosedError)
                    log(kTag, QStringLiteral("Receive error: ") + socket->errorString());
            },
            Qt::SingleShotConnection);
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket] { dropConnection(id, socket); });

        log(kTag, QStringLiteral("Controller connected: ") + id);
        // Queued, so the callback runs after this loop has returned and cannot change the tables
        // in the middle of it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onControllerConnected) onControllerConnected();
            },
            Qt::QueuedConnection);
    }
}

void ControlServer::dropConnection(const QString& id, QWebSocket* socket) {
    // False when forget or stop has already removed the entry; then only the log line and the
    // deletion remain to be done.
    const bool inTable = connections_.value(id) == socket;
    // The socket closes itself on a frame or message over the limit.
    if (inTable && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        log(kTag, QStringLiteral("⚠️ Message too large from ") + id + QStringLiteral(", connection closed"));
    log(kTag, QStringLiteral("Controller disconnected: ") + id);
    if (inTable) forget(id);
    socket->disconnect(this);
    // Deferred because this runs inside one of the socket's own signals.
    socket->deleteLater();
}

void ControlServer::processMessage(const QString& id, const QByteArray& bytes) {
    QWebSocket* socket = connections_.value(id);
    if (!socket) return; // closed or stopped: nothing more is read from it

    if (bytes.size() > maxMessageBytes) {
        log(kTag, QStringLiteral("⚠️ Message too large from ") + id + QStringLiteral(", closing the connection"));
        // Forgotten before closing, so that further messages from this socket are dropped at the
        // top of this method.
        forget(id);
        closeConnection(socket, QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("message too large"));
        return;
    }
    inbox_.push(id, bytes);
}

void ControlServer::handleMessage(const QString& id, const QByteArray& bytes) {
    if (!connections_.contains(id)) return; // closed or stopped since: dropped

    std::optional<ControlCommand> decoded;
    // The same bytes as the last message that was no command fail the same
    // way: a flood of them is not decoded again.
    if (undecodable_.why.empty() || bytes != undecodable_.bytes) {
        try {
            decoded = ControlCommand::decode(bytes);
        } catch (const std::exception& e) {
            undecodable_ = {bytes, oneLine(e.what())};
        }
    }
    // Reached with a stored reason in both cases, a fresh failure or a repeat. If the same bad
    // bytes come three times, they are decoded once and logged three times.
    if (!decoded) {
        log(kTag, "Failed to decode command: " + undecodable_.why);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(bytes);
        // The raw text is logged only if the bytes were valid UTF-8; the error state can be read
        // only after the conversion above.
        if (!utf8.hasError()) log(kTag, QStringLiteral("Raw message: ") + oneLine(text));
        return;
    }
    const ControlCommand& command = *decoded;

    std::string head = "📩 Command: ";
    head += toString(command.type);
    head += " action=" + orDash(command.action);
    const QString what = QString::fromUtf8(head.data(), qsizetype(head.size())) + QStringLiteral(" inst=") +
                         (command.instrument ? oneLine(*command.instrument) : QStringLiteral("-"));
    const QString line =
        what + QStringLiteral(" val=") + (command.value ? fmt::qdecimal(*command.value) : QStringLiteral("-"));
    // The text without the value is passed along with the full line: a slider going from 0.41 to
    // 0.42 gives two lines but the same text, which lets them be recognised as one movement.
    // Presses are logged at once.
    if (movesAValue(command))
        commandLog_.post(what, line);
    else
        commandLog_.now(line);

    if (onCommand) onCommand(command);
}

void ControlServer::broadcast(const EngineStatus& status) {
    if (auto text = encodeCompact(status)) sendToAll(*text);
}

void ControlServer::broadcastMessage(const ServerMessage& message) {
    if (auto text = encodeCompact(message)) sendToAll(*text);
}

void ControlServer::sendToAll(const QString& text) {
    const auto open = connections_; // a slow reader leaves the table on the way
    for (auto it = open.cbegin(); it != open.cend(); ++it) sendText(it.key(), it.value(), text);
}

void ControlServer::sendText(const QString& id, QWebSocket* socket, const QString& text) {
    socket->sendTextMessage(text);
    // Measured after sending, so the message just queued counts towards the limit.
    if (socket->bytesToWrite() <= maxUnsentBytes) return;
    log(kTag, QStringLiteral("⚠️ Controller ") + id + QStringLiteral(" is not reading (") +
                  QString::number(socket->bytesToWrite()) + QStringLiteral(" bytes unsent), connection closed"));
    // Taken out before closing, so the next broadcast no longer adds to its unsent bytes.
    forget(id);
    closeConnection(socket, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not reading"));
}

// Gives the reason to turn a newcomer away, or an empty string when there is room. The total is
// checked before the count for the address. The newcomer is not counted yet, so reaching
// maxControllers already refuses.
QString ControlServer::refusal(const QString& address) const {
    if (connections_.size() >= maxControllers)
        return QString::number(connections_.size()) + QStringLiteral(" are connected");
    if (!perAddress_.hasRoom(address, maxPerAddress_))
        return QString::number(perAddress_.count(address)) + QStringLiteral(" are connected from ") + address;
    return {};
}

void ControlServer::forget(const QString& id) {
    connections_.remove(id);
    inbox_.remove(id);
    // The entry in addressOf_ makes sure the address is counted down once per connection: a second
    // call for the same id finds nothing and leaves the count alone. The count goes down before
    // the erase because the address is read from that entry.
    if (const auto it = addressOf_.find(id); it != addressOf_.end()) {
        perAddress_.remove(*it);
        addressOf_.erase(it);
    }
}

} // namespace vellor
