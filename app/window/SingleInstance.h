#pragma once
// One copy per user and data folder: the first launch takes a lock file in
// the data folder itself, listens on a local socket in its runtime folder and
// writes that socket's path beside the lock. A later launch on the same data
// folder (with the same runtime folder or another) finds the lock held, asks
// the running copy through the socket it recorded to raise its window, and
// exits before it touches anything. A lock left by a crashed copy is taken
// over.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace vellor::window {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `dataFolder` is the folder the copy works on (its songs, setlists and
    // temporary work); it is made when missing.
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one copy (it then listens for later
    // launches); false when another copy runs and has been asked to come to
    // the front.
    bool claim();

    QString socketPath() const { return socketPath_; }

signals:
    // A later launch asked this copy to come to the front.
    void raiseRequested();

private:
    // Asks the copy that holds the lock to raise its window, through the
    // socket it recorded (it may be writing the record still).
    void askRunningCopy() const;

    QString socketPath_;
    // The file in the data folder that holds the running copy's socket path.
    QString recordPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    bool claimed_ = false;
};

} // namespace vellor::window
