#pragma once
// One copy per user and library: the first launch takes a lock file and
// listens on a local socket in the runtime folder; a later launch on the same
// library finds the lock held, asks the running copy (through the socket) to
// raise its window, and exits. A lock left by a crashed copy is taken over.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace vellor::window {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the library the copy works on (its songs folder).
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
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
    QString socketPath_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

} // namespace vellor::window
