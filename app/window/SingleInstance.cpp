#include "app/window/SingleInstance.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace vellor::window {

namespace {
constexpr const char* kTag = "Vellor";
// A launch and the running copy: the copy greets, the launch asks, the copy
// says it raises. A socket that does not greet so is not a Vellor's.
constexpr QByteArrayView kGreeting = "vellor-instance 1\n";
constexpr QByteArrayView kRaise = "raise\n";
constexpr QByteArrayView kRaising = "raising\n";
// What a copy that has begun to quit says instead: the launch waits for the lock.
constexpr QByteArrayView kQuitting = "quitting\n";
// How long a later launch tries to reach the running copy.
constexpr int kAskMs = 3000;
// How long a launch waits for another one taking over a lock at the same time.
constexpr int kTurnMs = 1000;
// How often a copy running without the lock tries to take it.
constexpr int kRetryLockMs = 500;
// How long a launch waits for a quitting copy to let go of the lock (its
// quit takes two seconds at most), and how often it looks.
constexpr int kQuitWaitMs = 10000;
constexpr int kQuitLookMs = 50;
// How long a launch's connection may stay without asking, and how many are
// held at once (a new one beyond that drops the oldest).
constexpr int kPeerIdleMs = 3000;
constexpr int kMaxPeers = 8;
// A socket path is short, and so is a lock; anything longer is not one.
constexpr qint64 kMaxRecordBytes = 4096;
constexpr qint64 kMaxLockBytes = 4096;

int remainingMs(const QDeadlineTimer& deadline) { return int(std::max<qint64>(1, deadline.remainingTime())); }

// What a lock file says of its holder, a line each: the process id, the
// program's name, the host name, the machine's id and the boot's id.
struct LockRecord {
    bool readable = false; // it names a process
    qint64 pid = 0;
    QString app, host;
    QByteArray machineId, bootId;
};

LockRecord readLockRecord(const QString& path) {
    LockRecord r;
    const auto bytes = readWholeFile(path, kMaxLockBytes);
    if (!bytes) return r;
    const QList<QByteArray> lines = bytes->split('\n');
    bool ok = false;
    r.pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || r.pid <= 0 || r.pid > INT_MAX) return r;
    r.readable = true;
    r.app = QString::fromUtf8(lines.value(1));
    r.host = QString::fromUtf8(lines.value(2));
    r.machineId = lines.value(3);
    r.bootId = lines.value(4);
    return r;
}

// Whether the lock was taken on another computer: by the machine's id where
// both tell one, else by the host name.
bool fromAnotherMachine(const LockRecord& r) {
    if (!r.readable) return false;
    const QByteArray ours = QSysInfo::machineUniqueId();
    if (!r.machineId.isEmpty() && !ours.isEmpty()) return r.machineId != ours;
    return !r.host.isEmpty() && r.host != QSysInfo::machineHostName();
}

// The program a process of this machine runs, by the name of its file (a
// file replaced since it started, as an update does, still counts); from
// its command name, which the kernel cuts to 15 bytes, where that cannot be
// read. None when neither can be read.
std::optional<QString> programOf(qint64 pid) {
    QByteArray exe = QFile::encodeName(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget());
    if (!exe.isEmpty()) {
        static constexpr QByteArrayView deleted = " (deleted)";
        if (exe.endsWith(deleted)) exe.chop(deleted.size());
        return QFileInfo(QFile::decodeName(exe)).fileName();
    }
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray name = comm.read(64).trimmed();
    if (name.isEmpty()) return std::nullopt;
    return QString::fromUtf8(name);
}

// Whether the process the lock names still runs on this machine, as the
// program that took it (an id used again since, after a restart or by
// another program, does not count). Where the process cannot be looked at,
// it is taken to run.
bool holderRuns(const LockRecord& r) {
    if (!r.readable || fromAnotherMachine(r)) return false;
    if (!r.bootId.isEmpty() && r.bootId != QSysInfo::bootUniqueId()) return false;
    if (::kill(pid_t(r.pid), 0) != 0 && errno == ESRCH) return false;
    const auto program = programOf(r.pid);
    if (!program) return true;
    const QString took = QFileInfo(r.app).fileName();
    if (took.isEmpty()) return false;
    // A command name is the program's name cut short.
    return *program == took || (program->size() == 15 && took.toUtf8().startsWith(program->toUtf8()));
}

// Whether a process on this machine holds the lock now: the one its record
// names runs (whatever file is at the path: a copy put in its place has a
// new inode that nobody locks), or somebody holds the file locked. QLockFile
// keeps the file it made locked (flock) for as long as it holds it, from
// before it writes a line, and the kernel lets go when the process ends,
// however it ends.
bool heldHere(const QString& path, const LockRecord& r) {
    if (holderRuns(r)) return true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    const int locked = ::flock(fd, LOCK_EX | LOCK_NB);
    const int why = errno;
    ::close(fd);
    return locked != 0 && why == EWOULDBLOCK;
}

// Removes the lock (a file, or an empty folder).
bool removeLock(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) return QDir().rmdir(path);
    return QFile::remove(path);
}

enum class Reply {
    raised,    // greeted back as Vellor and took the request
    quitting,  // greeted back as Vellor and said it quits
    notVellor, // greeted otherwise, or hung up without a word
    none,      // nobody there, or not a word before the deadline
    unsure,    // greeted back as Vellor, then said neither
};

// Greets the socket at `path` and, when it greets back as Vellor, asks it to
// raise its window. Nothing is written to a socket that did not greet so.
Reply askSocket(const QString& path, const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(remainingMs(deadline))) return Reply::none;
    // Whether the other end says `want` (a line) next; none when it says
    // nothing before the deadline.
    const auto says = [&](QByteArrayView want) -> std::optional<bool> {
        QByteArray got;
        while (got.size() < want.size()) {
            if (!socket.bytesAvailable() && !socket.waitForReadyRead(remainingMs(deadline))) {
                if (socket.state() != QLocalSocket::ConnectedState) return false;
                if (deadline.hasExpired()) return std::nullopt;
                continue;
            }
            got += socket.read(want.size() - got.size());
            if (!want.startsWith(got)) return false;
        }
        return true;
    };
    const auto greeted = says(kGreeting);
    if (!greeted) return Reply::none; // stopped, or busy past the deadline
    if (!*greeted) return Reply::notVellor;
    socket.write(kRaise.data(), kRaise.size());
    socket.waitForBytesWritten(remainingMs(deadline));
    // Its answer: one short line.
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < kQuitting.size()) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(remainingMs(deadline))) {
            if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired()) break;
            continue;
        }
        answer += socket.read(1);
    }
    if (answer == kRaising) return Reply::raised;
    if (answer == kQuitting) return Reply::quitting;
    return Reply::unsure;
}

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
    // A lock is never stale by its age: a copy holds it for as long as it runs.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (thread_) {
        // The server goes with its thread (finished deletes it there).
        thread_->quit();
        thread_->wait();
    }
    if (!holdsLock()) return;
    if (!lockIsOurs()) {
        // Another copy put its own lock in place of this one's (it took over
        // a lock it judged another computer's): it and its record stay.
        // QLockFile would remove the file at the lock's path by name, so it
        // is let go with the process; its descriptor closes with it.
        log(kTag, QStringLiteral("⚠️ The lock %1 is another copy's now: left as it is").arg(oneLine(lock_->fileName())));
        (void)lock_.release();
        return;
    }
    if (claimed_) {
        const auto recorded = readWholeFile(recordPath_, kMaxRecordBytes);
        if (recorded && *recorded == socketPath_.toUtf8()) QFile::remove(recordPath_);
    }
    lock_->unlock();
}

bool SingleInstance::lockIsOurs() const {
    struct stat now {};
    if (!lockId_ || ::lstat(QFile::encodeName(lock_->fileName()).constData(), &now) != 0) return false;
    return S_ISREG(now.st_mode) && std::pair<quint64, quint64>(now.st_dev, now.st_ino) == *lockId_;
}

void SingleInstance::clearNonFiles() const {
    const QString path = lock_->fileName();
    for (const QString& entry : {path, path + QStringLiteral(".rmlock")}) {
        struct stat st {};
        if (::lstat(QFile::encodeName(entry).constData(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) continue;
        // A FIFO, a socket, a device or a link: opening it could block, and
        // no copy of Vellor makes one there.
        if (::unlink(QFile::encodeName(entry).constData()) == 0)
            log(kTag, QStringLiteral("⚠️ Removed %1: not a regular file, so no lock").arg(oneLine(entry)));
        else
            log(kTag, QStringLiteral("⚠️ Cannot remove %1, which is not a regular file: %2")
                          .arg(oneLine(entry), QString::fromLocal8Bit(std::strerror(errno))));
    }
}

QString SingleInstance::otherCopyNotice() const {
    if (otherCopyKnown_) {
        const QString who = otherCopy_.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(otherCopy_);
        return QStringLiteral("Another copy of Vellor%1 may be writing the same library. Quit one of them, or "
                              "changes made in one may be lost.")
            .arg(who);
    }
    if (noLock_)
        return QStringLiteral("No lock can be made in Vellor's data folder, so another copy of Vellor may be "
                              "writing the same library unseen. Run only one copy, or changes made in one may be "
                              "lost.");
    return {};
}

void SingleInstance::beginQuit() {
    quitting_.store(true);
    if (retry_) retry_->stop();
}

void SingleInstance::waitForLock() {
    if (retry_) return;
    retry_ = new QTimer(this);
    retry_->setInterval(kRetryLockMs);
    connect(retry_, &QTimer::timeout, this, [this] {
        clearNonFiles();
        if (!lock_->tryLock(0)) return;
        retry_->stop();
        log(kTag, QStringLiteral("🔒 Took the lock %1 now that it is free: later launches hand over to this copy")
                      .arg(oneLine(lock_->fileName())));
        listen();
        otherCopyKnown_ = noLock_ = false;
        otherCopy_.clear();
        emit lockTaken();
    });
    retry_->start();
}

SingleInstance::Answer SingleInstance::askRunningCopy() const {
    const QDeadlineTimer deadline(kAskMs);
    std::set<QString> notVellor;
    do {
        // The record may not be written yet by a copy that took the lock a
        // moment ago; a launch with the same runtime folder knows the path.
        QStringList paths;
        if (const auto recorded = readWholeFile(recordPath_, kMaxRecordBytes); recorded && !recorded->isEmpty())
            paths << QString::fromUtf8(*recorded);
        paths << socketPath_;
        paths.removeDuplicates();
        for (const QString& path : paths) {
            if (notVellor.count(path) || deadline.hasExpired()) continue;
            switch (askSocket(path, deadline)) {
            case Reply::raised: return Answer::raised;
            case Reply::quitting: return Answer::quitting;
            case Reply::unsure: return Answer::none; // asked once, never twice
            case Reply::notVellor: notVellor.insert(path); break;
            case Reply::none: break;
            }
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return Answer::none;
}

SingleInstance::Wait SingleInstance::waitForQuittingCopy(qint64 holder) {
    const QString path = lock_->fileName();
    const QString process = holder > 0 ? QStringLiteral(" (process %1)").arg(holder) : QString();
    log(kTag, QStringLiteral("The copy that holds the lock %1%2 is quitting: waiting for it to let go of the lock")
                  .arg(oneLine(path), process));
    const QDeadlineTimer deadline(kQuitWaitMs);
    do {
        clearNonFiles();
        // QLockFile takes over a lock whose process has ended, as the
        // quitting copy's is once it has gone (its lock may be left behind).
        if (lock_->tryLock(0)) {
            log(kTag, QStringLiteral("🔒 Took the lock %1 once the copy that held it had quit").arg(oneLine(path)));
            return Wait::took;
        }
        if (lock_->error() != QLockFile::LockFailedError) return Wait::timedOut;
        // Another launch waiting as well may have been first.
        const LockRecord now = readLockRecord(path);
        if ((!now.readable || now.pid != holder) && heldHere(path, now)) return Wait::otherTook;
        QThread::msleep(kQuitLookMs);
    } while (!deadline.hasExpired());
    log(kTag, QStringLiteral("⚠️ The copy that holds the lock %1%2 began to quit and did not let go of it within %3 s")
                  .arg(oneLine(path), process)
                  .arg(kQuitWaitMs / 1000));
    return Wait::timedOut;
}

SingleInstance::Claim SingleInstance::runBeside(qint64 pid, const QString& why) {
    const QString process = pid > 0 ? QStringLiteral(" (process %1)").arg(pid) : QString();
    log(kTag, QStringLiteral("⚠️ The copy that holds the lock %1%2 %3: this copy runs without the lock until it is "
                             "free, clears nothing of other runs, and other launches are not turned away")
                  .arg(oneLine(lock_->fileName()), process, why));
    otherCopyKnown_ = true;
    otherCopy_ = pid > 0 ? QStringLiteral("process %1").arg(pid) : QString();
    waitForLock();
    return Claim::running;
}

SingleInstance::Claim SingleInstance::claim() {
    clearNonFiles();
    // A lock left by a copy on this machine that is gone is taken over here.
    if (lock_->tryLock(0)) {
        soleUser_ = true;
        return listen();
    }
    if (lock_->error() != QLockFile::LockFailedError) {
        // No lock can be made there (a read-only or full file system): this
        // copy runs unchecked, and says so.
        log(kTag, QStringLiteral("⚠️ Cannot take the lock %1: other launches are not turned away").arg(oneLine(lock_->fileName())));
        noLock_ = true;
        waitForLock();
        return Claim::running;
    }
    const QString path = lock_->fileName();
    {
        // Launches at once judge and take over the lock in turn, with the
        // turn QLockFile takes for the same (without it, in a read-only
        // folder, alone).
        QLockFile turn(path + QStringLiteral(".rmlock"));
        turn.tryLock(kTurnMs);
        const LockRecord record = readLockRecord(path);
        const bool elsewhere = fromAnotherMachine(record);
        if (elsewhere || !heldHere(path, record))
            if (const auto taken = takeOver(elsewhere ? std::optional(record.host) : std::nullopt)) return *taken;
    }
    // A copy running here holds it (another launch may have taken it just now).
    const LockRecord holder = readLockRecord(path);
    Answer answer = askRunningCopy();
    QString why = QStringLiteral("did not answer");
    if (answer == Answer::quitting) {
        // It is about to end: this launch opens once it has, with the lock.
        switch (waitForQuittingCopy(holder.readable ? holder.pid : 0)) {
        case Wait::took: soleUser_ = true; return listen();
        case Wait::otherTook: answer = askRunningCopy(); break;
        case Wait::timedOut:
            answer = Answer::none;
            why = QStringLiteral("did not end its quit");
            break;
        }
    }
    if (answer == Answer::raised) return Claim::raised;
    // It holds the lock but does not answer (stopped, hung, or still
    // quitting): nothing can be done about its lock, and the musician still
    // gets a window.
    const LockRecord now = readLockRecord(path);
    return runBeside(now.readable ? now.pid : 0, why);
}

std::optional<SingleInstance::Claim> SingleInstance::takeOver(const std::optional<QString>& otherHost) {
    const QString path = lock_->fileName();
    const QFileInfo info(path);
    if (otherHost)
        log(kTag, QStringLiteral("⚠️ The lock %1 was taken on another computer (%2): a copy of Vellor there may be using this library")
                      .arg(oneLine(path), oneLine(*otherHost)));
    QString movedTo;
    QString why;
    // One that went in the meantime (its copy quit) is simply made anew.
    const auto gone = [&] {
        const QFileInfo now(path);
        return !now.exists() && !now.isSymLink();
    };
    if (!removeLock(path) && !gone()) {
        const auto moved = renameAside(info.absolutePath(), info.fileName(), QStringLiteral(".stale"));
        if (moved) movedTo = *moved;
        else why = moved.error();
    }
    if (why.isEmpty() && lock_->tryLock(0)) {
        if (!movedTo.isEmpty())
            log(kTag, QStringLiteral("⚠️ The lock %1, which no running copy held, could not be removed: moved it aside as %2")
                          .arg(oneLine(path), oneLine(movedTo)));
        else if (!otherHost)
            log(kTag, QStringLiteral("🧹 Took over the lock %1: no running copy held it").arg(oneLine(path)));
        // Another computer's copy may still be at work in the folder.
        soleUser_ = !otherHost;
        if (otherHost) {
            otherCopyKnown_ = true;
            otherCopy_ = QStringLiteral("host %1").arg(oneLine(*otherHost));
        }
        return listen();
    }
    if (why.isEmpty()) {
        // Another launch made it in between.
        if (lock_->error() == QLockFile::LockFailedError && heldHere(path, readLockRecord(path))) return std::nullopt;
        why = QStringLiteral("it could not be made again");
    }
    log(kTag, QStringLiteral("⚠️ Cannot take over the lock %1 (%2): this copy runs without it, and other launches are not turned away")
                  .arg(oneLine(path), oneLine(why)));
    noLock_ = true;
    if (otherHost) {
        otherCopyKnown_ = true;
        otherCopy_ = QStringLiteral("host %1").arg(oneLine(*otherHost));
    }
    waitForLock();
    return Claim::running;
}

SingleInstance::Claim SingleInstance::listen() {
    claimed_ = true;
    struct stat made {};
    if (::lstat(QFile::encodeName(lock_->fileName()).constData(), &made) == 0)
        lockId_ = std::pair<quint64, quint64>(made.st_dev, made.st_ino);
    // The lock is ours: a socket left behind by a crashed copy goes.
    QLocalServer::removeServer(socketPath_);
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("Launches"));
    thread_->start();
    server_ = new QLocalServer;
    server_->moveToThread(thread_.get());
    connect(thread_.get(), &QThread::finished, server_, &QObject::deleteLater);
    QString error;
    QMetaObject::invokeMethod(
        server_,
        [this, &error] {
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            if (!server_->listen(socketPath_)) {
                error = server_->errorString();
                return;
            }
            // The connections held, oldest first (on this thread only).
            auto peers = std::make_shared<std::deque<QPointer<QLocalSocket>>>();
            connect(server_, &QLocalServer::newConnection, server_, [this, peers] {
                while (QLocalSocket* peer = server_->nextPendingConnection()) {
                    std::erase_if(*peers, [](const QPointer<QLocalSocket>& p) { return p.isNull(); });
                    // Only a few at once: the oldest goes for a new one.
                    while (int(peers->size()) >= kMaxPeers) {
                        if (QLocalSocket* oldest = peers->front()) {
                            oldest->abort();
                            oldest->deleteLater();
                        }
                        peers->pop_front();
                    }
                    peers->push_back(peer);
                    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                    // One that says nothing for a while is dropped.
                    QTimer::singleShot(kPeerIdleMs, peer, [peer] {
                        peer->abort();
                        peer->deleteLater();
                    });
                    connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                        if (!peer->canReadLine() && peer->bytesAvailable() < kRaise.size()) return;
                        // Only the one request is understood; anything else is ignored.
                        if (peer->read(kRaise.size()) != kRaise) {
                        } else if (quitting_.load()) {
                            // This copy is about to end: the launch waits for the lock.
                            peer->write(kQuitting.data(), kQuitting.size());
                            log(kTag, "Another launch asked for the window while this copy quits: it waits for the lock instead");
                        } else {
                            peer->write(kRaising.data(), kRaising.size());
                            QMetaObject::invokeMethod(this, [this] {
                                log(kTag, "Another launch asked for the window: raising it");
                                emit raiseRequested();
                            }, Qt::QueuedConnection);
                        }
                        peer->disconnectFromServer();
                    });
                    peer->write(kGreeting.data(), kGreeting.size());
                }
            });
        },
        Qt::BlockingQueuedConnection);
    if (!error.isEmpty())
        log(kTag, QStringLiteral("⚠️ Cannot listen for later launches: ") + error);
    else if (const auto recorded = writeFileAtomic(recordPath_, socketPath_.toUtf8()); !recorded)
        log(kTag, QStringLiteral("⚠️ Later launches with another runtime folder will not find this one: ") +
                      recorded.error());
    return Claim::running;
}

} // namespace vellor::window
