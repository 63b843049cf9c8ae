#pragma once
// What tempo/key detection and section analysis share: asking the analysis
// server (a multipart upload of the audio file), running an analysis script
// with Python on this machine, and reading the JSON object either hands back
// leniently (a value of the wrong kind counts as missing).
#include "app/services/ScriptLocator.h"
#include "engine/Models/ValueRanges.h"
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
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
    // The error named for a log line: "serverUnavailable",
    // "processFailed(\"<text>\")", or a foreign error's text.
    QString describe() const;
    bool operator==(const AnalysisError&) const = default;
};

// Settings "analysisServerURL": the analysis server's base address (scheme,
// host and port, no trailing "/"); empty by default, and then (or when it is
// not a valid address) the services go to their local scripts at once.
QString analysisServerBase();

namespace lenient {

using Json = nlohmann::json;

// The whole text parsed as JSON; the top level must be an object.
// Not JSON: Kind::other with the reader's error; another top level:
// parseError("Invalid JSON").
Result<Json, AnalysisError> object(const QByteArray& bytes, AnalysisError::Service service);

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

using JsonOutcome = Result<nlohmann::json, AnalysisError>;

// POSTs the audio file to serverBase + route. Success only for status 200
// with a JSON object as body; any other status is serverUnavailable.
QCoro::Task<JsonOutcome> askAnalysisServer(AnalysisRoute route, QString audioFile);

// Runs "<python> <script> <audio file> <arguments...>" and reads its standard
// output; standard error is logged after the route's prefix whatever the
// exit status. A run ends after runTimeout, and when the application quits.
QCoro::Task<JsonOutcome> runAnalysisScript(AnalysisRoute route, QString audioFile, QStringList arguments);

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
