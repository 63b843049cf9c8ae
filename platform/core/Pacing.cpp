/*
 * Thins out frequent events with single-shot timers. PacedCall runs a request at once if the
 * spacing has passed and gathers earlier ones into one delayed call; SettledLog holds the latest
 * text for each key until posts pause. The delayed part needs a running Qt event loop, while flush
 * does it at once.
 */
#include "platform/core/Pacing.h"

#include "platform/core/Log.h"

#include <algorithm>

namespace vellor {

PacedCall::PacedCall(std::chrono::milliseconds spacing, std::function<void()> call)
    : spacing_(spacing), call_(std::move(call)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { run(); });
}

void PacedCall::request() {
    if (timer_.isActive()) return; // the gathered call will read the latest
    const auto since = lastRun_.isValid() ? std::chrono::milliseconds(lastRun_.elapsed()) : spacing_;
    if (since >= spacing_) {
        run();
        return;
    }
    // Waits only for the remainder: with a spacing of 100 ms and a run 30 ms ago, 70 ms.
    timer_.start(spacing_ - since);
}

void PacedCall::flush() {
    if (!timer_.isActive()) return;
    timer_.stop();
    run();
}

void PacedCall::run() {
    // Stamped before the call, so a request made from inside call_ is measured against this run.
    lastRun_.start();
    call_();
}

SettledLog::SettledLog(std::string tag, std::chrono::milliseconds quiet) : tag_(std::move(tag)) {
    timer_.setSingleShot(true);
    timer_.setInterval(quiet);
    QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

SettledLog::~SettledLog() { flush(); }

void SettledLog::post(const QString& key, const QString& text) {
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == key; });
    if (it != pending_.end()) {
        // The new text keeps the key's old place in the order.
        it->second = text;
    } else {
        if (pending_.size() >= kMostPending) {
            const auto oldest = std::move(pending_.front());
            pending_.erase(pending_.begin());
            log(tag_, oldest.second);
        }
        pending_.emplace_back(key, text);
    }
    // Each post restarts the quiet time.
    timer_.start();
}

void SettledLog::now(const QString& text) {
    flush();
    log(tag_, text);
}

void SettledLog::flush() {
    timer_.stop();
    // Emptied before logging, so the loop walks a list that a post made meanwhile cannot change.
    auto lines = std::move(pending_);
    pending_.clear();
    for (const auto& [key, text] : lines) log(tag_, text);
}

} // namespace vellor
