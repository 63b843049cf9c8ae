#pragma once
// Bounds what one source (a peer of a server) makes the program log, however
// much it sends. The lines logged on the owner's thread while a
// RepeatLog::Scope lives go through it:
//  - a line that comes again within a second of its last coming (or one
//    that differs from it only in its numbers) is not written but counted;
//    a second later one line tells how many came: "<the line> … 12,000 more
//    in the last second". While they keep coming the counts are written
//    twice as far apart each time ("… in the last 8 seconds"), up to a
//    minute, and a line counts as repeated when it comes again within that
//    time, so a flood that goes on writes fewer and fewer lines; a time
//    with nothing counted brings it back to a second;
//  - new lines are written at once, up to Limits::burst of them in a row and
//    then Limits::perSecond a second; the ones past that are counted
//    together: "[<tag>] … 3,456 more lines from <source> in the last second".
// So a source writes a few lines a second at most, whatever it repeats or
// varies, while a person's occasional commands are each written as they come.
// Counts still open are written when the RepeatLog goes. Main thread (the
// owner's); the counting runs on its Scheduler's clock.
#include "platform/core/LineFilter.h"
#include "platform/core/Scheduler.h"

#include <QString>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vellor {

class RepeatLog final : public LineFilter {
public:
    struct Limits {
        int burst = 16;     // new lines written in a row
        int perSecond = 2;  // new lines written a second after the burst
        int tracked = 8;    // lines whose repeats are counted apart
    };

    RepeatLog(std::string tag, QString source, Scheduler& scheduler = realScheduler());
    RepeatLog(std::string tag, QString source, Scheduler& scheduler, Limits limits);
    ~RepeatLog();
    RepeatLog(const RepeatLog&) = delete;
    RepeatLog& operator=(const RepeatLog&) = delete;

    // One whole line ("[Tag] text"): written, or counted.
    void take(std::string_view line) override;
    // Writes the counts that are open now.
    void flush();

    // Lines logged on this thread while it lives go through `log`.
    class Scope {
    public:
        explicit Scope(RepeatLog& log) : scope_(log) {}

    private:
        LineFilterScope scope_;
    };

private:
    struct Line {
        std::string text;  // as first written
        std::string shape; // its numbers left out
        Scheduler::Duration last{}; // when it last came
        long long repeats = 0;      // since its last count line
    };
    void tick();
    void countLater();
    // How soon a line must come again to count as repeated.
    Scheduler::Duration repeatWindow() const;
    bool spendNewLine(Scheduler::Duration now);

    std::string tag_;
    QString source_;
    Scheduler& scheduler_;
    Limits limits_;
    std::vector<Line> lines_; // at most limits_.tracked, oldest first
    double allowance_;        // new lines that may be written now
    Scheduler::Duration refilled_{};
    long long others_ = 0;    // new lines past the allowance since the last count
    Scheduler::Duration span_ = std::chrono::seconds(1); // until the next count
    Scheduler::TaskId tick_ = 0;
};

} // namespace vellor
