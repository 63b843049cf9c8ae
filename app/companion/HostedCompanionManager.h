#pragma once
// Client of the hosted companion relay: bandmates anywhere follow the leader
// through a session on the relay. The relay gives a share code; bandmates
// open "<base>/companion/<code>"; the leader keeps one WebSocket to the relay
// (the leader socket) and sends it the same companion messages as the local
// server. An active session is remembered in the settings and resumed at the
// next start. Main thread only.
//
// The relay's addresses are settings ("hostedCompanionBaseURL", HTTPS, and
// "hostedCompanionWebSocketURL", WSS), empty by default: no relay host is
// built in. Plain HTTP/WS is accepted only for a relay on this machine.
#include "app/companion/CompanionMessages.h"
#include "platform/core/ReplyLimits.h"
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QSettings;
class QWebSocket;

namespace vellor {

class HostedCompanionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(QString shareCode READ shareCode NOTIFY shareCodeChanged)
    Q_PROPERTY(QString shareURL READ shareURL NOTIFY shareCodeChanged)
    Q_PROPERTY(int connectedBandmates READ connectedBandmates NOTIFY connectedBandmatesChanged)
    Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)

public:
    enum class ConnectionState { Disconnected, Connecting, Connected };
    Q_ENUM(ConnectionState)

    enum class CompanionError { InvalidURL, SessionCreateFailed, InvalidResponse };
    static QString describe(CompanionError error);

    static constexpr const char* kSavedCodeKey = "hostedCompanionCode";
    static constexpr const char* kSavedActiveKey = "hostedCompanionActive";
    static constexpr const char* kBaseURLKey = "hostedCompanionBaseURL";
    static constexpr const char* kWebSocketURLKey = "hostedCompanionWebSocketURL";

    static constexpr std::chrono::seconds kRequestTimeout{60};
    static constexpr std::chrono::seconds kPingInterval{30};
    static constexpr std::chrono::seconds kReconnectDelay{5};
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    // A relay's answer to a session request is a few bytes of JSON.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    // The application's instance (application settings, real timers), created
    // on first use; needs the application object.
    static HostedCompanionManager& shared();

    // Reads the relay addresses and any saved session from `settings`; a saved
    // active session is restored asynchronously.
    explicit HostedCompanionManager(std::unique_ptr<QSettings> settings, Scheduler& scheduler = realScheduler(),
                                    QObject* parent = nullptr);
    ~HostedCompanionManager() override;

    bool isActive() const { return active_; }
    QString shareCode() const { return shareCode_; }
    int connectedBandmates() const { return bandmates_; }
    ConnectionState connectionState() const { return state_; }
    // The bandmates' link: base + "/companion/" + the share code.
    QString shareURL() const;

    // Creates a session on the relay and connects the leader socket. `done`
    // gets the outcome: an error text ("Invalid server URL", "Failed to create
    // session", "Invalid server response", or the network's reason).
    using StartDone = std::function<void(const Status&)>;
    void startSession(StartDone done = {});
    // Ends the session here, forgets it and closes the leader socket.
    void endSession();

    // Fire-and-forget: sent only while a session is active and the leader
    // socket is open; otherwise (or when not writable as JSON) dropped.
    void send(const companion::Message& message);
    void sendSongChange(const companion::SongChange& song);
    void sendBeat(int bar, int beat, const QString& section);
    void sendProgress(double progress, double elapsed, bool playing, bool paused);
    void sendSetlist(const companion::Message& entries, int currentIndex, const QString& name);

signals:
    void isActiveChanged(bool active);
    void shareCodeChanged(const QString& code);
    void connectedBandmatesChanged(int count);
    void connectionStateChanged(vellor::HostedCompanionManager::ConnectionState state);
    // The leader socket is open (a new, restored or reconnected session):
    // what the bandmates should see now can be sent.
    void leaderConnected();

private:
    void restoreSession(const QString& code);
    void clearSavedSession();
    void connectWebSocket();
    void handleMessage(const QString& text);
    void pingTick();
    void scheduleReconnect();
    void socketLost(const QString& reason);
    void dropSocket();
    void cancelTimers();
    void setActive(bool active);
    void setShareCode(const QString& code);
    void setBandmates(int count);
    void setConnectionState(ConnectionState state);
    void refreshConnectionState();
    std::optional<QUrl> relayUrl(const QString& base, const QString& path, bool socket) const;
    static QString pathCode(const QString& code);

    std::unique_ptr<QSettings> settings_;
    Scheduler& scheduler_;
    QNetworkAccessManager* network_;
    QString baseURL_;
    QString wsBaseURL_;
    bool active_ = false;
    QString shareCode_;
    int bandmates_ = 0;
    ConnectionState state_ = ConnectionState::Disconnected;
    QWebSocket* socket_ = nullptr;
    bool pongPending_ = false;
    Scheduler::TaskId pingTask_ = 0;
    Scheduler::TaskId reconnectTask_ = 0;
};

} // namespace vellor
