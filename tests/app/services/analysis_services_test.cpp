// Tempo/key detection and section analysis: the analysis server (a loopback
// fake), the local scripts (fakes run by the real Python, then the real
// scripts and analyser), and the analyser check.
#include "analyzer/AudioFile.h"
#include "analyzer/Synth.h"
#include "app/services/BPMKeyDetectionService.h"
#include "app/services/HttpClient.h"
#include "app/services/SectionAnalysisService.h"
#include "platform/core/Log.h"
#include "tests/app/services/AnalysisTestSupport.h"
#include "tests/fakes/FakeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vellor;
using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using Kind = AnalysisError::Kind;

namespace {

// Drives the tempo/key and the section services through their public calls and checks what comes
// back, what is logged and what was sent. A run tries the server first and falls back to a Python
// script when the server gives no usable answer, so tests give the two sides different values to
// tell which one answered. The fixture builds a fresh folder layout and configuration for each
// test; its helpers create a service, run its coroutine on the event loop and return the outcome.
// Tests that must act in the middle of a run, by deleting the service or moving the clock, create
// the service themselves.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Holds the scratch folder, the audio file and a server for one test. The server is not contacted
// unless a test passes its base URL to config(), so a plain config() gives a local run.
class AnalysisServices : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(resources());
        audio = dir.filePath(QStringLiteral("my song é.wav"));
        // The length is given because the bytes contain NULs, at which a plain C string would end.
        // The NULs, the line break and the leading dashes would show up an upload that treats the
        // audio as text or as part of the multipart framing. The é and the space in the name do
        // the same for the file name.
        test::writeFile(audio, QByteArray("RIFF\0\0\0\0WAVE-bytes\r\n--not-a-boundary", 35));
    }
    QString resources() const { return dir.filePath(QStringLiteral("res")); }
    QString script(const char* name) const { return resources() + QLatin1Char('/') + QLatin1String(name); }

    // The interpreter is fixed to one candidate and the three script places lie in the test's own
    // folder, so a script is found only if the test wrote it there. The two-second limit keeps the
    // stalled-server case short.
    AnalysisServiceConfig config(QString base = {}) const {
        AnalysisServiceConfig c;
        c.serverBase = std::move(base);
        c.serverTimeout = 2s;
        c.pythonCandidates = {kPython};
        c.scriptPlaces = ScriptPlaces{resources(), dir.filePath(QStringLiteral("tools")), dir.filePath(QStringLiteral("data"))};
        return c;
    }

    // The service lives until finish() returns, so the coroutine can use it throughout. On a
    // time-out finish() has already recorded a failure and returns nothing; the default error
    // stands in so that callers can still read an outcome.
    BPMKeyDetectionService::Outcome detect(const AnalysisServiceConfig& c, const QString& file) {
        BPMKeyDetectionService service(c);
        auto r = test::finish(service.detect(file));
        return r ? std::move(*r) : BPMKeyDetectionService::Outcome(fail(AnalysisError{}));
    }
    // Works as detect() does. The tempo and the beats per bar are passed on to the service, and
    // tests give values other than the defaults where it matters whether they reach the result.
    SectionAnalysisService::Outcome analyze(const AnalysisServiceConfig& c, const QString& file,
                                            double bpm = 120, qint64 beatsPerBar = 4) {
        SectionAnalysisService service(c);
        auto r = test::finish(service.analyzeSectionsAsync(file, bpm, beatsPerBar));
        return r ? std::move(*r) : SectionAnalysisService::Outcome(fail(AnalysisError{}));
    }

    test::TempHome home;
    QTemporaryDir dir;
    FakeHttpServer server;
    QString audio;
};

} // namespace

TEST(MultipartBody, PartHeaderIsByteExactAndNameCannotAddHeaders) {
    // The quote would end the file name early and the CR LF would start a new header line. They
    // must come out as %22, %0D and %0A, which keeps the whole name inside its one quoted value.
    const auto b = http::fileUploadBody(QStringLiteral("a\"b\r\nX-Evil: 1.wav"), "DATA", "audio/wav", "BOUNDARY");
    EXPECT_EQ(b.data, QByteArray("--BOUNDARY\r\n"
                                 "Content-Disposition: form-data; name=\"file\"; filename=\"a%22b%0D%0AX-Evil: 1.wav\"\r\n"
                                 "Content-Type: audio/wav\r\n\r\n"
                                 "DATA\r\n--BOUNDARY--\r\n"));
    EXPECT_EQ(b.contentType(), QByteArray("multipart/form-data; boundary=BOUNDARY"));
    // Without a boundary argument the body makes its own, in the upper-case 8-4-4-4-12 form of a
    // UUID. That is 36 characters, the size the upload test expects.
    const auto fresh = http::fileUploadBody(QStringLiteral("x.wav"), "");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QString::fromLatin1(fresh.boundary)).hasMatch());
}

TEST_F(AnalysisServices, UploadIsByteForByteAndOnlyStatus200Counts) {
    // The script says 99 and the server's valid answer says 128, so the tempo alone tells which
    // side was used.
    test::writeFakeScript(script("detect_bpm_key.py"), R"({"bpm": 99, "key": "D minor"})");
    struct Case {
        const char* label;
        FakeHttpServer::Response response;
        bool fromServer;
        const char* logged; // the failure named after "Server failed, trying local: "
    };
    // The 201 and 500 answers carry a body that would parse, so their status must be what rejects
    // them. The last three cases are failures of other kinds: status 200 with an unusable body,
    // and no answer within the time limit. Each of these has its own text in the log.
    const Case cases[] = {
        {"200", {200, R"({"bpm": 128, "key": "A", "confidence": 0.9, "duration": 10.5})"}, true, ""},
        {"201", {201, R"({"bpm": 128})"}, false, "serverUnavailable"},
        {"204", {204, {}}, false, "serverUnavailable"},
        {"404", {404, "no"}, false, "serverUnavailable"},
        {"500", {500, R"({"bpm": 128})"}, false, "serverUnavailable"},
        {"503", {503, {}}, false, "serverUnavailable"},
        {"200, empty body", {200, {}}, false, "The answer is not JSON: parse error at line 1, column 1"},
        {"200, not an object", {200, "[1]"}, false, "parseError(\"Invalid JSON\")"},
        {"stall", FakeHttpServer::stall(), false, "The request timed out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A server for this case alone, hiding the fixture's, so that the request count below
        // starts at zero.
        FakeHttpServer server;
        server.respond("/detect", c.response);
        LogCapture log(true);
        const auto r = detect(config(server.baseUrl()), audio);
        ASSERT_TRUE(r.ok()) << r.error().message().toStdString();
        EXPECT_EQ(r->bpm, c.fromServer ? 128 : 99);
        EXPECT_EQ(log.contains("[BPMKey] ✅ Used server detection"), c.fromServer);
        if (!c.fromServer) {
            // The position is checked before it is used as an index, since a missing line would
            // give a negative one.
            const int at = log.indexOf("[BPMKey] Server failed, trying local: ");
            ASSERT_GE(at, 0);
            EXPECT_NE(log.lines()[static_cast<size_t>(at)].find(c.logged), std::string::npos) << log.lines()[static_cast<size_t>(at)];
        }

        // Exactly one request, also after a 5xx or a time-out: the service goes on to the script
        // and does not ask again.
        ASSERT_EQ(server.requests().size(), 1u);
        const auto& req = server.requests()[0];
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.target, "/detect");
        const QByteArray type = req.header("Content-Type");
        ASSERT_TRUE(type.startsWith("multipart/form-data; boundary="));
        // The prefix checked above is 30 characters long, so what follows it is the boundary. It
        // is read from the request because it is made anew for an upload, and the expected body is
        // then built around it.
        const QByteArray boundary = type.mid(30);
        EXPECT_EQ(boundary.size(), 36);
        EXPECT_EQ(req.body, "--" + boundary + "\r\n" +
                                "Content-Disposition: form-data; name=\"file\"; filename=\"my song \xC3\xA9.wav\"\r\n"
                                "Content-Type: audio/wav\r\n\r\n" +
                                test::readFile(audio) + "\r\n--" + boundary + "--\r\n");
    }
}

TEST_F(AnalysisServices, ServerRepliesAreReadLeniently) {
    using D = BPMKeyDetectionService;
    // The server gives one confidence for everything, so 0.9 lands on the tempo, on the key and on
    // the single key candidate made from the key. Its tempo candidates are bare numbers; they are
    // named by position, algo_0 and algo_1, and get 0.8 each.
    const auto full = D::parseServerResult(R"({"bpm": 128, "confidence": 0.9, "bpm_candidates": [128, 64], "key": "Am"})");
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->bpmConfidence, 0.9);
    EXPECT_EQ(full->keyConfidence, 0.9);
    EXPECT_EQ(full->bpmCandidates, (std::vector<D::BPMCandidate>{{"algo_0", 128, 0.8}, {"algo_1", 64, 0.8}}));
    EXPECT_EQ(full->keyCandidates, (std::vector<D::KeyCandidate>{{"Am", 0.9}}));

    // What the answer lacks is not made up: no key, and the reasons.
    const auto empty = D::parseServerResult("{}");
    ASSERT_TRUE(empty.ok());
    // The tempo 120 is a default here, not a finding. The two reasons at the end are what tells it
    // from a real answer of 120.
    EXPECT_EQ(*empty, (D::DetectionResult{120, 0, {}, "", 0, {}, 0, "the answer holds no tempo", "the answer holds no key"}));
    // One entry that is not a number empties the whole candidate list: the valid 128 goes with the
    // "x".
    const auto mixed = D::parseServerResult(R"({"bpm": "fast", "bpm_candidates": [128, "x"], "key": 5})");
    ASSERT_TRUE(mixed.ok());
    EXPECT_EQ(mixed->bpm, 120);
    EXPECT_TRUE(mixed->bpmCandidates.empty());
    EXPECT_EQ(mixed->key, "");
    EXPECT_EQ(mixed->bpmMissing, "the answer's tempo is not a number");
    EXPECT_EQ(mixed->keyMissing, "the answer's key is not a text");
    // Held to the song's table: a tempo out of 20…400 and an overlong key
    // are none; a length out of a day is 0; 32 candidates at most.
    QByteArray many = "[";
    for (int i = 0; i < 100; ++i) many += QByteArray(i ? "," : "") + "120";
    // Each value breaks one limit, and the answer as a whole is still accepted. The key has 33
    // characters, one over the limit, and is dropped, not shortened; the candidate list is cut
    // from 100 entries.
    const auto wild = D::parseServerResult(R"({"bpm": 1e308, "duration": -3, "key": ")" + QByteArray(33, 'K') +
                                           R"(", "bpm_candidates": )" + many + "]}");
    ASSERT_TRUE(wild.ok());
    EXPECT_EQ(wild->bpm, 120);
    EXPECT_EQ(wild->bpmMissing, "the answer's tempo 1e+308 is out of range (20 to 400)");
    EXPECT_EQ(wild->key, "");
    EXPECT_EQ(wild->keyMissing, "the answer's key is 33 characters long (a key has at most 32)");
    EXPECT_EQ(wild->duration, 0);
    EXPECT_EQ(wild->bpmCandidates.size(), D::kMaxCandidates);
    // Positive but far below 20, so a check for mere sign would let it through. An empty key that
    // was sent differs from a key left out: both read as "", but the latter also carries a reason.
    const auto slow = D::parseServerResult(R"({"bpm": 1e-300, "key": ""})");
    ASSERT_TRUE(slow.ok());
    EXPECT_EQ(slow->bpmMissing, "the answer's tempo 1e-300 is out of range (20 to 400)");
    EXPECT_TRUE(slow->hasKey()); // "": the analyser's word that it found none

    using S = SectionAnalysisService;
    // Whole numbers written as 8.0 count as integers, while 4.5 is no bar number and becomes the
    // default 1. The empty section is kept and filled with defaults: the name "section", times 0,
    // bars 1 to 1 and confidence 0.85.
    const auto sections = S::parseServerResult(R"({"totalBars": 8.0, "sections": [{}, {"name": "verse", "startBar": 4.5, "endBar": 8, "startTime": 6}]})");
    ASSERT_TRUE(sections.ok());
    EXPECT_EQ(*sections, (S::AnalysisResult{120, 4, {{"section", 0, 0, 1, 1, 0.85}, {"verse", 6, 0, 1, 8, 0.85}}, 8}));
    // An object in place of the list counts as no sections at all, and that fails the whole
    // answer, unlike the single fields above, which fall back to defaults.
    const auto none = S::parseServerResult(R"({"bpm": 100, "sections": {}})");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), "Failed to parse results: No sections in response");

    // The first 512 sections, names cut to 64 characters, and what was held.
    QByteArray list;
    // Builds S0 to S599, one bar each, with entry 3 given a name of 100 characters. Of the 600 the
    // first 512 stay, so the last one kept is S511, and exactly one name is cut.
    for (int i = 0; i < 600; ++i)
        list += QByteArray(i ? "," : "") + R"({"name": ")" + (i == 3 ? QByteArray(100, 'n') : "S" + QByteArray::number(i)) +
                R"(", "startBar": )" + QByteArray::number(i + 1) + R"(, "endBar": )" + QByteArray::number(i + 1) + "}";
    LogCapture log(true);
    const auto held = S::parseLocalResult(R"({"sections": [)" + list + "]}");
    ASSERT_TRUE(held.ok());
    ASSERT_EQ(held->sections.size(), 512u);
    EXPECT_EQ(held->sections[511].name, "S511");
    EXPECT_EQ(held->sections[3].name, QString(64, 'n'));
    EXPECT_EQ(held->held, "the first 512 of 600 sections kept; 1 names cut to 64 characters");
    EXPECT_TRUE(log.hasLine("[SectionAnalysis] ⚠️ the analyser's answer: sections holds 600 sections; the first 512 kept"));
}

TEST_F(AnalysisServices, SectionServerFallsBackWithoutSectionsAndAlwaysSaysFourBeats) {
    test::writeFakeScript(script("analyze_sections.py"), R"({"bpm": 90, "beatsPerBar": 3, "sections": []})");
    // A tempo without sections is not an answer for this service. The result must hold the
    // script's 90 and none of the server's 100.
    server.respond("/analyze", {200, R"({"bpm": 100})"});
    LogCapture log(true);
    auto r = analyze(config(server.baseUrl()), audio, 90, 3);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->bpm, 90); // the script's
    EXPECT_TRUE(log.hasLine("[SectionAnalysis] Server failed, trying local: parseError(\"No sections in response\")"));

    // An empty list is a valid answer, unlike a missing one, so no fallback follows.
    server.respond("/analyze", {200, R"({"sections": []})"});
    r = analyze(config(server.baseUrl()), audio, 90, 3);
    ASSERT_TRUE(r.ok());
    // What the server leaves out becomes 120 and 4, although the call passed 90 and 3: the
    // caller's values are not filled in for it.
    EXPECT_EQ(*r, (SectionAnalysisService::AnalysisResult{120, 4, {}, 0}));
    EXPECT_TRUE(log.contains("[SectionAnalysis] ✅ Used server analysis"));
    EXPECT_EQ(server.requests().back().target, "/analyze");
}

TEST_F(AnalysisServices, NoRequestWithoutAServerOrAFile) {
    test::writeFakeScript(script("detect_bpm_key.py"), "{}");
    LogCapture log(true);
    // No address, text that is no URL and a scheme that is not HTTP are all treated like a server
    // that is down, and the script answers instead.
    for (const QString& base : {QString(), QStringLiteral("not a url"), QStringLiteral("ftp://127.0.0.1")}) {
        ASSERT_TRUE(detect(config(base), audio).ok());
        EXPECT_TRUE(log.hasLine("[BPMKey] Server failed, trying local: serverUnavailable"));
        // Without this, the line logged for one base would satisfy the check for the next.
        log.clear();
    }
    server.respond("/detect", {200, "{}"});
    // The server would answer here, but the file cannot be read, so there is nothing to upload and
    // no request goes out. The run still succeeds because the fake script never opens the audio.
    ASSERT_TRUE(detect(config(server.baseUrl()), dir.filePath(QStringLiteral("missing.wav"))).ok());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(log.contains("[BPMKey] Server failed, trying local: Could not read"));
}

// Both services against fake scripts run by the real Python.
TEST_F(AnalysisServices, LocalRunsReadScriptsAndReportEachFailure) {
    enum class Svc { key, sections };
    // One run of either service. A result checker that is set also means the run must succeed; a
    // case without one must fail. The script flag decides whether the script exists at all, and
    // the interpreter list can name files that cannot be run.
    struct Case {
        const char* label;
        Svc svc;
        QByteArray out, err;
        int exit = 0;
        QStringList pythons{kPython};
        bool script = true;
        std::function<void(const BPMKeyDetectionService::DetectionResult&)> keyResult;
        std::function<void(const SectionAnalysisService::AnalysisResult&)> sectionResult;
        QString message; // the error's message when the run fails
        const char* logged = nullptr;
    };
    const QString tools = dir.filePath(QStringLiteral("tools"));
    QDir().mkpath(tools + QStringLiteral("/bin"));
    test::writeFile(tools + QStringLiteral("/bin/python3"), "#!/bin/sh\n"); // present, not executable
    const Case cases[] = {
        {"key: empty object", Svc::key, "{}", {}, 0, {kPython}, true,
         [](const auto& d) {
             EXPECT_EQ(d, (BPMKeyDetectionService::DetectionResult{120, 0, {}, "", 0, {}, 0, "the answer holds no tempo",
                                                                   "the answer holds no key"}));
         },
         {}, {}, nullptr},
        {"key: full output, noise on stderr", Svc::key,
         R"({"bpm": 92.5, "bpmConfidence": 0.7, "key": "F# minor", "keyConfidence": 0.6, "duration": 181.2,
             "bpmCandidates": [{"bpm": 92.5, "confidence": 0.7}, {"algorithm": "half", "bpm": 46.25}],
             "keyCandidates": [{"key": "F# minor", "correlation": 0.8}, {}]})",
         "warning: something\n", 0, {kPython}, true,
         [](const auto& d) {
             // Candidates from the script are objects, and what one of them lacks becomes "" or 0.
             // Even the empty one stays in the list. The warning on stderr is logged but does not
             // spoil a run that exits with 0.
             EXPECT_EQ(d, (BPMKeyDetectionService::DetectionResult{
                              92.5, 0.7, {{"", 92.5, 0.7}, {"half", 46.25, 0}}, "F# minor", 0.6, {{"F# minor", 0.8}, {"", 0}}, 181.2}));
         },
         {}, {}, "[BPMKey] Local: warning: something"},
        {"key: exit 2", Svc::key, {}, "bad audio\n", 2, {kPython}, true, {}, {}, "Detection failed: bad audio", "[BPMKey] Local: bad audio"},
        {"key: not JSON", Svc::key, "tempo is 120", {}, 0, {kPython}, true, {}, {}, "not JSON"},
        {"key: JSON then more", Svc::key, "{}\n{}", {}, 0, {kPython}, true, {}, {}, "not JSON"},
        {"key: not an object", Svc::key, "[]", {}, 0, {kPython}, true, {}, {}, "Parse error: Invalid JSON"},
        {"key: no python", Svc::key, "{}", {}, 0, {tools + "/bin/python3", dir.filePath("none")}, true, {}, {},
         "Python not found in vellor-tools"},
        {"key: no script", Svc::key, "{}", {}, 0, {kPython}, false, {}, {}, "detect_bpm_key.py not found"},
        {"sections: error beats sections", Svc::sections,
         R"({"error": "too short", "sections": [{"name": "verse"}]})", {}, 0, {kPython}, true, {}, {}, "Analysis error: too short"},
        {"sections: only bpm", Svc::sections, R"({"bpm": 100})", {}, 0, {kPython}, true, {}, {},
         "Failed to parse results: No sections in output"},
        {"sections: defaults", Svc::sections, R"({"totalBars": 12, "sections": [{}, {"name": "verse 1", "startBar": 2.0, "endBar": 4.5, "confidence": 0.9}]})",
         {}, 0, {kPython}, true, {},
         [](const auto& a) {
             // The bar 2.0 is read as 2, while 4.5 becomes the default 1, even though the section
             // then ends before it starts. The default confidence is 0.5 here, against 0.85 for a
             // server's answer.
             EXPECT_EQ(a, (SectionAnalysisService::AnalysisResult{
                              120, 4, {{"section", 0, 0, 1, 1, 0.5}, {"verse 1", 0, 0, 2, 1, 0.9}}, 12}));
         },
         {}, nullptr},
        // Nothing readable on stderr: how the run ended says why.
        {"sections: invalid UTF-8 on stderr", Svc::sections, {}, "\xff\xfe broken", 1, {kPython}, true, {}, {},
         "Analysis failed: The analysis ended with exit status 1", nullptr},
        {"sections: no python", Svc::sections, "{}", {}, 0, {dir.filePath("none")}, true, {}, {}, "Python not found"},
        {"sections: no script", Svc::sections, "{}", {}, 0, {kPython}, false, {}, {}, "analyze_sections.py not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = script(c.svc == Svc::key ? "detect_bpm_key.py" : "analyze_sections.py");
        // The folder is shared by all the cases, so a script left by the one before would hide a
        // "no script" case.
        QFile::remove(path);
        if (c.script) test::writeFakeScript(path, c.out, c.err, c.exit);
        LogCapture log(true);
        QString message;
        if (c.svc == Svc::key) {
            auto cfg = config();
            cfg.pythonCandidates = c.pythons;
            const auto r = detect(cfg, audio);
            if (r.ok() && c.keyResult) c.keyResult(*r);
            if (!r.ok()) message = r.error().message();
            EXPECT_EQ(r.ok(), bool(c.keyResult));
        } else {
            auto cfg = config();
            cfg.pythonCandidates = c.pythons;
            const auto r = analyze(cfg, audio);
            if (r.ok() && c.sectionResult) c.sectionResult(*r);
            if (!r.ok()) message = r.error().message();
            EXPECT_EQ(r.ok(), bool(c.sectionResult));
        }
        if (!c.message.isEmpty()) {
            // A marker in the table, not the full message: the real text goes on with the line and
            // column of the parse error, so only its beginning is compared.
            if (c.message == QLatin1String("not JSON")) {
                EXPECT_TRUE(message.startsWith(QLatin1String("The answer is not JSON: parse error at line ")))
                    << message.toStdString();
            } else {
                EXPECT_EQ(message, c.message);
            }
        }
        if (c.logged) {
            EXPECT_TRUE(log.hasLine(c.logged)) << c.logged;
        }
        // A script that wrote nothing readable on stderr gives no empty line.
        EXPECT_FALSE(log.hasLine("[BPMKey] Local: "));
        EXPECT_FALSE(log.hasLine("[SectionAnalysis] Local stderr: "));
    }
}

TEST_F(AnalysisServices, ScriptCommandLinesAndWhichScriptIsUsed) {
    // Copies in the tools folder and the data root lose to the resource one.
    for (const QString& place : {resources(), dir.filePath(QStringLiteral("tools")), dir.filePath(QStringLiteral("data"))})
        test::writeFakeScript(place + QStringLiteral("/analyze_sections.py"), R"({"sections": []})");
    const QString absolute = QFileInfo(audio).absoluteFilePath();
    // The tempo is written with a decimal point even when whole, so 120 becomes "120.0". A tempo
    // of 0 leaves out --bpm altogether, while 0 beats per bar is still passed.
    struct Case { double bpm; qint64 beats; QStringList tail; };
    const Case cases[] = {
        {120, 3, {"--bpm", "120.0", "--beats-per-bar", "3"}},
        {92.5, 4, {"--bpm", "92.5", "--beats-per-bar", "4"}},
        {0, 0, {"--beats-per-bar", "0"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(analyze(config(), audio, c.bpm, c.beats).ok());
        EXPECT_EQ(test::fakeScriptArguments(script("analyze_sections.py")), QStringList{absolute} + c.tail);
    }
    // The copy in the tools folder never ran: a script that runs leaves an .args file beside
    // itself, and without one the list is empty.
    EXPECT_TRUE(test::fakeScriptArguments(dir.filePath(QStringLiteral("tools/analyze_sections.py"))).isEmpty());

    // This script exists in the data root alone, so the search must go on past the two places that
    // lack it.
    test::writeFakeScript(dir.filePath(QStringLiteral("data/detect_bpm_key.py")), "{}");
    ASSERT_TRUE(detect(config(), audio).ok());
    EXPECT_EQ(test::fakeScriptArguments(dir.filePath(QStringLiteral("data/detect_bpm_key.py"))),
              (QStringList{absolute, QStringLiteral("--json")}));
}

TEST_F(AnalysisServices, DetectionEndsWithNoServiceWhenTheServiceIsGone) {
    test::writeFakeScript(script("detect_bpm_key.py"), "{}");
    // The delay leaves time to delete the service while its request is open. The 500 would then
    // lead to the local script, which would succeed, so the error expected below shows that the
    // coroutine stopped instead of going on without its service.
    server.respond("/detect", FakeHttpServer::Response(500).after(200ms));
    auto* service = new BPMKeyDetectionService(config(server.baseUrl()));
    auto task = service->detect(audio);
    // The request must have arrived before the service is deleted; otherwise the deletion would
    // not fall in the middle of the server attempt.
    ASSERT_TRUE(server.waitForRequests(1));
    delete service;
    const auto r = test::finish(std::move(task));
    ASSERT_TRUE(r && !r->ok());
    EXPECT_EQ(r->error().message(), "Detection service unavailable");
}

TEST_F(AnalysisServices, AnalyserCheckAnswersFromItsOutput) {
    // The output decides, not the exit status: "ok" followed by exit 3 still counts as working. A
    // missing interpreter or script gives false through the same callback.
    struct Case { const char* label; QByteArray out; int exit; QStringList pythons; bool script; bool expected; };
    const Case cases[] = {
        {"ok", "ok\n", 0, {kPython}, true, true},
        {"ok, then failing", "ok\n", 3, {kPython}, true, true},
        {"other output", "tempo off\n", 1, {kPython}, true, false},
        {"no python", "ok\n", 0, {dir.filePath(QStringLiteral("none"))}, true, false},
        {"no script", "ok\n", 0, {kPython}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(script("analyze_sections.py"));
        if (c.script) test::writeFakeScript(script("analyze_sections.py"), c.out, {}, c.exit);
        auto cfg = config();
        cfg.pythonCandidates = c.pythons;
        SectionAnalysisService service(cfg);
        std::optional<bool> answer;
        int calls = 0;
        // The callback writes to locals of this loop pass, which is why the pass waits for the
        // answer before it ends.
        service.checkDependencies([&](bool ok) {
            answer = ok;
            ++calls;
        });
        EXPECT_FALSE(answer.has_value()); // never from inside the call
        ASSERT_TRUE(test::waitFor([&] { return answer.has_value(); }, 60s));
        EXPECT_EQ(*answer, c.expected);
        if (c.script && c.pythons.front() == kPython) {
            EXPECT_EQ(test::fakeScriptArguments(script("analyze_sections.py")), QStringList{QStringLiteral("--check")});
        }
        // Gives a second call the chance to arrive, so that the count proves there was just one.
        test::pumpEvents(20ms);
        EXPECT_EQ(calls, 1);
    }
}

// No server: the real scripts on the system Python hand over to the real
// analyser, which reads generated audio.
TEST_F(AnalysisServices, RealScriptsAndAnalyser) {
    qputenv("VELLOR_ANALYZER", VELLOR_BINARY_DIR "/app/vellor-analyze");
    const QString realScripts = QStringLiteral(VELLOR_BINARY_DIR "/resources");
    auto cfg = config();
    // Points the search at the built scripts; the other two places stay in the empty test folder,
    // so nothing there can take their place.
    cfg.scriptPlaces.resourceDir = realScripts;

    const QString groove = dir.filePath(QStringLiteral("groove.wav"));
    std::string error;
    ASSERT_TRUE(analysis::writeWav16(groove.toStdString(), analysis::synth::groove(128, 20, 44100), 44100, 2, error));
    const auto tempo = detect(cfg, groove);
    ASSERT_TRUE(tempo.ok()) << tempo.error().message().toStdString();
    EXPECT_NEAR(tempo->bpm, 128, 0.5);
    EXPECT_NEAR(tempo->duration, 20, 0.01);
    // The groove yields no key, and that is a success with an empty key, not a failed run.
    EXPECT_EQ(tempo->key, "");

    const QString song = dir.filePath(QStringLiteral("song.wav"));
    const auto v = analysis::synth::versePart(), ch = analysis::synth::chorusPart();
    ASSERT_TRUE(analysis::writeWav16(song.toStdString(), analysis::synth::song({v, ch, v, ch}, 120, 4, 44100), 44100, 2, error));
    const auto sections = analyze(cfg, song, 120, 4);
    ASSERT_TRUE(sections.ok()) << sections.error().message().toStdString();
    std::vector<QString> names;
    for (const auto& s : sections->sections) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<QString>{"verse 1", "chorus 1", "verse 2", "chorus 2"}));
    // The four parts make 32 bars together. At 120 BPM and 4 beats a bar, each bar lasts 2
    // seconds, so the audio is 64 seconds long.
    EXPECT_EQ(sections->totalBars, 32);

    LogCapture log(true);
    // With no server set, the missing file is first noticed by the analyser itself. Its line on
    // stderr becomes the error's message and is logged as well.
    const auto missing = detect(cfg, dir.filePath(QStringLiteral("missing.wav")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, Kind::processFailed);
    EXPECT_TRUE(missing.error().message().startsWith(QLatin1String("Detection failed: No such audio file: "))) << missing.error().message().toStdString();
    EXPECT_TRUE(log.contains("[BPMKey] Local: No such audio file: "));

    SectionAnalysisService service(cfg);
    std::optional<bool> works;
    service.checkDependencies([&](bool ok) { works = ok; });
    ASSERT_TRUE(test::waitFor([&] { return works.has_value(); }, 60s));
    EXPECT_TRUE(*works);
}

// A script that never ends is stopped after ten minutes (on a manual clock).
TEST_F(AnalysisServices, LocalRunsAndTheCheckEndAfterTenMinutes) {
    // Declared before the services, which hold a pointer to it through the configuration, so it
    // outlives them.
    ManualScheduler clock;
    auto cfg = config();
    cfg.scheduler = &clock;
    // The script leaves its mark before it sleeps, which lets the test see that it is really
    // running.
    const QByteArray hang = "import sys, time\n"
                            "open(sys.argv[0] + '.args', 'w').write('started')\n"
                            "time.sleep(100000)\n";
    test::writeFile(script("detect_bpm_key.py"), hang);
    test::writeFile(script("analyze_sections.py"), hang);
    // Waits for the mark and then removes it. The section script runs twice in this test, and an
    // old mark would make its second run look started too early.
    const auto started = [&](const char* name) {
        const QString args = script(name) + QStringLiteral(".args");
        const bool ok = test::waitFor([&] { return QFile::exists(args); }, 60s);
        QFile::remove(args);
        return ok;
    };
    // Not a moment before the ten minutes are up.
    const auto stopAfterTenMinutes = [&](const std::function<bool()>& ended) {
        clock.advance(std::chrono::minutes(10) - 1ms);
        test::pumpEvents(50ms);
        EXPECT_FALSE(ended());
        clock.advance(1ms);
    };

    BPMKeyDetectionService keys(cfg);
    // Called on the service directly, because the fixture's detect() waits for the end and would
    // leave no chance to move the clock.
    auto detection = keys.detect(audio);
    ASSERT_TRUE(started("detect_bpm_key.py"));
    stopAfterTenMinutes([&] { return detection.isReady(); });
    const auto d = test::finish(std::move(detection));
    ASSERT_TRUE(d && !d->ok());
    EXPECT_EQ(d->error().message(), "Detection failed: Timed out after 10 minutes");

    SectionAnalysisService sections(cfg);
    auto analysis = sections.analyzeSectionsAsync(audio, 120, 4);
    ASSERT_TRUE(started("analyze_sections.py"));
    stopAfterTenMinutes([&] { return analysis.isReady(); });
    const auto a = test::finish(std::move(analysis));
    ASSERT_TRUE(a && !a->ok());
    EXPECT_EQ(a->error().message(), "Analysis failed: Timed out after 10 minutes");

    std::optional<bool> works;
    sections.checkDependencies([&](bool ok) { works = ok; });
    ASSERT_TRUE(started("analyze_sections.py"));
    stopAfterTenMinutes([&] { return works.has_value(); });
    ASSERT_TRUE(test::waitFor([&] { return works.has_value(); }, 60s));
    // A check that runs out of time still answers, with false, so its caller is not left waiting.
    EXPECT_FALSE(*works);
}
