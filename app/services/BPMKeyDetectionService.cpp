/*
 * Turns an audio file into one tempo, key and length, or one error. The upload to the server comes
 * first; the local script runs only when that gave no readable answer and the run was not
 * cancelled. Either answer is read as bounded JSON, and fromServer or fromScript then maps its own
 * field names onto the same DetectionResult. holdTempo and holdKey apply the same limits to both,
 * so an unusable tempo or key is recorded as a reason while the rest of the answer still counts.
 */
#include "app/services/BPMKeyDetectionService.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

namespace vellor {
namespace {

constexpr const char* kTag = "BPMKey";
constexpr auto kService = AnalysisError::Service::tempoKey;

} // namespace

BPMKeyDetectionService::Config BPMKeyDetectionService::defaultConfig() {
    Config c;
    c.serverBase = analysisServerBase();
    c.serverTimeout = std::chrono::milliseconds(60000);
    c.pythonCandidates = tempoKeyPythons(paths::toolsDir());
    c.scriptPlaces = ScriptPlaces::defaults();
    return c;
}

BPMKeyDetectionService& BPMKeyDetectionService::shared() {
    // Created on the first call and not deleted, so it takes part in no destruction order at exit.
    // The settings are read at that moment; a server address changed later does not reach this
    // instance.
    static BPMKeyDetectionService* instance = new BPMKeyDetectionService(defaultConfig());
    return *instance;
}

BPMKeyDetectionService::BPMKeyDetectionService(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

AnalysisRoute BPMKeyDetectionService::route() const {
    return AnalysisRoute{config_, kService, QStringLiteral("/detect"), QStringLiteral("detect_bpm_key.py"), kTag, QStringLiteral("Local: ")};
}

QCoro::Task<BPMKeyDetectionService::Outcome> BPMKeyDetectionService::detect(QString audioFile, CancelToken cancel) {
    // The local run holds the service weakly: one destroyed meanwhile gives
    // noService. Nothing below touches members after a suspension.
    QPointer<BPMKeyDetectionService> self(this);
    const AnalysisRoute r = route();
    const auto server = co_await askAnalysisServer(r, audioFile, cancel);
    // A failed upload passes through readAnswer unchanged, so transport failures, a bad status and
    // an unreadable body all arrive here as one error.
    const Outcome fromServerReply = co_await readAnswer(server, &parseServerResult);
    if (fromServerReply) {
        log(kTag, "✅ Used server detection");
        co_return fromServerReply;
    }
    // Has to come before the fallback: a cancelled request also looks like a server failure, and
    // would otherwise start the script.
    if (isCancelled(cancel)) co_return fail(cancelledRun(kService));
    log(kTag, QStringLiteral("Server failed, trying local: ") + fromServerReply.error().describe());
    if (!self) co_return fail(AnalysisError{kService, AnalysisError::Kind::noService, {}});
    const QStringList args(QStringLiteral("--json"));
    const auto local = co_await runAnalysisScript(r, audioFile, args, cancel);
    const Outcome fromLocal = co_await readAnswer(local, &parseLocalResult);
    co_return fromLocal;
}

BPMKeyDetectionService::Outcome BPMKeyDetectionService::parseServerResult(const QByteArray& body) {
    // The limit applies while the text is read, so a list of 60000 tempos leaves 32 in memory.
    auto a = lenient::object(body, kService, {{"bpm_candidates", kMaxCandidates}});
    if (!a) return fail(a.error());
    return fromServer(a->json);
}

BPMKeyDetectionService::Outcome BPMKeyDetectionService::parseLocalResult(const QByteArray& output) {
    auto a = lenient::object(output, kService, {{"bpmCandidates", kMaxCandidates}, {"keyCandidates", kMaxCandidates}});
    if (!a) return fail(a.error());
    return fromScript(a->json);
}

namespace {

QString num(double v) { return QString::fromStdString(fmt::shortest(v)); }

// The answer's tempo held to the table: none (with why) when it is missing,
// not a number or out of range.
void holdTempo(const nlohmann::json& j, BPMKeyDetectionService::DetectionResult& d, RangeCheck& check) {
    // Set first so that every early return leaves 120 in place; hasTempo looks at bpmMissing, not
    // at this number.
    d.bpm = 120;
    const auto it = j.find("bpm");
    if (it == j.end() || it->is_null()) {
        d.bpmMissing = QStringLiteral("the answer holds no tempo");
        return;
    }
    if (!it->is_number()) {
        d.bpmMissing = QStringLiteral("the answer's tempo is not a number");
        return;
    }
    // Integers convert too: 9223372036854775807 becomes about 9.2e18, fails the range test and
    // leaves a reason, while 128 is taken as 128.0.
    const double v = it->get<double>();
    if (ranges::kTempo.contains(v)) {
        d.bpm = v;
        return;
    }
    d.bpmMissing = QStringLiteral("the answer's tempo %1 is out of range (%2 to %3)")
                       .arg(num(v), num(ranges::kTempo.lo), num(ranges::kTempo.hi));
    check.note(QStringLiteral("bpm %1 is out of range (%2 to %3); no tempo taken")
                   .arg(num(v), num(ranges::kTempo.lo), num(ranges::kTempo.hi)));
}

// The answer's key held to the table: none (with why) when it is missing,
// not a text or longer than a key can be. "" is kept: the analyser found none.
void holdKey(const nlohmann::json& j, BPMKeyDetectionService::DetectionResult& d, RangeCheck& check) {
    const auto it = j.find("key");
    if (it == j.end() || it->is_null()) {
        d.keyMissing = QStringLiteral("the answer holds no key");
        return;
    }
    if (!it->is_string()) {
        d.keyMissing = QStringLiteral("the answer's key is not a text");
        return;
    }
    QString key = QString::fromStdString(it->get_ref<const std::string&>());
    // cut shortens key in place and gives the former length when it did. The shortened text must
    // not reach d.key, since the start of an overlong text is not a key the answer gave.
    if (const std::int64_t had = RangeCheck::cut(key, ranges::kMaxKeyChars); had > 0) {
        d.keyMissing = QStringLiteral("the answer's key is %1 characters long (a key has at most %2)").arg(had).arg(ranges::kMaxKeyChars);
        check.note(QStringLiteral("key of %1 characters is no key; none taken").arg(had));
        return;
    }
    d.key = key;
}

double heldDuration(double seconds) { return ranges::kSongSeconds.contains(seconds) ? seconds : 0.0; }

} // namespace

BPMKeyDetectionService::Outcome BPMKeyDetectionService::fromServer(const nlohmann::json& j) {
    RangeCheck check(QStringLiteral("the analysis server's answer"), kTag);
    DetectionResult d;
    holdTempo(j, d, check);
    holdKey(j, d, check);
    const double confidence = lenient::number(j, "confidence", 0);
    d.bpmConfidence = confidence;
    d.keyConfidence = confidence;
    d.duration = heldDuration(lenient::number(j, "duration", 0));
    // The server's candidates are bare numbers, so a name and a fixed confidence of 0.8 are filled
    // in: [120, 60] becomes algo_0 at 120 and algo_1 at 60. One element that is not a number drops
    // the whole list.
    if (const auto list = lenient::numbers(j, "bpm_candidates")) {
        for (size_t i = 0; i < list->size(); ++i)
            d.bpmCandidates.push_back({QStringLiteral("algo_%1").arg(i), (*list)[i], 0.8});
    }
    if (d.hasKey()) d.keyCandidates.push_back({d.key, confidence});
    return d;
}

BPMKeyDetectionService::Outcome BPMKeyDetectionService::fromScript(const nlohmann::json& j) {
    RangeCheck check(QStringLiteral("the analyser's answer"), kTag);
    DetectionResult d;
    holdTempo(j, d, check);
    d.bpmConfidence = lenient::number(j, "bpmConfidence", 0);
    holdKey(j, d, check);
    d.keyConfidence = lenient::number(j, "keyConfidence", 0);
    d.duration = heldDuration(lenient::number(j, "duration", 0));
    // Names of candidates are for a log line.
    const auto name = [](QString text) {
        RangeCheck::cut(text, ranges::kMaxSectionNameChars);
        return text;
    };
    // An entry that is not an object drops the whole list, but a field missing inside an entry
    // only falls back to an empty name or 0.
    if (const auto list = lenient::objects(j, "bpmCandidates"))
        for (const auto& c : *list)
            d.bpmCandidates.push_back({name(lenient::text(c, "algorithm", QString())), lenient::number(c, "bpm", 0),
                                       lenient::number(c, "confidence", 0)});
    if (const auto list = lenient::objects(j, "keyCandidates"))
        for (const auto& c : *list)
            d.keyCandidates.push_back({name(lenient::text(c, "key", QString())), lenient::number(c, "correlation", 0)});
    return d;
}

} // namespace vellor
