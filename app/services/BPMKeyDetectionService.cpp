#include "app/services/BPMKeyDetectionService.h"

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
    static BPMKeyDetectionService* instance = new BPMKeyDetectionService(defaultConfig());
    return *instance;
}

BPMKeyDetectionService::BPMKeyDetectionService(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

AnalysisRoute BPMKeyDetectionService::route() const {
    return AnalysisRoute{config_, kService, QStringLiteral("/detect"), QStringLiteral("detect_bpm_key.py"), kTag, QStringLiteral("Local: ")};
}

QCoro::Task<BPMKeyDetectionService::Outcome> BPMKeyDetectionService::detect(QString audioFile) {
    // The local run holds the service weakly: one destroyed meanwhile gives
    // noService. Nothing below touches members after a suspension.
    QPointer<BPMKeyDetectionService> self(this);
    const AnalysisRoute r = route();
    const auto server = co_await askAnalysisServer(r, audioFile);
    Outcome fromServerReply = server ? fromServer(*server) : Outcome(fail(server.error()));
    if (fromServerReply) {
        log(kTag, "✅ Used server detection");
        co_return fromServerReply;
    }
    log(kTag, QStringLiteral("Server failed, trying local: ") + fromServerReply.error().describe());
    if (!self) co_return fail(AnalysisError{kService, AnalysisError::Kind::noService, {}});
    const QStringList args(QStringLiteral("--json"));
    const auto local = co_await runAnalysisScript(r, audioFile, args);
    if (!local) co_return fail(local.error());
    co_return fromScript(*local);
}

BPMKeyDetectionService::Outcome BPMKeyDetectionService::parseServerResult(const QByteArray& body) {
    auto j = lenient::object(body, kService);
    if (!j) return fail(j.error());
    return fromServer(*j);
}

BPMKeyDetectionService::Outcome BPMKeyDetectionService::parseLocalResult(const QByteArray& output) {
    auto j = lenient::object(output, kService);
    if (!j) return fail(j.error());
    return fromScript(*j);
}

BPMKeyDetectionService::Outcome BPMKeyDetectionService::fromServer(const nlohmann::json& j) {
    DetectionResult d;
    d.bpm = lenient::number(j, "bpm", 120);
    d.key = lenient::text(j, "key", QStringLiteral("C"));
    const double confidence = lenient::number(j, "confidence", 0);
    d.bpmConfidence = confidence;
    d.keyConfidence = confidence;
    d.duration = lenient::number(j, "duration", 0);
    if (const auto list = lenient::numbers(j, "bpm_candidates")) {
        for (size_t i = 0; i < list->size(); ++i)
            d.bpmCandidates.push_back({QStringLiteral("algo_%1").arg(i), (*list)[i], 0.8});
    }
    d.keyCandidates.push_back({d.key, confidence});
    return d;
}

BPMKeyDetectionService::Outcome BPMKeyDetectionService::fromScript(const nlohmann::json& j) {
    DetectionResult d;
    d.bpm = lenient::number(j, "bpm", 120);
    d.bpmConfidence = lenient::number(j, "bpmConfidence", 0);
    d.key = lenient::text(j, "key", QStringLiteral("C major"));
    d.keyConfidence = lenient::number(j, "keyConfidence", 0);
    d.duration = lenient::number(j, "duration", 0);
    if (const auto list = lenient::objects(j, "bpmCandidates"))
        for (const auto& c : *list)
            d.bpmCandidates.push_back({lenient::text(c, "algorithm", QString()), lenient::number(c, "bpm", 0),
                                       lenient::number(c, "confidence", 0)});
    if (const auto list = lenient::objects(j, "keyCandidates"))
        for (const auto& c : *list)
            d.keyCandidates.push_back({lenient::text(c, "key", QString()), lenient::number(c, "correlation", 0)});
    return d;
}

} // namespace vellor
