/*
 * Keeps a leader's session on a remote relay: it creates or restores a session code over HTTP,
 * then holds a WebSocket to the relay that carries the leader's messages out and the bandmate
 * count in. The code and an active flag live in the settings, so a restart can pick the session up
 * again. Both start and restore set the share code and the active flag before opening the socket,
 * since the socket's path is built from the code and reconnecting depends on the flag. A lost
 * socket is dropped and reopened after a fixed delay until the session ends. Replies, socket
 * signals and timers all come back to this object through the event loop.
 */
#include "app/companion/HostedCompanionManager.h"

#include "platform/core/Log.h"
#include "platform/core/SafeFile.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QWebSocket>

namespace vellor {

namespace {

constexpr std::string_view kTag = "HostedCompanion";

QString trimmedBase(const QString& url) {
    QString s = url.trimmed();
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

// The log line of a message from the relay that is not taken, and why.
QString refusedMessage(const QString& why) { return QStringLiteral("⚠️ Refused a relay message: ") + why; }

} // namespace

QString HostedCompanionManager::describe(CompanionError error) {
    switch (error) {
    case CompanionError::InvalidURL: return QStringLiteral("Invalid server URL");
    case CompanionError::SessionCreateFailed: return QStringLiteral("Failed to create session");
    case CompanionError::InvalidResponse: return QStringLiteral("Invalid server response");
    }
    // Reached just for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new error is left out.
    return {};
}

HostedCompanionManager& HostedCompanionManager::shared() {
    // The application object is the parent and deletes the instance, so the first call belongs
    // after the application is created, and the reference must not be used once it is gone.
    static HostedCompanionManager* instance =
        new HostedCompanionManager(std::make_unique<QSettings>(), realScheduler(), QCoreApplication::instance());
    return *instance;
}

HostedCompanionManager::HostedCompanionManager(std::unique_ptr<QSettings> settings, Scheduler& scheduler,
                                               QObject* parent)
    : QObject(parent), settings_(std::move(settings)), scheduler_(scheduler),
      network_(new QNetworkAccessManager(this)) {
    baseURL_ = trimmedBase(settings_->value(QLatin1String(kBaseURLKey)).toString());
    wsBaseURL_ = trimmedBase(settings_->value(QLatin1String(kWebSocketURLKey)).toString());
    const QString code = settings_->value(QLatin1String(kSavedCodeKey)).toString();
    const bool wasActive = settings_->value(QLatin1String(kSavedActiveKey), false).toBool();
    // Both the flag and a code are needed; a code without the flag does not bring a session back.
    if (wasActive && !code.isEmpty()) {
        setShareCode(code);
        log(kTag, QStringLiteral("Found saved session: %1 — will attempt reconnect").arg(code));
        // Queued, so the request starts once the event loop runs and whoever constructs this
        // object can connect to its signals first. The call is dropped if the object is destroyed
        // before then.
        QMetaObject::invokeMethod(this, [this, code] { restoreSession(code); }, Qt::QueuedConnection);
    }
}

HostedCompanionManager::~HostedCompanionManager() {
    cancelTimers();
    // The socket is a child and is deleted by the QObject destructor, after this class's own
    // members are gone. Cutting its connections here keeps its closing signals away from handlers
    // that use those members.
    if (socket_) socket_->disconnect(this);
}

// Encodes the code so that it stays one path segment: "A/B" becomes "A%2FB" instead of adding a
// level to the path.
QString HostedCompanionManager::pathCode(const QString& code) {
    return QString::fromLatin1(QUrl::toPercentEncoding(code));
}

QString HostedCompanionManager::shareURL() const {
    return baseURL_ + QStringLiteral("/companion/") + pathCode(shareCode_);
}

std::optional<QUrl> HostedCompanionManager::relayUrl(const QString& base, const QString& path, bool socket) const {
    if (base.isEmpty()) return std::nullopt;
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const QString secure = socket ? QStringLiteral("wss") : QStringLiteral("https");
    const QString plain = socket ? QStringLiteral("ws") : QStringLiteral("http");
    // Sessions travel encrypted; plain only to a relay on this machine.
    if (scheme == secure || (scheme == plain && isLoopbackHost(url.host()))) return url;
    return std::nullopt;
}

// ---- sessions ----------------------------------------------------------

void HostedCompanionManager::startSession(StartDone done) {
    setConnectionState(ConnectionState::Connecting);
    const auto url = relayUrl(baseURL_, QStringLiteral("/api/session/create"), false);
    if (!url) {
        refreshConnectionState();
        if (done) done(fail(describe(CompanionError::InvalidURL)));
        return;
    }
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kRequestTimeout).count()));
    QNetworkReply* reply = network_->post(request, QByteArray());
    const auto ended = limitReply(reply, ReplyLimits{kMaxReplyBytes, kRequestTimeout, &scheduler_});
    connect(reply, &QNetworkReply::finished, this, [this, reply, ended, done = std::move(done)] {
        reply->deleteLater();
        auto finish = [&](Status s) {
            if (!s.ok()) refreshConnectionState(); // a failed start leaves any session as it was
            if (done) done(s);
        };
        // Checked before the status, because a reply stopped by a limit may already carry a status
        // of 200 with an incomplete body. No status at all means that no HTTP answer arrived.
        if (const QString why = ended->reason(kMaxReplyBytes); !why.isEmpty()) return finish(fail(why));
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return finish(fail(reply->errorString()));
        if (status.toInt() != 200) return finish(fail(describe(CompanionError::SessionCreateFailed)));
        const auto body = json::tryParse(reply->readAll().toStdString());
        if (!body || !body->is_object() || !body->contains("code") || !(*body)["code"].is_string())
            return finish(fail(describe(CompanionError::InvalidResponse)));
        const QString code = QString::fromStdString((*body)["code"].get<std::string>());
        if (code.trimmed().isEmpty()) return finish(fail(describe(CompanionError::InvalidResponse)));

        // The code and the flag must be set before connectWebSocket(), which returns at once
        // without a code; scheduleReconnect() likewise does nothing while inactive.
        setShareCode(code);
        setActive(true);
        settings_->setValue(QLatin1String(kSavedCodeKey), code);
        settings_->setValue(QLatin1String(kSavedActiveKey), true);
        settings_->sync();
        log(kTag, QStringLiteral("Session created: ") + code);
        connectWebSocket();
        // Success means the session exists; the socket is still connecting at this point, and
        // leaderConnected() tells when it is open.
        finish({});
    });
}

// Asks the relay whether a saved code is still valid. A 200 resumes it, any other status replaces
// it with a new session, and a request that got no usable answer just forgets the saved one.
void HostedCompanionManager::restoreSession(const QString& code) {
    setConnectionState(ConnectionState::Connecting);
    const auto url = relayUrl(baseURL_, QStringLiteral("/api/session/") + pathCode(code), false);
    if (!url) {
        clearSavedSession();
        return;
    }
    QNetworkRequest request(*url);
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kRequestTimeout).count()));
    QNetworkReply* reply = network_->get(request);
    const auto ended = limitReply(reply, ReplyLimits{kMaxReplyBytes, kRequestTimeout, &scheduler_});
    connect(reply, &QNetworkReply::finished, this, [this, reply, ended, code] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!ended->reason(kMaxReplyBytes).isEmpty() || !status.isValid()) {
            const QString why = ended->reason(kMaxReplyBytes);
            log(kTag, QStringLiteral("Restore failed: ") + (why.isEmpty() ? reply->errorString() : why));
            clearSavedSession();
            return;
        }
        if (status.toInt() == 200) {
            setShareCode(code);
            setActive(true);
            connectWebSocket();
            log(kTag, QStringLiteral("✅ Restored session: ") + code);
            return;
        }
        log(kTag, QStringLiteral("Session %1 expired — creating new session").arg(code));
        clearSavedSession();
        startSession([](const Status& s) {
            if (!s.ok()) log(kTag, QStringLiteral("❌ Could not create a new session: ") + s.error());
        });
    });
}

void HostedCompanionManager::endSession() {
    // Cleared first, so that nothing triggered by the following signals can schedule a reconnect.
    setActive(false);
    setShareCode(QString());
    setBandmates(0);
    setConnectionState(ConnectionState::Disconnected);
    settings_->remove(QLatin1String(kSavedCodeKey));
    settings_->setValue(QLatin1String(kSavedActiveKey), false);
    settings_->sync();
    if (socket_) {
        QWebSocket* s = socket_;
        socket_ = nullptr;
        // Detached before closing, so this deliberate close is not taken for a lost connection.
        s->disconnect(this);
        s->close(QWebSocketProtocol::CloseCodeNormal);
        // close() performs a closing handshake, so the socket has to outlive this call and is
        // deleted when it reports the end. A socket already unconnected may never send that
        // signal, hence the state check below.
        connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
        if (s->state() == QAbstractSocket::UnconnectedState) s->deleteLater();
    }
    cancelTimers();
    log(kTag, "Session ended");
}

// Forgets the stored session so the next launch does not try it again. The code and active flag
// held in memory are not touched here.
void HostedCompanionManager::clearSavedSession() {
    settings_->remove(QLatin1String(kSavedCodeKey));
    settings_->setValue(QLatin1String(kSavedActiveKey), false);
    settings_->sync();
    setConnectionState(ConnectionState::Disconnected);
}

// ---- leader socket -----------------------------------------------------

void HostedCompanionManager::connectWebSocket() {
    if (shareCode_.isEmpty()) return;
    const auto url = relayUrl(wsBaseURL_, QStringLiteral("/ws/leader/") + pathCode(shareCode_), true);
    // Dropped before the address is checked, so the previous socket and its ping timer are gone
    // even when no new one can be opened.
    dropSocket();
    if (!url) {
        log(kTag, "❌ Invalid relay socket URL");
        setConnectionState(ConnectionState::Disconnected);
        return;
    }
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_->setMaxAllowedIncomingMessageSize(static_cast<quint64>(kMaxMessageBytes));
    socket_->setMaxAllowedIncomingFrameSize(static_cast<quint64>(kMaxMessageBytes));
    QWebSocket* s = socket_;
    connect(s, &QWebSocket::connected, this, [this] {
        setConnectionState(ConnectionState::Connected);
        emit leaderConnected();
    });
    connect(s, &QWebSocket::textMessageReceived, this, &HostedCompanionManager::handleMessage);
    connect(s, &QWebSocket::pong, this, [this] { pongPending_ = false; });
    connect(s, &QWebSocket::disconnected, this, [this, s] {
        // Ignores a socket that has since been replaced, which would otherwise tear down its
        // successor.
        if (s != socket_) return;
        // The socket closes itself on a frame or message over the limit.
        if (s->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            return socketLost(refusedMessage(QStringLiteral("larger than the %1 allowed").arg(byteSizeText(kMaxMessageBytes))));
        // UnknownSocketError is also the value of a socket with no error recorded, so the close
        // code says more than the error text would.
        const QString reason = s->error() == QAbstractSocket::UnknownSocketError
                                   ? QStringLiteral("closed by the relay (%1)").arg(int(s->closeCode()))
                                   : s->errorString();
        socketLost(QStringLiteral("WS receive error: ") + reason);
    });
    setConnectionState(ConnectionState::Connecting);
    QNetworkRequest request(*url);
    s->open(request);
    // An unanswered ping of the previous socket must not count against this one.
    pongPending_ = false;
    if (pingTask_) scheduler_.cancel(pingTask_);
    pingTask_ = scheduler_.every(kPingInterval, [this] { pingTick(); }, this);
    log(kTag, QStringLiteral("Connecting to relay: ") + url->toString());
}

void HostedCompanionManager::pingTick() {
    if (!socket_) return;
    // A socket not open a whole interval after connecting, or one that left
    // the last ping unanswered, is treated as lost.
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        socketLost(QStringLiteral("Ping failed: the relay did not answer"));
        return;
    }
    if (pongPending_) {
        socketLost(QStringLiteral("Ping failed: no answer to the last ping"));
        return;
    }
    // The pong handler clears this. A ping sent on one tick is judged on the next, so a relay that
    // falls silent is noticed within about two intervals.
    pongPending_ = true;
    socket_->ping();
}

// The state is published after the socket is gone, so a slot reacting to it finds none in place.
// The retry is scheduled last and applies just to an active session.
void HostedCompanionManager::socketLost(const QString& reason) {
    log(kTag, reason);
    dropSocket();
    setConnectionState(ConnectionState::Disconnected);
    scheduleReconnect();
}

void HostedCompanionManager::dropSocket() {
    if (pingTask_) {
        scheduler_.cancel(pingTask_);
        pingTask_ = 0;
    }
    if (!socket_) return;
    QWebSocket* s = socket_;
    socket_ = nullptr;
    // Disconnected before abort(), which can emit disconnected() at once. Deletion is deferred
    // because this may be running inside one of the socket's own signals.
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void HostedCompanionManager::scheduleReconnect() {
    if (!active_) return;
    // Keeps at most one retry pending; a further loss restarts the delay.
    if (reconnectTask_) scheduler_.cancel(reconnectTask_);
    reconnectTask_ = scheduler_.after(
        kReconnectDelay,
        [this] {
            // The task has run, so its id is cleared before anything can try to cancel it.
            reconnectTask_ = 0;
            connectWebSocket();
        },
        this);
}

void HostedCompanionManager::cancelTimers() {
    if (pingTask_) scheduler_.cancel(pingTask_);
    if (reconnectTask_) scheduler_.cancel(reconnectTask_);
    pingTask_ = reconnectTask_ = 0;
}

// Takes JSON objects with a string "type" and ignores other input; a bad message leaves the
// connection open.
void HostedCompanionManager::handleMessage(const QString& text) {
    json::Json message;
    try {
        message = json::parse(text.toStdString());
    } catch (const json::TooDeepError&) {
        log(kTag, refusedMessage(QString::fromUtf8(json::kTooDeep.data(), qsizetype(json::kTooDeep.size()))));
        return;
    } catch (const json::DecodeError&) {
        return; // not JSON: ignored, like any text the leader has no use for
    }
    if (!message.is_object()) return;
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return;
    if (*type == "band_count") {
        try {
            const auto count = json::optional<int>(message, "count");
            // Zero is a valid count; a missing or negative one keeps the previous value, as does
            // one that fails to decode.
            if (!count || *count < 0) return;
            setBandmates(*count);
            log(kTag, QStringLiteral("Band count: %1").arg(*count));
        } catch (const json::DecodeError&) {
        }
    } else if (*type == "companion_join") {
        log(kTag, "A bandmate connected");
    }
}

// ---- messages ----------------------------------------------------------

void HostedCompanionManager::send(const companion::Message& message) {
    // Messages are dropped, not queued, while the socket is not open, so nothing sent during an
    // outage arrives later.
    if (!active_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
    const auto bytes = companion::messageText(message);
    if (!bytes) return;
    // Both sides count UTF-8 bytes, so a smaller result means the text was not fully accepted.
    if (socket_->sendTextMessage(QString::fromUtf8(*bytes)) < bytes->size())
        log(kTag, QStringLiteral("Send error: ") + socket_->errorString());
}

void HostedCompanionManager::sendSongChange(const companion::SongChange& song) {
    send(companion::songChangeMessage(song, companion::NextSong::OmittedWhenAbsent));
}

void HostedCompanionManager::sendBeat(int bar, int beat, const QString& section) {
    send(companion::beatMessage(bar, beat, section));
}

void HostedCompanionManager::sendProgress(double progress, double elapsed, bool playing, bool paused) {
    send(companion::progressMessage(progress, elapsed, playing, paused));
}

void HostedCompanionManager::sendSetlist(const companion::Message& entries, int currentIndex, const QString& name) {
    send(companion::setlistMessage(entries, currentIndex, name));
}

// ---- observable fields -------------------------------------------------

void HostedCompanionManager::setActive(bool active) {
    // Like the setters below, stores the value before emitting and stays silent when nothing
    // changes, so a slot reads the new value.
    if (active_ == active) return;
    active_ = active;
    emit isActiveChanged(active);
}

void HostedCompanionManager::setShareCode(const QString& code) {
    if (shareCode_ == code) return;
    shareCode_ = code;
    emit shareCodeChanged(code);
}

void HostedCompanionManager::setBandmates(int count) {
    if (bandmates_ == count) return;
    bandmates_ = count;
    emit connectedBandmatesChanged(count);
}

// Derives the state from the socket itself, undoing the Connecting that startSession() shows:
// after a failed start beside an open socket it returns to Connected.
void HostedCompanionManager::refreshConnectionState() {
    if (!socket_) setConnectionState(ConnectionState::Disconnected);
    else if (socket_->state() == QAbstractSocket::ConnectedState) setConnectionState(ConnectionState::Connected);
    else setConnectionState(ConnectionState::Connecting);
}

void HostedCompanionManager::setConnectionState(ConnectionState state) {
    if (state_ == state) return;
    state_ = state;
    emit connectionStateChanged(state);
}

} // namespace vellor
