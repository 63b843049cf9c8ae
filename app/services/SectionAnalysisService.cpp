/*
 * Finds a song's sections by asking a server first and running a local Python script when that
 * gives no usable answer. analyzeSectionsAsync drives both attempts from one route, and each reply
 * goes through its own static parse function. Those functions bound the JSON while reading it, map
 * it to an AnalysisResult, then hold the sections to the value table, in that order. The parse
 * step uses no member, so a run depends on the object just for the route it takes at the start.
 */
#include "app/services/SectionAnalysisService.h"

#include "app/services/ProcessAwait.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

#include <QCoreApplication>

namespace vellor {
namespace {

constexpr const char* kTag = "SectionAnalysis";
constexpr auto kService = AnalysisError::Service::sections;

// No field is required: an object without "name" becomes "section", missing times become 0 and
// missing bars 1. The confidence is passed in because the two sources differ in whether they
// supply one.
SectionAnalysisService::DetectedSection section(const nlohmann::json& s, double confidence) {
    return {lenient::text(s, "name", QStringLiteral("section")),
            lenient::number(s, "startTime", 0),
            lenient::number(s, "endTime", 0),
            lenient::whole(s, "startBar", 1),
            lenient::whole(s, "endBar", 1),
            confidence};
}

} // namespace

SectionAnalysisService::Config SectionAnalysisService::defaultConfig() {
    Config c;
    c.serverBase = analysisServerBase();
    c.serverTimeout = std::chrono::milliseconds(120000);
    c.pythonCandidates = sectionPythons(paths::toolsDir());
    c.scriptPlaces = ScriptPlaces::defaults();
    return c;
}

// The config is made on the first call and kept from then on, so a server base changed later does
// not reach this instance. It is not deleted, which keeps a QObject destructor from running during
// static destruction, after the application object may be gone.
SectionAnalysisService& SectionAnalysisService::shared() {
    static SectionAnalysisService* instance = new SectionAnalysisService(defaultConfig());
    return *instance;
}

SectionAnalysisService::SectionAnalysisService(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

AnalysisRoute SectionAnalysisService::route() const {
    return AnalysisRoute{config_, kService, QStringLiteral("/analyze"), QStringLiteral("analyze_sections.py"), kTag, QStringLiteral("Local stderr: ")};
}

QCoro::Task<SectionAnalysisService::Outcome> SectionAnalysisService::analyzeSectionsAsync(QString audioFile, double bpm,
                                                                                         qint64 beatsPerBar,
                                                                                         CancelToken cancel) {
    // Everything needed is copied before the first suspension.
    const AnalysisRoute r = route();
    const auto server = co_await askAnalysisServer(r, audioFile, cancel);
    const Outcome fromServerReply = co_await readAnswer(server, &parseServerResult);
    // The test is on the parsed outcome, not on the transfer, so a reply that arrives but cannot
    // be read also leads to the local script.
    if (fromServerReply) {
        log(kTag, "✅ Used server analysis");
        co_return fromServerReply;
    }
    // Without this check a cancel during the server request would look like a server failure and
    // start the script.
    if (isCancelled(cancel)) co_return fail(cancelledRun(kService));
    log(kTag, QStringLiteral("Server failed, trying local: ") + fromServerReply.error().describe());
    QStringList args;
    // A bpm of 0, a negative one and NaN all fail this test. With bpm 0 and beatsPerBar 3 the
    // script gets just "--beats-per-bar" and "3".
    if (bpm > 0) args << QStringLiteral("--bpm") << fmt::qdecimal(bpm);
    args << QStringLiteral("--beats-per-bar") << QString::number(beatsPerBar);
    const auto local = co_await runAnalysisScript(r, audioFile, args, cancel);
    // When both attempts fail, the caller gets the local error; the server's is found in the log
    // alone.
    const Outcome fromLocal = co_await readAnswer(local, &parseLocalResult);
    co_return fromLocal;
}

QCoro::Task<bool> SectionAnalysisService::analyserWorks() { co_return (co_await checkAnalyser(config_)).works; }

void SectionAnalysisService::checkDependencies(std::function<void(bool)> completion) {
    // The coroutine lambda captures nothing and takes its data as parameters, which are kept in
    // the coroutine frame. Captures would belong to the temporary closure, which is gone once this
    // statement ends, while the check may still be suspended.
    [](AnalysisServiceConfig config, std::function<void(bool)> done) -> QCoro::Task<> {
        const bool ok = (co_await checkAnalyser(std::move(config))).works;
        // Never from inside checkDependencies itself, even when no Python is found.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), ok] { done(ok); }, Qt::QueuedConnection);
    }(config_, std::move(completion));
}

namespace {

// The sections past the table's are not even read (see lenient::object).
const std::vector<lenient::LongList> kLongLists{{"sections", std::size_t(ranges::kMaxSections)}};

} // namespace

// lengthOf gives the list's length as sent, not as read. For a reply with 60000 sections, 512 are
// read but holdSections is still told 60000, so `held` can name the real number.
SectionAnalysisService::Outcome SectionAnalysisService::parseServerResult(const QByteArray& body) {
    auto answer = lenient::object(body, kService, kLongLists);
    if (!answer) return fail(answer.error());
    auto a = fromServer(answer->json);
    if (a)
        a->held = holdSections(a->sections, answer->lengthOf("sections"), &DetectedSection::name,
                               QStringLiteral("the analysis server's answer"), kTag);
    return a;
}

SectionAnalysisService::Outcome SectionAnalysisService::parseLocalResult(const QByteArray& output) {
    auto answer = lenient::object(output, kService, kLongLists);
    if (!answer) return fail(answer.error());
    auto a = fromScript(answer->json);
    if (a)
        a->held = holdSections(a->sections, answer->lengthOf("sections"), &DetectedSection::name,
                               QStringLiteral("the analyser's answer"), kTag);
    return a;
}

// The meter is set to 4 and the confidence to 0.85 whatever the reply says about them. A reply
// without a section list is an error, while a list that comes back empty gives a result with no
// sections.
SectionAnalysisService::Outcome SectionAnalysisService::fromServer(const nlohmann::json& j) {
    AnalysisResult a;
    a.bpm = lenient::tempo(j, "bpm", 120);
    a.totalBars = lenient::whole(j, "totalBars", 0);
    a.beatsPerBar = 4;
    const auto list = lenient::objects(j, "sections");
    if (!list) return fail(AnalysisError{kService, AnalysisError::Kind::parseError, QStringLiteral("No sections in response")});
    for (const auto& s : *list) a.sections.push_back(section(s, 0.85));
    return a;
}

SectionAnalysisService::Outcome SectionAnalysisService::fromScript(const nlohmann::json& j) {
    // The script's own error is looked for first, so it wins even when the same output also holds
    // sections.
    if (auto error = lenient::text(j, "error")) {
        RangeCheck::cut(*error, 500); // a message, not a document
        return fail(AnalysisError{kService, AnalysisError::Kind::analysisFailed, *error});
    }
    AnalysisResult a;
    a.bpm = lenient::tempo(j, "bpm", 120);
    a.beatsPerBar = lenient::whole(j, "beatsPerBar", 4);
    a.totalBars = lenient::whole(j, "totalBars", 0);
    const auto list = lenient::objects(j, "sections");
    if (!list) return fail(AnalysisError{kService, AnalysisError::Kind::parseError, QStringLiteral("No sections in output")});
    // Here the script may state a confidence for a section; 0.5 stands in when it does not.
    for (const auto& s : *list) a.sections.push_back(section(s, lenient::number(s, "confidence", 0.5)));
    return a;
}

} // namespace vellor
