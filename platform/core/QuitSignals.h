#pragma once
// SIGTERM and SIGINT (a logout, a shutdown, Ctrl+C in a terminal) end the
// program the way Quit does: the event loop is asked to quit, so everything
// after it runs as on a Quit (pending writes, the engine's stop, the lock and
// socket files). The handler itself only writes the signal's number to a
// pipe; the main thread reads it through a socket notifier. After the first
// signal the default action is back, so a second one ends a stuck shutdown.
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace vellor {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process, on the main thread.
    explicit QuitSignals(QObject* parent = nullptr);
    // Puts the default actions back and closes the pipe.
    ~QuitSignals() override;

signals:
    // A signal arrived (its number); QCoreApplication::quit() follows.
    void received(int signal);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vellor
