#include "engine/Network/ControlServer.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Uuid.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <exception>
#include <utility>

namespace vellor {

namespace {
constexpr std::string_view kTag = "ControlServer";
// How long a closed connection may take to finish its closing handshake
// before it is cut.
constexpr std::chrono::milliseconds kCloseGrace{2000};

std::string orDash(const std::optional<std::string>& s) { return s ? oneLine(*s) : std::string("-"); }

// A record as compact JSON text; none when it cannot be encoded.
template <class Record>
std::optional<QString> encodeCompact(const Record& record) {
    try {
        return QString::fromStdString(json::compact(record.toJson()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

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
    if (!ok || port > 65535) {
        log(kTag, QStringLiteral("⚠️ VELLOR_CONTROL_PORT is not a port number: ") + oneLine(text) +
                      QStringLiteral("; using ") + QString::number(fallback));
        return fallback;
    }
    return static_cast<quint16>(port);
}

bool ControlServer::isOriginAllowed(const QString& origin) {
    if (origin.isEmpty()) return true;
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    if (!address.setAddress(host)) return false;
    address.setScopeId(QString());
    if (address.isLoopback()) return true;
    const auto own = QNetworkInterface::allAddresses();
    for (QHostAddress mine : own) {
        mine.setScopeId(QString());
        if (mine.isEqual(address, QHostAddress::TolerantConversion)) return true;
    }
    return false;
}

ControlServer::ControlServer(quint16 port, QObject* parent)
    : QObject(parent),
      server_(new QWebSocketServer(QStringLiteral("Vellor"), QWebSocketServer::NonSecureMode, this)),
      port_(port) {
    server_->setHandshakeTimeout(handshakeTimeout);
    connect(server_, &QWebSocketServer::newConnection, this, &ControlServer::handleNewConnections);
    // The authenticator lives only while the signal is emitted: direct call.
    connect(server_, &QWebSocketServer::originAuthenticationRequired, this, &ControlServer::handleOrigin,
            Qt::DirectConnection);
    connect(server_, &QWebSocketServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        log(kTag, QStringLiteral("⚠️ Accept error: ") + server_->errorString());
    });
}

ControlServer::~ControlServer() {
    // Sockets and the listener go with their parent after this body; their
    // last signals must not reach a half-destroyed server.
    server_->disconnect(this);
    const auto sockets = server_->findChildren<QWebSocket*>();
    for (QWebSocket* s : sockets) s->disconnect(this);
    for (QWebSocket* s : std::as_const(connections_)) s->disconnect(this);
}

void ControlServer::start() {
    if (running_) return;
    if (!server_->listen(QHostAddress::Any, port_)) {
        running_ = false;
        log(kTag, QStringLiteral("Failed: ") + server_->errorString());
        return;
    }
    running_ = true;
    port_ = server_->serverPort();
    log(kTag, "Listening on port " + std::to_string(port_));
}

void ControlServer::stop() {
    server_->close();
    const auto open = std::exchange(connections_, {});
    for (QWebSocket* s : open) closeConnection(s, QWebSocketProtocol::CloseCodeGoingAway, QString());
    running_ = false;
    log(kTag, "Stopped");
}

void ControlServer::handleOrigin(QWebSocketCorsAuthenticator* auth) {
    const bool allowed = isOriginAllowed(auth->origin());
    auth->setAllowed(allowed);
    if (!allowed) log(kTag, QStringLiteral("⚠️ Refused a browser connection from origin ") + oneLine(auth->origin()));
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
        socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(maxMessageBytes));
        socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(maxMessageBytes));

        const QString id = newUuid();
        connections_.insert(id, socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, id](const QString& text) { processMessage(id, text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, id](const QByteArray& bytes) { processMessage(id, bytes); });
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [socket](QAbstractSocket::SocketError) {
                    log(kTag, QStringLiteral("Receive error: ") + socket->errorString());
                });
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket] { dropConnection(id, socket); });

        log(kTag, QStringLiteral("Controller connected: ") + id);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onControllerConnected) onControllerConnected();
            },
            Qt::QueuedConnection);
    }
}

void ControlServer::dropConnection(const QString& id, QWebSocket* socket) {
    const bool inTable = connections_.value(id) == socket;
    // The socket closes itself on a frame or message over the limit.
    if (inTable && socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        log(kTag, QStringLiteral("⚠️ Message too large from ") + id + QStringLiteral(", connection closed"));
    log(kTag, QStringLiteral("Controller disconnected: ") + id);
    if (inTable) connections_.remove(id);
    socket->disconnect(this);
    socket->deleteLater();
}

void ControlServer::processMessage(const QString& id, const QByteArray& bytes) {
    QWebSocket* socket = connections_.value(id);
    if (!socket) return; // closed or stopped: nothing more is read from it

    if (bytes.size() > maxMessageBytes) {
        log(kTag, QStringLiteral("⚠️ Message too large from ") + id + QStringLiteral(", closing the connection"));
        connections_.remove(id);
        closeConnection(socket, QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("message too large"));
        return;
    }

    ControlCommand command;
    try {
        command = ControlCommand::decode(bytes);
    } catch (const std::exception& e) {
        log(kTag, "Failed to decode command: " + oneLine(e.what()));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(bytes);
        if (!utf8.hasError()) log(kTag, QStringLiteral("Raw message: ") + oneLine(text));
        return;
    }

    std::string line = "📩 Command: ";
    line += toString(command.type);
    line += " action=" + orDash(command.action);
    line += " inst=" + orDash(command.instrument);
    line += " val=" + (command.value ? fmt::decimal(*command.value) : std::string("-"));
    log(kTag, line);

    QMetaObject::invokeMethod(
        this,
        [this, command = std::move(command)] {
            if (onCommand) onCommand(command);
        },
        Qt::QueuedConnection);
}

void ControlServer::broadcast(const EngineStatus& status) {
    if (auto text = encodeCompact(status)) sendToAll(*text);
}

void ControlServer::broadcastMessage(const ServerMessage& message) {
    if (auto text = encodeCompact(message)) sendToAll(*text);
}

void ControlServer::sendToAll(const QString& text) {
    for (QWebSocket* s : std::as_const(connections_)) s->sendTextMessage(text);
}

} // namespace vellor
