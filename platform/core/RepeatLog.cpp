#include "platform/core/RepeatLog.h"

#include "platform/core/Log.h"

#include <algorithm>
#include <chrono>

namespace vellor {

namespace {
constexpr Scheduler::Duration kWindow = std::chrono::seconds(1);

// A count with its thousands grouped: "12,000".
std::string grouped(long long n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

// Writes a line out whatever filter the thread has now (a RepeatLog may go,
// or count, while another's scope lives).
void writeOut(std::string_view line) {
    struct Straight final : LineFilter {
        void take(std::string_view l) override { logLine(l); }
    };
    static Straight straight;
    LineFilterScope scope(straight);
    logLine(line);
}

std::string moreInTheLastSecond(long long n) { return " … " + grouped(n) + " more in the last second"; }
} // namespace

RepeatLog::RepeatLog(std::string tag, QString source, Scheduler& scheduler)
    : RepeatLog(std::move(tag), std::move(source), scheduler, Limits{}) {}

RepeatLog::RepeatLog(std::string tag, QString source, Scheduler& scheduler, Limits limits)
    : tag_(std::move(tag)), source_(std::move(source)), scheduler_(scheduler), limits_(limits),
      allowance_(limits.burst), refilled_(scheduler.now()) {}

RepeatLog::~RepeatLog() {
    if (tick_) scheduler_.cancel(tick_);
    flush();
}

void RepeatLog::take(std::string_view line) {
    const auto now = scheduler_.now();
    const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == line; });
    if (it != lines_.end() && now - it->last < kWindow) {
        it->last = now;
        ++it->repeats;
        countLater();
        return;
    }
    if (!spendNewLine(now)) {
        ++others_;
        countLater();
        return;
    }
    if (it != lines_.end()) {
        // Came back after a quiet second: written again, its count begins anew.
        if (it->repeats > 0) writeOut(it->text + moreInTheLastSecond(it->repeats));
        lines_.erase(it);
    } else if (static_cast<int>(lines_.size()) >= limits_.tracked) {
        const Line& oldest = lines_.front();
        if (oldest.repeats > 0) writeOut(oldest.text + moreInTheLastSecond(oldest.repeats));
        lines_.erase(lines_.begin());
    }
    lines_.push_back(Line{std::string(line), now, 0});
    writeOut(line);
}

bool RepeatLog::spendNewLine(Scheduler::Duration now) {
    const double seconds = std::chrono::duration<double>(now - refilled_).count();
    refilled_ = now;
    allowance_ = std::min<double>(limits_.burst, allowance_ + seconds * limits_.perSecond);
    if (allowance_ < 1.0) return false;
    allowance_ -= 1.0;
    return true;
}

void RepeatLog::countLater() {
    if (!tick_) tick_ = scheduler_.after(kWindow, [this] { tick(); });
}

void RepeatLog::tick() {
    tick_ = 0;
    const auto now = scheduler_.now();
    const bool counting = others_ > 0 || std::any_of(lines_.begin(), lines_.end(), [](const Line& l) {
                              return l.repeats > 0;
                          });
    flush();
    // A line that did not come in the last second has stopped repeating.
    std::erase_if(lines_, [&](const Line& l) { return now - l.last >= kWindow; });
    // Still coming: counted again a second from now.
    if (counting) countLater();
}

void RepeatLog::flush() {
    for (Line& l : lines_) {
        if (l.repeats == 0) continue;
        writeOut(l.text + moreInTheLastSecond(std::exchange(l.repeats, 0)));
    }
    if (others_ > 0) {
        const std::string line = "[" + tag_ + "] … " + grouped(std::exchange(others_, 0)) +
                                 " more lines from " + oneLine(source_).toStdString() + " in the last second";
        writeOut(line);
    }
}

} // namespace vellor
