#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C in a terminal, the
// terminal closed) end the program the way Quit does, without asking
// anything: the event loop ends at once (no window is asked to close, so no
// sheet asks "Save Changes?" and a sheet's unsaved edits go as its Cancel
// drops them), and everything after it runs as on a Quit (pending writes,
// the engine's stop, the lock and socket files); failed writes still held
// go as on "Don't Save", each logged, when the application state ends. The handler itself only
// writes the signal's number to a pipe; the main thread reads it through a
// socket notifier. After the first signal the default action is back, so a
// second one ends a stuck shutdown.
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
    // A signal arrived (its number); QCoreApplication::exit(0) follows.
    void received(int signal);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vellor
