#include "platform/core/QuitSignals.h"

#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace vellor {

namespace {

// The pipe's two ends; the handler reads only these and writes one byte.
int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onQuitSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Non-blocking: a full pipe already holds a request to quit.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

void setAction(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (pipeFds[0] >= 0) return; // one per process
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        log("Vellor", "⚠️ Cannot watch for SIGTERM, SIGINT and SIGHUP: no pipe");
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    for (const int s : kSignals) setAction(s, onQuitSignal);
}

QuitSignals::~QuitSignals() {
    if (!notifier_) return;
    for (const int s : kSignals) setAction(s, SIG_DFL);
    notifier_.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void QuitSignals::readPipe() {
    unsigned char byte = 0;
    int signal = 0;
    while (::read(pipeFds[0], &byte, 1) == 1) signal = byte;
    if (signal == 0) return;
    // A second signal during the shutdown ends the program at once.
    for (const int s : kSignals) setAction(s, SIG_DFL);
    log("Vellor", std::string("Quitting on ") + signalName(signal));
    emit received(signal);
    // Not quit(): that asks the windows to close, and a window holding a
    // sheet with unsaved edits would wait for an answer nobody gives.
    QCoreApplication::exit(0);
}

} // namespace vellor
