/*
 * Gets a song analysis from either a server or a local Python script and reads the JSON that comes
 * back. askAnalysisServer and runAnalysisScript both end in an AnswerOutcome: the raw answer as a
 * list of byte pieces, or an AnalysisError that names the service and the kind of failure. The
 * lenient functions then parse such bytes and pick out fields, treating a missing or mistyped
 * field as absent and not as an error. Log text and user messages are cut to size along the way,
 * since a script can write a great deal.
 */
#include "app/services/AnalysisRun.h"

#include "app/services/HttpClient.h"
#include "app/services/ProcessAwait.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"

#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <cmath>
#include <limits>

namespace vellor {

QString AnalysisError::message() const {
    // The two services word the same failure differently; everything that is not tempoKey gets the
    // section analysis wording.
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
    // Reached only by a kind that matches none of the cases.
    return text;
}

QString AnalysisError::shortMessage() const {
    constexpr qsizetype kMax = 200;
    AnalysisError brief = *this;
    // Cut before message() adds its prefix, so the prefix survives: a traceback ending in
    // "ValueError: x" becomes "Detection failed: ValueError: x". Ahead of :: C++ looks only for
    // namespaces and types, so text:: is the namespace although text is also a field.
    brief.text = text::lastLine(text);
    return text::shortened(oneLine(brief.message()), kMax);
}

QString AnalysisError::describe() const {
    // Builds forms such as processFailed("Cancelled"); the text goes in as it is, with no escaping
    // of quotes.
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

AnalysisError cancelledRun(AnalysisError::Service service) {
    // Cancellation has no kind of its own: it is a processFailed told apart by its text, so
    // message() gives "Detection failed: Cancelled" for tempoKey.
    return AnalysisError{service, AnalysisError::Kind::processFailed, QStringLiteral("Cancelled")};
}

QString analysisServerBase() {
    // Routes are appended directly to this base, so trailing slashes are taken off. An unset
    // setting gives an empty string, which askAnalysisServer refuses as a serverBase before
    // sending anything.
    QString base = QSettings().value(QStringLiteral("analysisServerURL")).toString().trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

namespace lenient {

// Gives the full length of a long list, including elements that were not kept. 0 can mean an empty
// list, a key missing from the answer or one not asked for.
std::size_t Answer::lengthOf(const char* key) const {
    for (const auto& [name, length] : listLengths)
        if (name == key) return length;
    return 0;
}

Result<Answer, AnalysisError> object(const QByteArray& bytes, AnalysisError::Service service,
                                     const std::vector<LongList>& longLists) {
    Answer answer;
    // Filled in the order of longLists, so that listAt indexes both.
    for (const LongList& l : longLists) answer.listLengths.emplace_back(l.key, 0);
    // While a long list of the top-level object is read, its elements past
    // the list's `keep` are counted and let go one by one, so a list of
    // millions never stands in memory.
    std::string key;                          // the top-level key being read
    std::size_t listAt = longLists.size();    // its LongList, if it is one
    const auto reading = [&](int depth, Json::parse_event_t event, Json& parsed) {
        using E = Json::parse_event_t;
        // Depth 1 is directly inside the top-level object. A key of the same name deeper down does
        // not start a list.
        if (depth == 1 && event == E::key) {
            key = parsed.get<std::string>();
            listAt = longLists.size();
            for (std::size_t i = 0; i < longLists.size(); ++i)
                if (key == longLists[i].key) listAt = i;
            // A key seen again: its last value is the one read.
            if (listAt < longLists.size()) answer.listLengths[listAt].second = 0;
            return true;
        }
        // Elements of a top-level list report depth 2, and the contents of an element lie deeper,
        // so an object counts once however many fields it has.
        if (listAt == longLists.size() || depth != 2) return true;
        // An element of the list ends: a value, or an object or list closed.
        if (event == E::value || event == E::object_end || event == E::array_end) {
            std::size_t& n = answer.listLengths[listAt].second;
            // Returning false makes the parser discard the element. With keep at 2 and five
            // elements, the count reaches 5 while the first two stay in the JSON.
            return ++n <= longLists[listAt].keep;
        }
        return true;
    };
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Checked on the raw text, before the parser builds anything.
    if (json::nestedTooDeep(text))
        return fail(AnalysisError{service, AnalysisError::Kind::other,
                                  QStringLiteral("The answer is not JSON: ") +
                                      QString::fromUtf8(json::kTooDeep.data(), qsizetype(json::kTooDeep.size()))});
    try {
        answer.json = Json::parse(text.begin(), text.end(), reading);
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at ...": the reader's
        // words without its code, and never the megabytes it may quote.
        QString why = QString::fromUtf8(e.what());
        // Leaves just the words after the bracketed code.
        if (why.startsWith(QLatin1Char('['))) why = why.mid(why.indexOf(QLatin1Char(']')) + 1).trimmed();
        why = text::shortened(why, 300);
        return fail(AnalysisError{service, AnalysisError::Kind::other, QStringLiteral("The answer is not JSON: ") + why});
    }
    // Valid JSON such as [1, 2] fails here with parseError, while unreadable text failed above
    // with other, whose message carries no service prefix.
    if (!answer.json.is_object())
        return fail(AnalysisError{service, AnalysisError::Kind::parseError, QStringLiteral("Invalid JSON")});
    return answer;
}

std::optional<QString> text(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    // A number or null under the key counts as absent; nothing is converted to a string.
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
    // Only the value read is held to the range; the fallback is returned even when it lies
    // outside, so a caller can use one that marks "no tempo".
    return std::isfinite(v) && v >= kMinTempo && v <= kMaxTempo ? v : fallback;
}

// Accepts a whole number however it is written: 120 and 120.0 both give 120, while 120.5 gives
// nothing.
std::optional<qint64> whole(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_integer()) {
        // The parser stores non-negative integers as unsigned, and one above the qint64 maximum
        // would turn into a wrong value in the conversion.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return it->get<qint64>();
    }
    // The range must be tested before the cast below, as converting an out-of-range double to an
    // integer is undefined.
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
        // One wrong element rejects the whole list, so positions never shift against a parallel
        // list. An empty array is still a valid, empty result.
        if (!e.is_number()) return std::nullopt;
        out.push_back(e.get<double>());
    }
    return out;
}

// As with numbers, a single element of another type rejects the list; otherwise the objects are
// copied out and outlive obj.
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

// The parameters are taken by value so that they live in the coroutine while it is suspended.
QCoro::Task<AnswerOutcome> askAnalysisServer(AnalysisRoute route, QString audioFile, CancelToken cancel) {
    const QUrl url(route.config.serverBase + route.route, QUrl::StrictMode);
    // A base that is empty, lacks a host or uses another scheme is reported as an unavailable
    // server without any request.
    const bool usable = !route.config.serverBase.isEmpty() && url.isValid() && !url.host().isEmpty() &&
                        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (!usable) co_return fail(failure(route, AnalysisError::Kind::serverUnavailable));
    const auto reply = co_await http::uploadFile(url, audioFile, route.config.serverTimeout, cancel);
    // An upload that gives no reply and one that breaks in transport keep their own texts; a
    // completed exchange with any status but 200 becomes serverUnavailable.
    if (!reply) co_return fail(failure(route, AnalysisError::Kind::other, reply.error()));
    if (reply->transportError) co_return fail(failure(route, AnalysisError::Kind::other, *reply->transportError));
    if (!reply->isHttp() || reply->status != 200) co_return fail(failure(route, AnalysisError::Kind::serverUnavailable));
    // One piece, in the same shape as a script's output, so callers handle both alike.
    co_return std::vector<QByteArray>{reply->body};
}

namespace {

// Standard error as the log gets it: its last kLoggedErrorLines lines, each
// cut to kLoggedLineChars characters, with a first line saying what was
// left out. `dropped` bytes before `kept` were not kept at all.
QString errorForLog(const QByteArray& kept, qint64 dropped) {
    QString text = text::decodeUtf8Strict(kept);
    if (text.isEmpty() && !kept.isEmpty()) return {}; // not UTF-8: nothing to show
    // Marks that the first kept line may begin in the middle.
    if (dropped > 0) text.prepend(QStringLiteral("…"));
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype leftLines = 0;
    if (lines.size() > kLoggedErrorLines) {
        // Counted from the front because the end is what stays: with a limit of 40, 45 lines lose
        // their first 5.
        leftLines = lines.size() - kLoggedErrorLines;
        lines = lines.mid(leftLines);
    }
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // The number quoted is the length of the full line, since it is read before the
        // assignment.
        if (line.size() > kLoggedLineChars) line = line.left(kLoggedLineChars) + QStringLiteral("… (%1 characters)").arg(line.size());
    }
    QString out = lines.join(QLatin1Char('\n'));
    // With 500 bytes dropped and 5 lines cut, the head reads "(500 bytes and 5 lines before these
    // left out)".
    if (dropped > 0 || leftLines > 0) {
        QString head = QStringLiteral("(");
        if (dropped > 0) head += QStringLiteral("%1 bytes").arg(dropped);
        if (dropped > 0 && leftLines > 0) head += QStringLiteral(" and ");
        if (leftLines > 0) head += QStringLiteral("%1 lines").arg(leftLines);
        out = head + QStringLiteral(" before these left out)\n") + out;
    }
    return out;
}

// Why a run that did not succeed failed, when its standard error says nothing.
QString howItEnded(const ProcessResult& r) {
    // Tested first, because a crashed process has no exit status of its own to quote.
    if (r.end == ProcessResult::End::crashed) return QStringLiteral("The analysis stopped unexpectedly (it crashed)");
    return QStringLiteral("The analysis ended with exit status %1").arg(r.exitCode);
}

} // namespace

QCoro::Task<AnswerOutcome> runAnalysisScript(AnalysisRoute route, QString audioFile, QStringList arguments,
                                             CancelToken cancel) {
    // An already cancelled run ends here, before Python or the script is looked for.
    if (isCancelled(cancel)) co_return fail(cancelledRun(route.service));
    const auto python = findPython(route.config.pythonCandidates);
    if (!python) co_return fail(failure(route, AnalysisError::Kind::pythonNotFound));
    const auto script = findScript(route.scriptName, route.config.scriptPlaces);
    if (!script) co_return fail(failure(route, AnalysisError::Kind::scriptNotFound));

    // Children start in a private folder, so the audio path must not be relative.
    ProcessRequest request(*python, QStringList{*script, QFileInfo(audioFile).absoluteFilePath()} + arguments);
    request.timeout = route.config.runTimeout;
    request.maxOutputBytes = kMaxAnswerBytes;
    request.keptErrorBytes = kKeptErrorBytes;
    // The answer is handed on as it was collected, without first being joined into one large
    // buffer.
    request.outputInPieces = true;
    request.cancellation = std::move(cancel);
    // A config without a scheduler uses the real one; a given one lets the caller control the
    // timeout's clock.
    const ProcessResult r = co_await runProcessAsync(std::move(request), route.config.scheduler ? *route.config.scheduler : realScheduler());
    if (r.end == ProcessResult::End::failedToStart) co_return fail(failure(route, AnalysisError::Kind::other, r.failure));

    // One log line (none when the script wrote nothing) and a message
    // without the script's final line break.
    const QString err = errorForLog(r.standardError, r.standardErrorDropped);
    // Logged before the outcome is sorted out, so runs that timed out or were cancelled leave
    // their error output in the log too.
    if (!err.trimmed().isEmpty()) log(route.logTag, route.stderrPrefix + err);
    switch (r.end) {
    case ProcessResult::End::timedOut: {
        // The cast drops the remainder: 150 seconds reads as 2 minutes, and anything under a
        // minute gives the text without a number.
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(route.config.runTimeout).count();
        co_return fail(failure(route, AnalysisError::Kind::processFailed,
                               minutes > 0 ? QStringLiteral("Timed out after %1 minutes").arg(minutes)
                                           : QStringLiteral("Timed out")));
    }
    case ProcessResult::End::cancelled: co_return fail(cancelledRun(route.service));
    case ProcessResult::End::outputTooLarge:
        co_return fail(failure(route, AnalysisError::Kind::processFailed,
                               QStringLiteral("The answer is larger than %1 MB").arg(kMaxAnswerBytes / (1024 * 1024))));
    // Normal exits and crashes both come here; succeeded() below separates them.
    default:
        break;
    }
    if (!r.succeeded()) {
        // Its last words: the end of a traceback says what went wrong.
        QString why = err.trimmed().isEmpty() ? howItEnded(r) : err;
        // Keeps the end, so the message has at most 1000 characters of the output after the
        // ellipsis.
        if (why.size() > 1000) why = QStringLiteral("…") + text::lastCharacters(why, 1000);
        co_return fail(failure(route, AnalysisError::Kind::processFailed, why));
    }
    co_return r.standardOutputPieces;
}

// Runs the section script with --check in place of an audio file and reports whether it can work,
// with a text to show. A missing Python or script is an ordinary negative result here, not an
// error.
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
    // The verdict rests on "ok" in standard output; the run's text goes along in either case.
    co_return AnalyserCheck{r.stdoutText().contains(QLatin1String("ok")), r.text()};
}

} // namespace vellor
