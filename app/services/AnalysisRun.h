#pragma once
// What tempo/key detection and section analysis share: asking the analysis
// server (a multipart upload of the audio file), running an analysis script
// with Python on this machine, and reading the JSON object either hands back
// leniently (a value of the wrong kind counts as missing).
#include "app/services/ScriptLocator.h"
#include "app/services/Worker.h"
#include "engine/Models/ValueRanges.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellor {

// A failure of an analysis service. The kinds are the cases of both
// services' error enumerations; `other` carries a foreign error's own text
// (a file that cannot be read, a transport failure, a JSON syntax error, a
// program that cannot be started).
struct AnalysisError {
    enum class Service { tempoKey, sections };
    enum class Kind {
        processFailed,
        parseError,
        analysisFailed,
        pythonNotFound,
        scriptNotFound,
        noService,
        serverUnavailable,
        other
    };
    Service service = Service::tempoKey;
    Kind kind = Kind::other;
    QString text;

    // The user-readable description, e.g. "Detection failed: <text>".
    QString message() const;
    // The description on one short line, for a status line: of a text of
    // several lines (a traceback) only its last line, and at most about
    // 200 characters.
    QString shortMessage() const;
    // The error named for a log line: "serverUnavailable",
    // "processFailed(\"<text>\")", or a foreign error's text.
    QString describe() const;
    bool operator==(const AnalysisError&) const = default;
};

// The failure of a run its caller cancelled: processFailed("Cancelled").
AnalysisError cancelledRun(AnalysisError::Service service);

// Settings "analysisServerURL": the analysis server's base address (scheme,
// host and port, no trailing "/"); empty by default, and then (or when it is
// not a valid address) the services go to their local scripts at once.
QString analysisServerBase();

// The most an analysis answer may be, from the server or the analyser: a
// full answer (the table's 512 sections) takes a small part of it.
inline constexpr qsizetype kMaxAnswerBytes = 16 * 1024 * 1024;
// What of the analyser's standard error is kept (its end), and what of that
// reaches the log.
inline constexpr qsizetype kKeptErrorBytes = 64 * 1024;
inline constexpr int kLoggedErrorLines = 40;
inline constexpr int kLoggedLineChars = 500;

namespace lenient {

using Json = nlohmann::json;

// A list of the answer's top-level object that may run long: at most `keep`
// of its elements are held while the answer is read.
struct LongList {
    const char* key;
    std::size_t keep;
};

// An answer's top-level object, and the number of elements each LongList
// had in the answer (only the first `keep` are in `json`).
struct Answer {
    Json json;
    std::vector<std::pair<std::string, std::size_t>> listLengths;
    std::size_t lengthOf(const char* key) const;
};

// The whole text parsed as JSON; the top level must be an object.
// Not JSON: Kind::other with the reader's error; another top level:
// parseError("Invalid JSON").
Result<Answer, AnalysisError> object(const QByteArray& bytes, AnalysisError::Service service,
                                     const std::vector<LongList>& longLists = {});

// A field under `key` of the stated kind, or the fallback when the key is
// missing, null or holds another kind.
QString text(const Json& obj, const char* key, const QString& fallback);
std::optional<QString> text(const Json& obj, const char* key);
double number(const Json& obj, const char* key, double fallback);
// A tempo a song can have (the engine's tempo range); anything else a
// server or script sends (9223372036854775807) counts as missing.
inline constexpr double kMinTempo = ranges::kTempo.lo;
inline constexpr double kMaxTempo = ranges::kTempo.hi;
double tempo(const Json& obj, const char* key, double fallback);
// A number whose value is whole (4 and 4.0, not 4.5) and fits 64 bits.
qint64 whole(const Json& obj, const char* key, qint64 fallback);
std::optional<qint64> whole(const Json& obj, const char* key);
// Lists count as missing unless every element has the stated kind.
std::optional<std::vector<double>> numbers(const Json& obj, const char* key);
std::optional<std::vector<Json>> objects(const Json& obj, const char* key);

} // namespace lenient

// Where a service finds its analysis (the settings and this machine's
// places by default; tests point it elsewhere).
struct AnalysisServiceConfig {
    QString serverBase;                    // empty or invalid: no request
    std::chrono::milliseconds serverTimeout{60000};
    QStringList pythonCandidates;          // tried in order
    ScriptPlaces scriptPlaces;
    std::chrono::milliseconds runTimeout = std::chrono::minutes(10);
    Scheduler* scheduler = nullptr;        // null: the real one
};

// How a service reaches its analysis: its configuration and its fixed names.
struct AnalysisRoute {
    AnalysisServiceConfig config;
    AnalysisError::Service service = AnalysisError::Service::tempoKey;
    QString route;                         // "/detect"
    QString scriptName;                    // "detect_bpm_key.py"
    const char* logTag = "";               // "BPMKey"
    QString stderrPrefix;                  // "Local: "
};

// Holds sections read from an answer (at most the table's 512 were read,
// see LongList; `inAnswer` it had) to the table: names cut to its length.
// Logs what it held, as `source` says, and gives it for a status line
// ("the first 512 of 60000 sections kept; 3 names cut to 64 characters"),
// or empty when it held nothing.
template <class Section, class Name>
QString holdSections(std::vector<Section>& sections, std::size_t inAnswer, Name Section::*name, const QString& source,
                     const char* tag) {
    RangeCheck check(source, tag);
    QStringList held;
    if (inAnswer > sections.size()) {
        check.note(QStringLiteral("sections holds %1 sections; the first %2 kept").arg(inAnswer).arg(sections.size()));
        held << QStringLiteral("the first %1 of %2 sections kept").arg(sections.size()).arg(inAnswer);
    }
    int cut = 0;
    for (Section& s : sections)
        if (RangeCheck::cut(s.*name, ranges::kMaxSectionNameChars) > 0) ++cut;
    if (cut > 0) {
        check.note(QStringLiteral("%1 section names longer than %2 characters cut there").arg(cut).arg(ranges::kMaxSectionNameChars));
        held << QStringLiteral("%1 names cut to %2 characters").arg(cut).arg(ranges::kMaxSectionNameChars);
    }
    return held.join(QStringLiteral("; "));
}

// An answer as it came (the reply's body, or the script's standard output
// in the pieces it was read in), to be joined and read by the service off
// the main thread: it may be megabytes.
using AnswerOutcome = Result<std::vector<QByteArray>, AnalysisError>;

// POSTs the audio file to serverBase + route. Success only for status 200,
// with the body (at most 1 MB); any other status is serverUnavailable.
// `cancel` aborts the request.
QCoro::Task<AnswerOutcome> askAnalysisServer(AnalysisRoute route, QString audioFile, CancelToken cancel = {});

// Runs "<python> <script> <audio file> <arguments...>" and hands back its
// standard output, at most kMaxAnswerBytes (more ends the run as failed).
// Standard error is logged after the route's prefix whatever the exit
// status: its last kLoggedErrorLines lines, each cut to kLoggedLineChars.
// A failed run's error names why: its last words on standard error, or
// how it ended (crashed, exit status). A run ends after runTimeout, when
// `cancel` is cancelled (its processes killed: cancelledRun), and when the
// application quits.
QCoro::Task<AnswerOutcome> runAnalysisScript(AnalysisRoute route, QString audioFile, QStringList arguments,
                                             CancelToken cancel = {});

// An answer read off the main thread by `reader` (a service's parse*); a
// failure to get one is handed on as it is.
template <class Outcome>
QCoro::Task<Outcome> readAnswer(AnswerOutcome answer, Outcome (*reader)(const QByteArray&)) {
    if (!answer) co_return fail(answer.error());
    auto read = [pieces = std::move(*answer), reader] {
        QByteArray whole;
        if (pieces.size() == 1) {
            whole = pieces.front();
        } else {
            qsizetype size = 0;
            for (const QByteArray& p : pieces) size += p.size();
            whole.reserve(size);
            for (const QByteArray& p : pieces) whole += p;
        }
        return reader(whole);
    };
    Outcome out = co_await onWorker(read);
    co_return out;
}

// The analyser's own test, as the analysis runs it: the first Python of the
// candidates runs "analyze_sections.py --check" (the script hands over to
// the analyser, which tests itself). It works when standard output holds
// "ok"; otherwise `output` says why (what the run printed, or what is
// missing). `environment` is set on top of the application's own. Runs end
// after runTimeout.
struct AnalyserCheck {
    bool works = false;
    QString output;
};
QCoro::Task<AnalyserCheck> checkAnalyser(AnalysisServiceConfig config,
                                         std::vector<std::pair<QString, QString>> environment = {});

} // namespace vellor
