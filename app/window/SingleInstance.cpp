#include "app/window/SingleInstance.h"

#include "platform/core/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace vellor::window {

namespace {
constexpr const char* kTag = "Vellor";
constexpr QByteArrayView kRaise = "raise\n";
} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    QDir().mkpath(runtime);
    const QByteArray id = QCryptographicHash::hash(QDir::cleanPath(key).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString base = QDir(runtime).filePath(QStringLiteral("vellor-") + QString::fromLatin1(id));
    socketPath_ = base + QStringLiteral(".sock");
    lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // Only a lock whose process is gone counts as stale, however old it is.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lock_) lock_->unlock();
}

bool SingleInstance::claim() {
    if (!lock_->tryLock(200)) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(2000)) {
            socket.write(kRaise.data(), kRaise.size());
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
        }
        return false;
    }
    // The lock is ours: a socket left behind by a crashed copy goes.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_))
        log(kTag, QStringLiteral("⚠️ Cannot listen for later launches: ") + server_.errorString());
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one request is understood; anything else is ignored.
                if (peer->readAll().startsWith("raise")) {
                    log(kTag, "Another launch asked for the window: raising it");
                    emit raiseRequested();
                }
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace vellor::window
