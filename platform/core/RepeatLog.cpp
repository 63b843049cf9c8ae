#include "platform/core/RepeatLog.h"

#include "platform/core/Log.h"

#include <algorithm>
#include <chrono>

namespace vellor {

namespace {
constexpr Scheduler::Duration kWindow = std::chrono::seconds(1);
constexpr Scheduler::Duration kLongestSpan = std::chrono::seconds(64);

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

// "in the last second", "in the last 8 seconds".
std::string inTheLast(Scheduler::Duration span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    return seconds <= 1 ? "in the last second" : "in the last " + std::to_string(seconds) + " seconds";
}

// A line with each run of digits as one '#': lines that differ only in
// their numbers (a tempo, a level, a count) are the same line repeated.
std::string shapeOf(std::string_view line) {
    std::string shape;
    shape.reserve(line.size());
    for (const char c : line) {
        if (c < '0' || c > '9')
            shape += c;
        else if (shape.empty() || shape.back() != '#')
            shape += '#';
    }
    return shape;
}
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
    std::string shape = shapeOf(line);
    const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.shape == shape; });
    if (it != lines_.end() && now - it->last < repeatWindow()) {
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
    // A line back after a quiet second, or the oldest one when too many are
    // followed: what it still counts goes with the other lines' count.
    if (it != lines_.end()) {
        others_ += it->repeats;
        lines_.erase(it);
    } else if (static_cast<int>(lines_.size()) >= limits_.tracked) {
        others_ += lines_.front().repeats;
        lines_.erase(lines_.begin());
    }
    lines_.push_back(Line{std::string(line), std::move(shape), now, 0});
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

Scheduler::Duration RepeatLog::repeatWindow() const { return std::max(kWindow, span_); }

void RepeatLog::countLater() {
    if (!tick_) tick_ = scheduler_.after(span_, [this] { tick(); });
}

void RepeatLog::tick() {
    tick_ = 0;
    const auto now = scheduler_.now();
    const bool counting = others_ > 0 || std::any_of(lines_.begin(), lines_.end(), [](const Line& l) {
                              return l.repeats > 0;
                          });
    flush();
    // A line that did not come again in time has stopped repeating.
    std::erase_if(lines_, [&](const Line& l) { return now - l.last >= repeatWindow(); });
    // Still coming: counted again, twice as long from now (up to kLongestSpan),
    // so a flood that goes on writes fewer and fewer lines. Quiet: back to
    // a second.
    span_ = counting ? std::min<Scheduler::Duration>(span_ * 2, kLongestSpan) : kWindow;
    if (counting) countLater();
}

void RepeatLog::flush() {
    const std::string span = inTheLast(span_);
    for (Line& l : lines_) {
        if (l.repeats == 0) continue;
        writeOut(l.text + " … " + grouped(std::exchange(l.repeats, 0)) + " more " + span);
    }
    if (others_ > 0) {
        writeOut("[" + tag_ + "] … " + grouped(std::exchange(others_, 0)) + " more lines from " +
                 oneLine(source_).toStdString() + " " + span);
    }
}

} // namespace vellor
