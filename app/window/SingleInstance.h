#pragma once
// One copy per user and data folder. The first launch takes a lock file in
// the data folder itself, listens on a local socket in its runtime folder
// and writes that socket's path beside the lock. It answers on a thread of
// its own, so a main thread still busy starting or loading answers all the
// same; the raise itself happens on the main thread.
//
// A later launch that finds the lock held by a copy running on this machine
// greets it through the socket it recorded (or the one its own runtime
// folder names): only a socket that greets back as Vellor is asked to raise
// its window, and the launch then exits before it touches anything. When
// the copy that holds the lock does not answer (stopped, hung), nothing can
// be done about its lock: this copy runs without it, saying so in the log
// and in the window (otherCopyNotice), and takes it as soon as it is free,
// so that a later launch finds it and hands over to it (lockTaken). A copy
// that has begun to quit (beginQuit) answers that it is quitting: the launch
// then waits for the lock and opens once it has it, and when the quitting
// copy does not let go of it in time, runs without it as beside a copy that
// does not answer.
//
// A lock whose record names a process of this machine that still runs as
// the program that took it is held, whatever file is at the lock's path now
// (a sync tool or a restore from a backup may have put a copy of it there,
// on which nobody holds a lock). Any other lock never keeps the program from
// starting: one left by a copy that is gone, an empty or unreadable one, a
// folder, or one written on another computer (a library synced or restored
// from a backup, said in the log) is taken over; one that cannot be removed
// is moved aside. Where no lock can be made at all (a read-only or full file
// system), this copy runs without it, saying so in the log and in the
// window: other launches are not turned away.
//
// Only a copy that holds the lock and knows that no other copy can be using
// the folder (soleUser) may clear what earlier runs left behind there. No
// entry at the lock's paths that is not a regular file (a FIFO, a socket, a
// link) is ever opened: such an entry is no lock, and goes. A copy lets go
// of the lock and its record only while they are its own: one another copy
// put in their place since stays.
#include <QLockFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

class QLocalServer;
class QThread;
class QTimer;

namespace vellor::window {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        running, // this copy runs: with the lock, or without one it could not take
        raised,  // a copy running here answered and was asked to come to the front
    };

    // `dataFolder` is the folder the copy works on (its songs, setlists and
    // temporary work); it is made when missing.
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();

    // Whether this copy holds the lock and no other copy can be using the
    // folder: there was no lock, or the one there was empty or damaged, or
    // left by a process of this machine that has ended (a copy that quit
    // while this one waited included). A copy that runs without the lock,
    // or took over another computer's, is not, and does not become so when
    // it takes the lock later: a third copy may have started beside it.
    bool soleUser() const { return soleUser_; }
    bool holdsLock() const { return lock_ && lock_->isLocked(); }
    // When another copy may be writing the same library, a sentence that
    // says so ("Another copy of Vellor (process 4242) may be writing the
    // same library …"); else empty.
    QString otherCopyNotice() const;

    // The copy quits: from now on a later launch is told so, waits for the
    // lock and opens once this copy has let go of it, instead of handing
    // over to a copy that is about to end. A copy running without the lock
    // stops trying to take it.
    void beginQuit();

signals:
    // A later launch asked this copy to come to the front.
    void raiseRequested();
    // This copy ran without the lock and has taken it now that the copy
    // that held it let it go: later launches hand over to this one, and
    // otherCopyNotice() is empty.
    void lockTaken();

private:
    // What the copy that holds the lock said to a launch.
    enum class Answer {
        raised,   // it raises its window
        quitting, // it has begun to quit
        none,     // nothing that a launch can act on
    };
    // What came of waiting for a quitting copy to let go of the lock.
    enum class Wait {
        took,      // this copy holds it now
        otherTook, // another launch took it first: that copy is asked
        timedOut,  // it was not let go of in time
    };
    // The lock's record as this launch first read it (`holder`).
    Wait waitForQuittingCopy(qint64 holder);
    // Runs without the lock beside the copy that holds it (`pid`, 0 when
    // its record names none), which `why` ("did not answer"): said in the
    // log and the window, the lock taken once free.
    Claim runBeside(qint64 pid, const QString& why);
    // Takes over a lock that no copy running here holds (`otherHost`: the
    // computer it was taken on, when not this one). None when another launch
    // took it in the meantime: that copy is asked instead.
    std::optional<Claim> takeOver(const std::optional<QString>& otherHost);
    // With the lock held: answers later launches and records where.
    Claim listen();
    // Greets the copy that holds the lock, through the socket it recorded or
    // the one this runtime folder names, and asks it to raise its window;
    // what it answered as Vellor before the deadline.
    Answer askRunningCopy() const;
    // Runs without the lock: tries to take it every little while until it does.
    void waitForLock();
    // Entries at the lock's paths that are not regular files (or folders)
    // are no lock: each is removed, judged without opening it, so that no
    // open of the lock blocks.
    void clearNonFiles() const;
    // Whether the lock file at its path is still the one this copy made.
    bool lockIsOurs() const;

    QString socketPath_;
    // The file in the data folder that holds the running copy's socket path.
    QString recordPath_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QThread> thread_;
    QLocalServer* server_ = nullptr; // lives in thread_
    bool claimed_ = false;
    bool soleUser_ = false;
    // The device and inode of the lock file this copy made.
    std::optional<std::pair<quint64, quint64>> lockId_;
    // The other copy that may be writing the library: "process 4242",
    // "host stage-laptop" (none known: empty; `otherCopyKnown_` tells).
    QString otherCopy_;
    bool otherCopyKnown_ = false;
    // No lock can be made in the data folder at all.
    bool noLock_ = false;
    QTimer* retry_ = nullptr;
    // Read by the launches' thread.
    std::atomic<bool> quitting_{false};
};

} // namespace vellor::window
