#include "app/services/AnalysisRun.h"

#include "app/services/HttpClient.h"
#include "app/services/ProcessAwait.h"
#include "platform/core/Log.h"

#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <cmath>
#include <limits>

namespace vellor {

QString AnalysisError::message() const {
    const bool tk = service == Service::tempoKey;
    switch (kind) {
    case Kind::processFailed: return (tk ? QStringLiteral("Detection failed: ") : QStringLiteral("Analysis failed: ")) + text;
    case Kind::parseError: return (tk ? QStringLiteral("Parse error: ") : QStringLiteral("Failed to parse results: ")) + text;
    case Kind::analysisFailed: return QStringLiteral("Analysis error: ") + text;
    case Kind::pythonNotFound: return tk ? QStringLiteral("Python not found in vellor-tools") : QStringLiteral("Python not found");
    case Kind::scriptNotFound:
        return tk ? QStringLiteral("detect_bpm_key.py not found") : QStringLiteral("analyze_sections.py not found");
    case Kind::noService: return QStringLiteral("Detection service unavailable");
    case Kind::serverUnavailable: return QStringLiteral("Server unavailable");
    case Kind::other: return text;
    }
    return text;
}

QString AnalysisError::describe() const {
    const auto quoted = [this](const char* name) { return QString::fromLatin1(name) + QStringLiteral("(\"") + text + QStringLiteral("\")"); };
    switch (kind) {
    case Kind::processFailed: return quoted("processFailed");
    case Kind::parseError: return quoted("parseError");
    case Kind::analysisFailed: return quoted("analysisFailed");
    case Kind::pythonNotFound: return QStringLiteral("pythonNotFound");
    case Kind::scriptNotFound: return QStringLiteral("scriptNotFound");
    case Kind::noService: return QStringLiteral("noService");
    case Kind::serverUnavailable: return QStringLiteral("serverUnavailable");
    case Kind::other: return text;
    }
    return text;
}

QString analysisServerBase() {
    QString base = QSettings().value(QStringLiteral("analysisServerURL")).toString().trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

namespace lenient {

Result<Json, AnalysisError> object(const QByteArray& bytes, AnalysisError::Service service) {
    Json j;
    try {
        j = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::exception& e) {
        return fail(AnalysisError{service, AnalysisError::Kind::other, QString::fromUtf8(e.what())});
    }
    if (!j.is_object()) return fail(AnalysisError{service, AnalysisError::Kind::parseError, QStringLiteral("Invalid JSON")});
    return j;
}

std::optional<QString> text(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QString text(const Json& obj, const char* key, const QString& fallback) { return text(obj, key).value_or(fallback); }

double number(const Json& obj, const char* key, double fallback) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return fallback;
    return it->get<double>();
}

double tempo(const Json& obj, const char* key, double fallback) {
    const double v = number(obj, key, fallback);
    return std::isfinite(v) && v >= kMinTempo && v <= kMaxTempo ? v : fallback;
}

std::optional<qint64> whole(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return it->get<qint64>();
    }
    const double d = it->get<double>();
    // 2^63 itself does not fit; every double below it that is whole does.
    if (!std::isfinite(d) || std::floor(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

qint64 whole(const Json& obj, const char* key, qint64 fallback) { return whole(obj, key).value_or(fallback); }

std::optional<std::vector<double>> numbers(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_array()) return std::nullopt;
    std::vector<double> out;
    for (const auto& e : *it) {
        if (!e.is_number()) return std::nullopt;
        out.push_back(e.get<double>());
    }
    return out;
}

std::optional<std::vector<Json>> objects(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_array()) return std::nullopt;
    for (const auto& e : *it)
        if (!e.is_object()) return std::nullopt;
    return std::vector<Json>(it->begin(), it->end());
}

} // namespace lenient

namespace {

AnalysisError failure(const AnalysisRoute& r, AnalysisError::Kind kind, QString text = {}) {
    return AnalysisError{r.service, kind, std::move(text)};
}

} // namespace

QCoro::Task<JsonOutcome> askAnalysisServer(AnalysisRoute route, QString audioFile) {
    const QUrl url(route.config.serverBase + route.route, QUrl::StrictMode);
    const bool usable = !route.config.serverBase.isEmpty() && url.isValid() && !url.host().isEmpty() &&
                        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (!usable) co_return fail(failure(route, AnalysisError::Kind::serverUnavailable));
    const auto reply = co_await http::uploadFile(url, audioFile, route.config.serverTimeout);
    if (!reply) co_return fail(failure(route, AnalysisError::Kind::other, reply.error()));
    if (reply->transportError) co_return fail(failure(route, AnalysisError::Kind::other, *reply->transportError));
    if (!reply->isHttp() || reply->status != 200) co_return fail(failure(route, AnalysisError::Kind::serverUnavailable));
    auto j = lenient::object(reply->body, route.service);
    if (!j) co_return fail(j.error());
    co_return std::move(*j);
}

QCoro::Task<JsonOutcome> runAnalysisScript(AnalysisRoute route, QString audioFile, QStringList arguments) {
    const auto python = findPython(route.config.pythonCandidates);
    if (!python) co_return fail(failure(route, AnalysisError::Kind::pythonNotFound));
    const auto script = findScript(route.scriptName, route.config.scriptPlaces);
    if (!script) co_return fail(failure(route, AnalysisError::Kind::scriptNotFound));

    // Children start in a private folder, so the audio path must not be relative.
    ProcessRequest request(*python, QStringList{*script, QFileInfo(audioFile).absoluteFilePath()} + arguments);
    request.timeout = route.config.runTimeout;
    const ProcessResult r = co_await runProcessAsync(std::move(request), route.config.scheduler ? *route.config.scheduler : realScheduler());
    if (r.end == ProcessResult::End::failedToStart) co_return fail(failure(route, AnalysisError::Kind::other, r.failure));

    // One log line (none when the script wrote nothing) and a message
    // without the script's final line break.
    QString err = r.stderrText();
    while (err.endsWith(QLatin1Char('\n')) || err.endsWith(QLatin1Char('\r'))) err.chop(1);
    if (!err.trimmed().isEmpty()) log(route.logTag, route.stderrPrefix + err);
    switch (r.end) {
    case ProcessResult::End::timedOut: {
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(route.config.runTimeout).count();
        co_return fail(failure(route, AnalysisError::Kind::processFailed,
                               minutes > 0 ? QStringLiteral("Timed out after %1 minutes").arg(minutes)
                                           : QStringLiteral("Timed out")));
    }
    case ProcessResult::End::cancelled:
        co_return fail(failure(route, AnalysisError::Kind::processFailed, QStringLiteral("Cancelled")));
    default:
        break;
    }
    if (!r.succeeded()) co_return fail(failure(route, AnalysisError::Kind::processFailed, err));
    auto j = lenient::object(r.standardOutput, route.service);
    if (!j) co_return fail(j.error());
    co_return std::move(*j);
}

QCoro::Task<AnalyserCheck> checkAnalyser(AnalysisServiceConfig config,
                                         std::vector<std::pair<QString, QString>> environment) {
    const auto python = findPython(config.pythonCandidates);
    if (!python)
        co_return AnalyserCheck{false, QStringLiteral("Python 3 not found. Install it with: sudo apt-get install python3")};
    const QString scriptName = QStringLiteral("analyze_sections.py");
    const auto script = findScript(scriptName, config.scriptPlaces);
    if (!script) co_return AnalyserCheck{false, scriptName + QStringLiteral(" not found")};
    ProcessRequest request(*python, {*script, QStringLiteral("--check")});
    request.environment = std::move(environment);
    request.timeout = config.runTimeout;
    const ProcessResult r = co_await runProcessAsync(std::move(request), config.scheduler ? *config.scheduler : realScheduler());
    co_return AnalyserCheck{r.stdoutText().contains(QLatin1String("ok")), r.text()};
}

} // namespace vellor
