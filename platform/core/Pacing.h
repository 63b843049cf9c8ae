#pragma once
// Two ways of keeping up with a value that moves continuously (a fader under
// a hand, a controller's slider) without doing work for every step.
//
// PacedCall runs a call at most once per spacing: a request after a quiet
// spell runs at once, requests that follow within the spacing are gathered
// into one call at its end. Whatever the call reads then is the latest, so
// nothing is lost, only the steps between.
//
// SettledLog writes one log line per moving value, when it has stopped
// moving: each post replaces the pending line for its key and waits for a
// quiet spell. A writer that sends its other lines through now() keeps the
// log in the order things happened. At most kMostPending lines wait: a new
// key past that writes the oldest waiting line at once, so keys a peer
// makes up never pile up.
//
// Both run on the thread that owns them (the main thread) through QTimer.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vellor {

class PacedCall {
public:
    PacedCall(std::chrono::milliseconds spacing, std::function<void()> call);
    PacedCall(const PacedCall&) = delete;
    PacedCall& operator=(const PacedCall&) = delete;

    void request();
    // A gathered call now (nothing when none waits).
    void flush();
    bool isPending() const { return timer_.isActive(); }

private:
    void run();
    std::chrono::milliseconds spacing_;
    std::function<void()> call_;
    QTimer timer_;
    QElapsedTimer lastRun_;
};

class SettledLog {
public:
    static constexpr size_t kMostPending = 32;

    explicit SettledLog(std::string tag, std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
    ~SettledLog(); // what waits is written
    SettledLog(const SettledLog&) = delete;
    SettledLog& operator=(const SettledLog&) = delete;

    // The line for `key` as it stands now; written once the key rests.
    void post(const QString& key, const QString& text);
    // Writes what waits, then `text` at once.
    void now(const QString& text);
    void flush();

private:
    std::string tag_;
    QTimer timer_;
    std::vector<std::pair<QString, QString>> pending_; // in first-posted order
};

} // namespace vellor
