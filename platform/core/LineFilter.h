#pragma once
// A filter of log lines, for one thread at a time: while a LineFilterScope
// lives, every line logged on the thread that made it goes to its filter in
// place of the output. The filter may write it (through logLine, which then
// goes straight out), count it or drop it. A scope made inside another wins
// until it goes.
#include <string_view>

namespace vellor {

class LineFilter {
public:
    virtual void take(std::string_view line) = 0;

protected:
    ~LineFilter() = default;
};

class LineFilterScope {
public:
    explicit LineFilterScope(LineFilter& filter);
    ~LineFilterScope();
    LineFilterScope(const LineFilterScope&) = delete;
    LineFilterScope& operator=(const LineFilterScope&) = delete;

private:
    LineFilter* previous_;
};

} // namespace vellor
