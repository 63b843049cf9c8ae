#pragma once
// One logging helper for the whole program: one line per event on standard
// output, flushed, in the form "[Tag] mark text". Tests capture lines with
// LogCapture. Never call from the audio thread.
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellor {

// Writes one whole line (no trailing newline needed).
void logLine(std::string_view line);
void logLine(const QString& line);

// "[tag] text": text usually begins with the mark, e.g. log("SongManager", "✅ Saved: x").
void log(std::string_view tag, std::string_view text);
void log(std::string_view tag, const QString& text);
inline void log(std::string_view tag, const char* text) { log(tag, std::string_view(text)); }
inline void log(std::string_view tag, const std::string& text) { log(tag, std::string_view(text)); }

// Text from a peer or a file made safe for one log line: control characters
// (line breaks included) are written as escapes (\n, \t, \u001b), so
// such text can neither break a line nor forge another one, and so are the
// characters that reorder what follows them (text::isBidiControl: \u202e),
// so it cannot read other than it is; bytes that are not UTF-8 become U+FFFD.
std::string oneLine(std::string_view text);
QString oneLine(const QString& text);
inline std::string oneLine(const char* text) { return oneLine(std::string_view(text)); }

// Collects every line logged while it lives (from any thread). Lines are still
// printed unless `silence` is set.
class LogCapture {
public:
    explicit LogCapture(bool silence = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;   // any line containing fragment
    bool hasLine(std::string_view exact) const;       // a line exactly equal
    int count(std::string_view fragment) const;
    // Index of the first line containing fragment at or after `from`, or -1.
    int indexOf(std::string_view fragment, int from = 0) const;
    void clear();

    struct State;

private:
    State* state_;
};

} // namespace vellor
