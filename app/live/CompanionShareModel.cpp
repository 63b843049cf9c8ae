/*
 * Gathers what a sharing panel shows about two ways to reach companions: a server on the local
 * network and a session hosted by the relay. attach() subscribes to the application state and the
 * relay, then reads their present state once. Local server facts are copied into members by
 * refreshLocal(), so that a signal goes out only on a real change, while the relay's are read from
 * it at each call. Switches and copy buttons act through the application state, and without one
 * they do nothing.
 */
#include "app/live/CompanionShareModel.h"

#include "app/companion/CompanionServer.h"
#include "app/companion/HostedCompanionManager.h"
#include "app/state/AppState.h"
#include "platform/core/NetworkInterfaces.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace vellor::live {

CompanionShareModel::CompanionShareModel(QObject* parent) : AppStateModel(parent) {}

CompanionShareModel::~CompanionShareModel() = default;

// Null until there is an application state, so callers check it before use.
HostedCompanionManager* CompanionShareModel::relay() const { return app() ? &app()->relay() : nullptr; }

void CompanionShareModel::attach(AppState& app) {
    connect(&app, &AppState::companionServerChanged, this, &CompanionShareModel::followServer);
    connect(&app, &AppState::companionServerErrorChanged, this, &CompanionShareModel::localChanged);
    connect(&app, &AppState::companionConnectedCountChanged, this, &CompanionShareModel::countChanged);
    HostedCompanionManager& hosted = app.relay();
    connect(&hosted, &HostedCompanionManager::isActiveChanged, this, &CompanionShareModel::hostedChanged);
    connect(&hosted, &HostedCompanionManager::shareCodeChanged, this, &CompanionShareModel::hostedChanged);
    connect(&hosted, &HostedCompanionManager::connectedBandmatesChanged, this, &CompanionShareModel::hostedChanged);
    // A start in flight is the relay client's "connecting" without a session.
    connect(&hosted, &HostedCompanionManager::connectionStateChanged, this, &CompanionShareModel::hostedChanged);

    // The connections above report only later changes; these calls bring in a server or session
    // that already exists.
    followServer();
    detectNetwork();
    emit hostedChanged();
    emit countChanged();
}

// ---------------------------------------------------------------- local server

void CompanionShareModel::followServer() {
    CompanionServer* server = app() ? app()->companionServer() : nullptr;
    if (server != server_) {
        // The old server's connection is cut before the new one is made, so only the current
        // server triggers refreshLocal().
        disconnect(serverConnection_);
        server_ = server;
        if (server)
            serverConnection_ =
                connect(server, &CompanionServer::runningChanged, this, &CompanionShareModel::refreshLocal);
    }
    // Runs even when the server is the same one, since its running state or URL may have changed.
    refreshLocal();
}

void CompanionShareModel::refreshLocal() {
    const bool running = server_ && server_->isRunning();
    const QString url = server_ ? server_->url() : QString();
    if (running == serverRunning_ && url == serverURL_) return;
    serverRunning_ = running;
    serverURL_ = url;
    emit localChanged();
}

QString CompanionShareModel::serverError() const {
    // An error is reported only while the server is not running, so an old message does not stand
    // beside a working server.
    return app() && !serverRunning_ ? app()->companionServerError() : QString();
}

void CompanionShareModel::detectNetwork() {
    const QString ip = net::localIPv4();
    // Any address other than an empty one or "localhost" counts; the kind of network is not looked
    // at here.
    const bool usable = !ip.isEmpty() && ip != QLatin1String("localhost");
    if (ip == localIP_ && usable == hasWiFi_) return;
    localIP_ = ip;
    hasWiFi_ = usable;
    emit networkChanged();
}

void CompanionShareModel::startServer() {
    if (!app()) return;
    // The address is looked up again at each start, as the machine may have changed networks since
    // attach().
    detectNetwork();
    app()->startCompanionServer();
    // Picks up the server at once. A second call from the change signal does no harm, because both
    // steps compare before acting.
    followServer();
}

void CompanionShareModel::stopServer() {
    if (!app()) return;
    app()->stopCompanionServer();
    followServer();
}

void CompanionShareModel::setLocalSwitch(bool on) { on ? startServer() : stopServer(); }

// ---------------------------------------------------------------- hosted session

bool CompanionShareModel::hostedActive() const { return relay() && relay()->isActive(); }

bool CompanionShareModel::hostedPending() const {
    return relay() && !relay()->isActive() &&
           relay()->connectionState() == HostedCompanionManager::ConnectionState::Connecting;
}

QString CompanionShareModel::shareCode() const { return hostedActive() ? relay()->shareCode() : QString(); }

QStringList CompanionShareModel::shareCodeCharacters() const {
    const QString code = shareCode();
    QStringList out;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, code);
    qsizetype start = 0;
    // Cuts at whole visible characters rather than code units: "AB3" has boundaries at 1, 2 and 3
    // and gives three entries, and a letter with a combining accent stays one. An empty code gives
    // an empty list.
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype end = graphemes.position();
        out << code.mid(start, end - start);
        start = end;
    }
    return out;
}

QString CompanionShareModel::shareURL() const { return hostedActive() ? relay()->shareURL() : QString(); }

QString CompanionShareModel::shareHost() const { return QUrl(shareURL()).host(); }

QString CompanionShareModel::onlineCountText() const {
    return QString::number(relay() ? relay()->connectedBandmates() : 0) + QStringLiteral(" online");
}

void CompanionShareModel::setHostedError(const QString& e) {
    if (e == hostedError_) return;
    hostedError_ = e;
    emit hostedErrorChanged();
}

void CompanionShareModel::startHostedSession() {
    // A second press while a start is in flight is ignored.
    if (!app() || hostedPending()) return;
    // An earlier failure is cleared before the new attempt reports its own.
    setHostedError({});
    // The start belongs to the relay client and outlives the sheet: on
    // success the companions are told even when the sheet has closed.
    QPointer<AppState> state = app();
    // The two are guarded separately: a failure needs this model to show it, while a success needs
    // only the application state.
    QPointer<CompanionShareModel> self = this;
    relay()->startSession([state, self](const Status& status) {
        if (!status.ok()) {
            if (self) self->setHostedError(status.error());
            return;
        }
        if (!state) return;
        state->broadcastSetlistToCompanions();
        // The song follows the setlist, and is sent only when one is selected.
        if (state->selectedSong()) state->broadcastSongChangeToCompanions();
    });
}

void CompanionShareModel::setOnlineSwitch(bool on) {
    // Called without asking whether a session is active, so it also runs while a start is still in
    // flight.
    if (on) startHostedSession();
    else if (relay()) relay()->endSession();
}

// ---------------------------------------------------------------- counts

QString CompanionShareModel::devicesConnected(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" device") : QStringLiteral(" devices")) +
           QStringLiteral(" connected");
}

QString CompanionShareModel::localCountText() const {
    return QString::number(app() ? app()->companionConnectedCount() : 0) + QStringLiteral(" local");
}

QString CompanionShareModel::deviceCountText() const {
    return devicesConnected(app() ? app()->companionConnectedCount() : 0);
}

// ---------------------------------------------------------------- copy and help

void CompanionShareModel::copy(const QString& text, bool CompanionShareModel::*flag) {
    if (!app()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
    this->*flag = true;
    emit copiedChanged();
    // Each press has its own reset; a later press does not lengthen the first.
    app()->scheduler().after(
        kCopiedDisplay,
        [this, flag] {
            // After two quick presses the first reset clears the flag; the second finds it clear
            // and returns without another signal.
            if (!(this->*flag)) return;
            this->*flag = false;
            emit copiedChanged();
        },
        this);
}

void CompanionShareModel::copyServerURL() { copy(serverURL_, &CompanionShareModel::copied_); }

void CompanionShareModel::copyShareURL() { copy(shareURL(), &CompanionShareModel::copiedOnline_); }

void CompanionShareModel::setShowNetworkHelp(bool v) {
    if (v == showNetworkHelp_) return;
    showNetworkHelp_ = v;
    emit showNetworkHelpChanged();
}

} // namespace vellor::live
