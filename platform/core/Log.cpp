/*
 * Carries a log line from its caller to the captures and the output stream. The log and logLine
 * overloads reduce their input to one UTF-8 line, which goes to the thread's filter if one is set
 * and otherwise to writeLine, where the captures record it and may hold back the printing. A
 * global mutex guards the stream and the list of captures, and each capture has a mutex for its
 * own lines; where both are needed, the global one is taken first. log does not call oneLine, so
 * callers apply it to outside text themselves.
 */
#include "platform/core/Log.h"
#include "platform/core/LineFilter.h"
#include "platform/core/LogStream.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace vellor {

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    bool silence = false;
};

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
std::vector<LogCapture::State*>& captures() {
    static std::vector<LogCapture::State*> c;
    return c;
}
std::FILE*& logStream() {
    static std::FILE* stream = stdout;
    return stream;
}
// The filter of this thread's lines, if any. Null while it takes a line, so
// that what it writes goes out.
thread_local LineFilter* tlFilter = nullptr;

void writeLine(std::string_view line) {
    // Held until the line is flushed, so lines of different threads do not mix and the captures
    // record them in the order they are printed.
    std::lock_guard<std::mutex> lock(sinkMutex());
    bool silenced = false;
    for (auto* s : captures()) {
        std::lock_guard<std::mutex> l(s->mutex);
        s->lines.emplace_back(line);
        // One silencing capture is enough to stop the printing, but the loop goes on so that the
        // others still record the line.
        silenced = silenced || s->silence;
    }
    if (!silenced) {
        std::FILE* out = logStream();
        std::fwrite(line.data(), 1, line.size(), out);
        std::fputc('\n', out);
        std::fflush(out);
    }
}
} // namespace

// The earlier filter is kept in the scope itself, so nested scopes must end in reverse order, on
// the thread that made them.
LineFilterScope::LineFilterScope(LineFilter& filter) : previous_(std::exchange(tlFilter, &filter)) {}
LineFilterScope::~LineFilterScope() { tlFilter = previous_; }

void setLogStream(std::FILE* stream) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    logStream() = stream ? stream : stdout;
}

void logLine(std::string_view line) {
    LineFilter* filter = std::exchange(tlFilter, nullptr);
    if (!filter) return writeLine(line);
    // Restoring in a destructor puts the filter back even when take() throws.
    struct Restore {
        LineFilter* f;
        ~Restore() { tlFilter = f; }
    } restore{filter};
    filter->take(line);
}

void logLine(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    logLine(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void log(std::string_view tag, std::string_view text) {
    std::string line;
    line.reserve(tag.size() + text.size() + 3);
    line += '[';
    line += tag;
    line += "] ";
    line += text;
    logLine(line);
}

void log(std::string_view tag, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    log(tag, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString oneLine(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x20 && c != 0x7f && !text::isBidiControl(c)) {
            out += ch;
            continue;
        }
        switch (c) {
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default: out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

std::string oneLine(std::string_view text) {
    // Reading as UTF-8 also replaces invalid sequences with U+FFFD.
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return oneLine(q).toStdString();
}

LogCapture::LogCapture(bool silence) : state_(new State) {
    // Set before the state is registered: from then on other threads may read it.
    state_->silence = silence;
    std::lock_guard<std::mutex> lock(sinkMutex());
    captures().push_back(state_);
}

LogCapture::~LogCapture() {
    {
        // writeLine holds this mutex for its whole walk over the captures, so once the block ends
        // no thread is still adding to the state and it can be deleted.
        std::lock_guard<std::mutex> lock(sinkMutex());
        auto& c = captures();
        c.erase(std::remove(c.begin(), c.end(), state_), c.end());
    }
    delete state_;
}

std::vector<std::string> LogCapture::lines() const {
    // The caller gets a copy and can go through it while other threads keep logging.
    std::lock_guard<std::mutex> l(state_->mutex);
    return state_->lines;
}

// Takes no lock here: indexOf locks the same mutex, which is not recursive.
bool LogCapture::contains(std::string_view fragment) const { return indexOf(fragment) >= 0; }

bool LogCapture::hasLine(std::string_view exact) const {
    std::lock_guard<std::mutex> l(state_->mutex);
    return std::any_of(state_->lines.begin(), state_->lines.end(),
                       [&](const std::string& s) { return s == exact; });
}

int LogCapture::count(std::string_view fragment) const {
    std::lock_guard<std::mutex> l(state_->mutex);
    // Counts lines, not occurrences: a line holding the fragment twice adds one.
    return static_cast<int>(std::count_if(state_->lines.begin(), state_->lines.end(), [&](const std::string& s) {
        return s.find(fragment) != std::string::npos;
    }));
}

int LogCapture::indexOf(std::string_view fragment, int from) const {
    std::lock_guard<std::mutex> l(state_->mutex);
    // A negative `from` starts at 0; one past the end skips the loop and gives -1.
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < state_->lines.size(); ++i)
        if (state_->lines[i].find(fragment) != std::string::npos) return static_cast<int>(i);
    return -1;
}

void LogCapture::clear() {
    // Later lines are numbered from 0 again, so an index obtained before this no longer fits.
    std::lock_guard<std::mutex> l(state_->mutex);
    state_->lines.clear();
}

} // namespace vellor
