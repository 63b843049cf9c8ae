#include "app/window/SingleInstance.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace vellor::window {

namespace {
constexpr const char* kTag = "Vellor";
constexpr QByteArrayView kRaise = "raise\n";
// How long a later launch tries to reach the running copy.
constexpr int kAskMs = 3000;
// A socket path is short; anything longer in the record is not one.
constexpr qint64 kMaxRecordBytes = 4096;
} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent) : QObject(parent) {
    const QString folder = QDir::cleanPath(dataFolder);
    QDir().mkpath(folder);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    QDir().mkpath(runtime);
    const QByteArray id = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    socketPath_ = QDir(runtime).filePath(QStringLiteral("vellor-") + QString::fromLatin1(id) + QStringLiteral(".sock"));
    recordPath_ = QDir(folder).filePath(QStringLiteral(".vellor.instance"));
    lock_ = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral(".vellor.lock")));
    // Only a lock whose process is gone counts as stale, however old it is.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (claimed_) QFile::remove(recordPath_);
    if (lock_) lock_->unlock();
}

void SingleInstance::askRunningCopy() const {
    const QDeadlineTimer deadline(kAskMs);
    do {
        const auto recorded = readWholeFile(recordPath_, kMaxRecordBytes);
        if (recorded && !recorded->isEmpty()) {
            QLocalSocket socket;
            socket.connectToServer(QString::fromUtf8(*recorded));
            if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
                socket.write(kRaise.data(), kRaise.size());
                socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
                socket.disconnectFromServer();
                return;
            }
        }
        // The running copy took the lock a moment ago and is still listening or recording.
        QThread::msleep(50);
    } while (!deadline.hasExpired());
}

bool SingleInstance::claim() {
    if (!lock_->tryLock(200)) {
        if (lock_->error() == QLockFile::LockFailedError) {
            askRunningCopy();
            return false;
        }
        // No lock can be made there (a read-only folder): this copy runs unchecked.
        log(kTag, QStringLiteral("⚠️ Cannot take the lock %1: other launches are not turned away")
                      .arg(oneLine(lock_->fileName())));
        return true;
    }
    claimed_ = true;
    // The lock is ours: a socket left behind by a crashed copy goes.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_))
        log(kTag, QStringLiteral("⚠️ Cannot listen for later launches: ") + server_.errorString());
    else if (const auto recorded = writeFileAtomic(recordPath_, socketPath_.toUtf8()); !recorded)
        log(kTag, QStringLiteral("⚠️ Later launches with another runtime folder will not find this one: ") +
                      recorded.error());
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
