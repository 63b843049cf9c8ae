/*
 * Checks tempo and key detection by running real child processes, with short shell scripts in
 * place of the Python script. A test writes a fake interpreter and a script below a temporary
 * home, builds a service for that home and waits for the result of detectBPMAndKey(). The script's
 * output, exit status and standard error then decide between a result and an error text. Time
 * limits run on a manually advanced clock, while waits for processes use real time.
 */
#include "app/services/StemSeparationService.h"
#include "platform/core/Log.h"
#include "platform/core/Scheduler.h"
#include "tests/app/services/SeparationTestSupport.h"
#include "tests/fakes/FakeDemucs.h"
#include "tests/fakes/FakeTools.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vellor;
using namespace std::chrono_literals;
using Service = StemSeparationService;
using Kind = Service::SeparationError::Kind;

namespace {

// Holds the temporary home and the paths at which the service looks for its interpreter and
// script. The audio path contains a space, so it also has to survive being passed as one argument.
class BpmScriptTest : public ::testing::Test {
public:
    QString python() const { return home.home() + QStringLiteral("/vellor-tools/bin/python"); }
    QString script() const { return home.home() + QStringLiteral("/RazAzazoz/vellor-tools-scripts/detect_bpm.py"); }
    QString audio() const { return home.path() + QStringLiteral("/My Song.wav"); }

    std::unique_ptr<Service> makeService() {
        // Starts from the normal configuration for a home directory and replaces what would depend
        // on the machine. With the list of system interpreters empty, a Python installed on the
        // machine cannot be picked up. The service gets a pointer to the clock, which must outlive
        // it.
        Service::Config c = Service::Config::forHome(home.home());
        c.tempDir = home.path();
        c.systemPythons = {};
        c.scheduler = &clock;
        return std::make_unique<Service>(c);
    }

    // Declared before the fakes because their initializer reads its path, and members are
    // initialized in order of declaration.
    test::TempHome home;
    fakes::FakeTools fakes{home.path() + QStringLiteral("/fakes")};
    ManualScheduler clock;
    LogCapture logs{true};
};

} // namespace

TEST_F(BpmScriptTest, ScriptOutcomes) {
    struct Case {
        const char* name;
        const char* script; // shell code standing in for the Python script; null: no script
        std::optional<std::pair<double, QString>> result;
        // A failure that the service finds itself, such as unreadable output, carries -1 even
        // though the script exited with 0. Otherwise this is the script's own exit status.
        int code;           // of the failure
        QString message;    // of the failure: one line, its line breaks shown as \n
    };
    // Standard output as a whole must be one object with a numeric tempo and a text key; white
    // space around it and extra members are accepted. The 300000 bytes on standard error would
    // block the script if the service did not keep reading that pipe. For a traceback only the
    // last line that is not blank is reported. The final cases cut a UTF-8 character at the start
    // or end of the error text, and the message must come out without the broken piece.
    const std::vector<Case> cases{
        {"json and a line end", R"(echo '{"bpm": 120, "key": "A minor"}')", std::pair{120.0, QString("A minor")}, 0, ""},
        {"fraction, other members, white space", R"(printf '  \n{"key":"F# major","bpm":92.5,"confidence":0.9}\n\n')",
         std::pair{92.5, QString("F# major")}, 0, ""},
        {"output larger than a pipe holds",
         R"(head -c 300000 /dev/zero | tr '\0' x >&2; printf '{"bpm": 128, "key": "C"}')", std::pair{128.0, QString("C")}, 0, ""},
        {"progress line first", R"(echo 'Loading audio...'; echo '{"bpm": 120, "key": "A minor"}')", std::nullopt, -1,
         "Failed to parse BPM output: Loading audio...\\n{\"bpm\": 120, \"key\": \"A minor\"}"},
        {"no key", R"(echo '{"bpm": 120}')", std::nullopt, -1, "Failed to parse BPM output: {\"bpm\": 120}"},
        {"tempo as text", R"(echo '{"bpm": "120", "key": "C"}')", std::nullopt, -1,
         "Failed to parse BPM output: {\"bpm\": \"120\", \"key\": \"C\"}"},
        {"not UTF-8", R"(printf '{"bpm": 120, "key": "\377"}')", std::nullopt, -1, "Failed to parse BPM output: "},
        {"array", R"(echo '[120, "C"]')", std::nullopt, -1, "Failed to parse BPM output: [120, \"C\"]"},
        {"exit 2 with a traceback: its last line says why",
         R"(echo partial; printf 'Traceback (most recent call last):\n' >&2
            for i in 1 2 3 4 5 6 7 8; do
                printf '  File "/home/user/RazAzazoz/vellor-tools-scripts/detect_bpm.py", line %d, in load\n    y = read(path)\n' $i >&2
            done
            printf 'ValueError: bad audio\n\n' >&2; exit 2)",
         std::nullopt, 2, "BPM detection failed: ValueError: bad audio"},
        {"exit 2 with a traceback whose kept end starts inside a character",
         R"(printf 'Traceback (most recent call last):\n    s = ' >&2; printf '€%.0s' $(seq 2000) >&2
            printf '\nValueError: bad audio\n\n' >&2; exit 2)",
         std::nullopt, 2, "BPM detection failed: ValueError: bad audio"},
        {"exit 3 with standard error that stops inside a character",
         R"(printf 'Traceback (most recent call last):\nValueError: bad audio in caf\303' >&2; exit 3)", std::nullopt, 3,
         "BPM detection failed: ValueError: bad audio in caf"},
        {"no script", nullptr, std::nullopt, -1, ""},
    };
    fakes::writeFakeDemucsPython(python());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so that a case with a null script really runs without one.
        QFile::remove(script());
        if (c.script) fakes::FakeTools::writeScript(script(), QString::fromUtf8(c.script) + "\n");
        fakes.clearCalls();
        logs.clear();
        auto s = makeService();
        const auto r = test::awaitTask(s->detectBPMAndKey(audio()));
        if (c.result) {
            ASSERT_TRUE(r) << r.error().description().toStdString();
            EXPECT_EQ(r->bpm, c.result->first);
            EXPECT_EQ(r->key, c.result->second);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, Kind::demucsFailure);
            EXPECT_EQ(r.error().code, c.code);
            // The script's path is known only at run time, so the message for a missing script is
            // built here and not in the table.
            const QString message = c.script ? c.message : "BPM script not found at " + script();
            // For exit status 2 this gives "Demucs failed (exit 2): BPM detection failed:
            // ValueError: bad audio".
            EXPECT_EQ(r.error().description(), QStringLiteral("Demucs failed (exit %1): ").arg(c.code) + message);
        }
        if (c.script) {
            // The interpreter ran the script on the file, nothing else.
            ASSERT_GE(fakes.calls().size(), 1);
            EXPECT_EQ(fakes.calls()[0], python() + " " + script() + " " + audio());
            EXPECT_TRUE(logs.hasLine(("[BPMDetection] Running: " + python() + " " + script()).toStdString()));
        } else {
            // The missing script must be noticed before the interpreter is started at all.
            EXPECT_TRUE(fakes.calls().isEmpty());
        }
        EXPECT_EQ(logs.contains("[BPMDetection] Detected:"), c.result.has_value());
        EXPECT_FALSE(s->isProcessing());
    }
}

// The script prints the whole number 120, and the log line must still show it as 120.0.
TEST_F(BpmScriptTest, DetectedLineShowsTheTempoWithADecimal) {
    fakes::writeFakeDemucsPython(python());
    fakes::FakeTools::writeScript(script(), QStringLiteral("echo '{\"bpm\": 120, \"key\": \"A minor\"}'\n"));
    auto s = makeService();
    ASSERT_TRUE(test::awaitTask(s->detectBPMAndKey(audio())));
    EXPECT_TRUE(logs.hasLine("[BPMDetection] Detected: 120.0 BPM, key: A minor"));
}

// The script is in place but no interpreter is written, so the search for Python is what fails,
// with its own kind of error.
TEST_F(BpmScriptTest, NoPythonSpeaksOfDemucs) {
    fakes::FakeTools::writeScript(script(), QStringLiteral("echo '{\"bpm\": 120, \"key\": \"C\"}'\n"));
    auto s = makeService();
    const auto r = test::awaitTask(s->detectBPMAndKey(audio()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::pythonNotFound);
    EXPECT_TRUE(r.error().description().startsWith("Python with Demucs not found."));
}

TEST_F(BpmScriptTest, HungScriptEndsAfterTenMinutesOrOnCancel) {
    fakes::writeFakeDemucsPython(python());
    const QString pidFile = home.path() + "/pid";
    // The shell writes its own process number and then waits for a background sleep, so it stays
    // alive until it is ended from outside.
    fakes::FakeTools::writeScript(script(), "echo $$ > '" + pidFile + "'\nsleep 1000 &\nwait\n");
    for (bool byCancel : {false, true}) {
        SCOPED_TRACE(byCancel ? "cancel" : "time-out");
        // Without this the wait below could be satisfied by the number left from the first round.
        QFile::remove(pidFile);
        auto s = makeService();
        std::optional<Result<Service::BPMAndKey, Service::SeparationError>> r;
        // Stores the result when it arrives, so the test can go on and move the clock while the
        // script is running.
        test::detail::storeResult(s->detectBPMAndKey(audio()), &r);
        // The line end shows that the number is completely written and the script is running
        // before the clock moves.
        ASSERT_TRUE(test::waitFor([&] { return test::readFile(pidFile).endsWith('\n'); }, 60s));
        // Nine of the ten minutes must not end the run. One more minute, or a cancel, then has to.
        clock.advance(9min);
        EXPECT_FALSE(r.has_value());
        if (byCancel) s->cancel();
        else clock.advance(1min);
        ASSERT_TRUE(test::waitFor([&] { return r.has_value(); }, 60s));
        ASSERT_FALSE(*r);
        EXPECT_EQ(r->error().kind, byCancel ? Kind::cancelled : Kind::timedOut);
        EXPECT_EQ(r->error().description(), byCancel ? "BPM detection cancelled" : "BPM detection did not finish within 10 minutes");
        // A result alone does not prove that the process ended, so the recorded process must also
        // disappear.
        EXPECT_TRUE(test::waitFor([&] { return test::processGone(test::readFile(pidFile).trimmed().toLongLong()); }, 30s));
    }
}
