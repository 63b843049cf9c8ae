#pragma once
// The companion share sheet: invites bandmates to the companion page online,
// through a session on the hosted relay (join code, address, QR code), or on
// the local network, through the local companion server (address, QR code).
//
// The sheet owns no connection. It starts and stops the local server through
// the application state and the hosted session through the relay client, and
// shows their state as they publish it; closing the sheet stops neither, and
// a sheet opened later shows them at once.
//
// Local server: the switch shows whether the server listens. A start whose
// listener cannot come up (a port in use) leaves the switch off and shows the
// reason (`serverError`, e.g. "HTTP port 8080: ...").
// Hosted session: switching on asks the relay for a session; until it
// answers the switch stays off and cannot be pressed again (one request at a
// time, also across sheets opened meanwhile). On success the companions get
// the setlist, then the song change when a library song is selected; a
// failure shows its reason (`hostedError`) until the next switch-on.
//
// Main thread only; the "Copied!" resets run on the application state's
// scheduler, 2.0 s after each press, and are never cancelled.
#include "app/state/AppStateModel.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace vellor {
class CompanionServer;
class HostedCompanionManager;
}

namespace vellor::live {

class CompanionShareModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    // ---- the sheet's own state ----
    Q_PROPERTY(bool isServerRunning READ isServerRunning NOTIFY localChanged)
    Q_PROPERTY(QString serverURL READ serverURL NOTIFY localChanged)
    Q_PROPERTY(QString serverError READ serverError NOTIFY localChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool copiedOnline READ copiedOnline NOTIFY copiedChanged)
    Q_PROPERTY(bool showNetworkHelp READ showNetworkHelp WRITE setShowNetworkHelp NOTIFY showNetworkHelpChanged)
    Q_PROPERTY(QString localIP READ localIP NOTIFY networkChanged)
    Q_PROPERTY(bool hasWiFi READ hasWiFi NOTIFY networkChanged)
    Q_PROPERTY(QString hostedError READ hostedError NOTIFY hostedErrorChanged)
    // ---- the hosted session, as the relay client publishes it ----
    Q_PROPERTY(bool hostedActive READ hostedActive NOTIFY hostedChanged)
    // A session start is waiting for the relay: the online switch is disabled.
    Q_PROPERTY(bool hostedPending READ hostedPending NOTIFY hostedChanged)
    Q_PROPERTY(QString shareCode READ shareCode NOTIFY hostedChanged)
    // The code one character (grapheme) per box, in order.
    Q_PROPERTY(QStringList shareCodeCharacters READ shareCodeCharacters NOTIFY hostedChanged)
    Q_PROPERTY(QString shareURL READ shareURL NOTIFY hostedChanged)
    // The host name of the bandmates' page, for "Bandmates enter this at ".
    Q_PROPERTY(QString shareHost READ shareHost NOTIFY hostedChanged)
    Q_PROPERTY(QString onlineCountText READ onlineCountText NOTIFY hostedChanged)
    // ---- the local phones ----
    Q_PROPERTY(QString localCountText READ localCountText NOTIFY countChanged)
    Q_PROPERTY(QString deviceCountText READ deviceCountText NOTIFY countChanged)

public:
    static constexpr std::chrono::milliseconds kCopiedDisplay{2000};

    explicit CompanionShareModel(QObject* parent = nullptr);
    ~CompanionShareModel() override;

    bool isServerRunning() const { return serverRunning_; }
    const QString& serverURL() const { return serverURL_; }
    QString serverError() const;
    bool copied() const { return copied_; }
    bool copiedOnline() const { return copiedOnline_; }
    bool showNetworkHelp() const { return showNetworkHelp_; }
    void setShowNetworkHelp(bool v);
    const QString& localIP() const { return localIP_; }
    bool hasWiFi() const { return hasWiFi_; }
    const QString& hostedError() const { return hostedError_; }

    bool hostedActive() const;
    bool hostedPending() const;
    QString shareCode() const;
    QStringList shareCodeCharacters() const;
    QString shareURL() const;
    QString shareHost() const;
    QString onlineCountText() const;
    QString localCountText() const;
    QString deviceCountText() const;

    // "1 device connected", "0 devices connected", "3 devices connected".
    static QString devicesConnected(int count);

    // Finds the address phones reach this computer at (localIP, hasWiFi).
    Q_INVOKABLE void detectNetwork();
    Q_INVOKABLE void startServer();
    Q_INVOKABLE void stopServer();
    // The local switch: on starts the server, off stops it.
    Q_INVOKABLE void setLocalSwitch(bool on);
    Q_INVOKABLE void startHostedSession();
    // The online switch: on starts a session (ignored while one is being
    // started), off ends the session at once.
    Q_INVOKABLE void setOnlineSwitch(bool on);
    // Put the address on the clipboard and show "Copied!" for 2.0 s.
    Q_INVOKABLE void copyServerURL();
    Q_INVOKABLE void copyShareURL();

signals:
    void localChanged();
    void copiedChanged();
    void showNetworkHelpChanged();
    void networkChanged();
    void hostedErrorChanged();
    void hostedChanged();
    void countChanged();

protected:
    // The appearance step: the server's state and address, then the network.
    void attach(AppState& app) override;

private:
    HostedCompanionManager* relay() const;
    void followServer();
    void refreshLocal();
    void setHostedError(const QString& e);
    void copy(const QString& text, bool CompanionShareModel::*flag);

    bool serverRunning_ = false;
    QString serverURL_;
    bool copied_ = false;
    bool copiedOnline_ = false;
    bool showNetworkHelp_ = false;
    QString localIP_;
    bool hasWiFi_ = false;
    QString hostedError_;
    QPointer<CompanionServer> server_;
    QMetaObject::Connection serverConnection_;
};

} // namespace vellor::live
