/*
 * Checks a stem separation service end to end, with a fake Demucs script in place of the real
 * Python and a manual clock in place of real time. The fixture builds a temporary home, makes
 * services that point into it and records the states they report through changed(). A test first
 * puts the fake where the Python lookup will find it, then starts a run and compares the result,
 * the recorded states, the log and the files on disk. Many of the tests end by checking that no
 * work folder is left, since cleaning up is part of the contract on success, failure, time-out and
 * cancel alike.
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
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

using namespace vellor;
using namespace std::chrono_literals;
using Service = StemSeparationService;
using Kind = Service::SeparationError::Kind;
using JobState = Service::SeparationJob::JobState;

namespace {

// What an observer can see of the service at one changed() signal. Equality is exact, also for the
// progress, because it serves to drop repeats of the same state and not to compare with expected
// values.
struct Snapshot {
    bool processing;
    double progress;
    QString status;
    // Empty while the service has no current job, which is the case at the very start and at the
    // very end of a run.
    std::optional<JobState> job;
    bool operator==(const Snapshot&) const = default;
};

// Each test gets its own fixture, but tests that loop over cases share one between the cases.
// Files, log lines, snapshots and clock time therefore carry over unless the loop clears them.
class SeparationTest : public ::testing::Test {
public:
    SeparationTest() {
        QDir().mkpath(tempDir());
        test::writeFile(input(), "not really audio");
    }

    // The first place the lookup tries, so a fake written here wins over every other Python.
    QString tools() const { return home.home() + QStringLiteral("/vellor-tools/bin/python"); }
    QString tempDir() const { return home.path() + QStringLiteral("/tmp"); }
    QString songs() const { return home.path() + QStringLiteral("/Songs"); }
    QString stemsDir() const { return songs() + QStringLiteral("/song-1.vellor/stems"); }
    QString input() const { return home.path() + QStringLiteral("/in/My Song.mp3"); }
    QString systemPython(int i) const { return home.path() + QStringLiteral("/system/python3-%1").arg(i); }

    // Builds a service confined to the temporary folders and hooks up the recording. Services made
    // in one test all append to the same snapshots.
    std::unique_ptr<Service> makeService() {
        Service::Config c = Service::Config::forHome(home.home());
        c.tempDir = tempDir();
        // These stand in for the machine's own interpreters, so a test can decide that no Python
        // exists at all.
        c.systemPythons = {systemPython(1), systemPython(2)};
        c.scheduler = &clock;
        auto s = std::make_unique<Service>(c);
        // The raw pointer is the sender itself, so it is valid whenever the lambda runs. Capturing
        // the unique_ptr instead is not possible, as it is returned to the caller.
        QObject::connect(s.get(), &Service::changed, [this, raw = s.get()] {
            std::optional<JobState> job;
            if (raw->currentJob()) job = raw->currentJob()->state;
            Snapshot now{raw->isProcessing(), raw->progress(), raw->statusMessage(), job};
            // Signals that change nothing visible are folded into one snapshot. Expected lists
            // thus fix the order of the states, not the number of signals.
            if (snapshots.empty() || !(snapshots.back() == now)) snapshots.push_back(now);
            // The output folder has to be read here, while the job exists: once the run is over
            // currentJob() is empty.
            if (raw->currentJob() && raw->currentJob()->state == JobState::complete)
                completedOutput = raw->currentJob()->outputDir;
        });
        return s;
    }

    // Runs one separation with the standard song and waits for its result. Tests that must act
    // during a run start the task themselves and use storeResult().
    Result<QString, Service::SeparationError> separate(Service& s) {
        return test::awaitTask(s.separateAndInstall(input(), QStringLiteral("song-1"), QStringLiteral("My Song"), songs()));
    }

    // Hidden files are listed too, so a leftover temporary file would show up. Folders are not
    // listed, and a missing stems folder gives an empty list.
    QStringList stemFiles() const { return QDir(stemsDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QStringList workFolders() const {
        return QDir(tempDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList packageEntries() const {
        return QDir(songs() + QStringLiteral("/song-1.vellor"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Declared before the fakes because their folder is derived from its path, and members are
    // initialised in the order of declaration.
    test::TempHome home;
    fakes::FakeTools fakes{home.path() + QStringLiteral("/fakes")};
    ManualScheduler clock;
    LogCapture logs{true};
    std::vector<Snapshot> snapshots;
    std::optional<QString> completedOutput;
};

// Kept in name order, so it can be compared directly with stemFiles().
const QStringList kSixStems{"bass.wav", "drums.wav", "guitar.wav", "other.wav", "piano.wav", "vocals.wav"};

} // namespace

// All candidates exist at first and the winner is deleted after each lookup. This proves the whole
// order with one service, and also that a lookup does not reuse an earlier answer that is gone by
// now.
TEST_F(SeparationTest, PythonLookupFollowsItsOrderAndRunsAfresh) {
    auto s = makeService();
    s->condaEnvName = QStringLiteral("my-env");
    const QString h = home.home();
    const QStringList own{
        h + "/vellor-tools/bin/python",          h + "/miniconda3/envs/my-env/bin/python",
        h + "/anaconda3/envs/my-env/bin/python", h + "/miniforge3/envs/my-env/bin/python",
        h + "/opt/miniconda3/envs/my-env/bin/python", h + "/opt/anaconda3/envs/my-env/bin/python",
    };
    // A conda environment of another name is not taken.
    test::writeFile(h + "/miniconda3/envs/vellor-tools/bin/python", "");
    for (const QString& p : own + QStringList{systemPython(1), systemPython(2)}) test::writeFile(p, "");

    // Remove each winner in turn: the next one in the order takes over.
    for (const QString& p : own) {
        // Without this, a line logged by an earlier lookup could satisfy the check below.
        logs.clear();
        const auto found = s->findPythonPath();
        ASSERT_TRUE(found) << p.toStdString();
        EXPECT_EQ(*found, p);
        EXPECT_TRUE(logs.hasLine(("[StemSeparation] Found Python at: " + p).toStdString()));
        QFile::remove(p);
    }
    for (int i : {1, 2}) {
        logs.clear();
        const auto found = s->findPythonPath();
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, systemPython(i));
        EXPECT_TRUE(logs.hasLine(("[StemSeparation] ⚠️ Using system Python: " + systemPython(i) +
                                  " (demucs may not be installed)")
                                     .toStdString()));
        QFile::remove(systemPython(i));
    }
    // Only the conda environment of the other name is left now, and it still does not count.
    const auto none = s->findPythonPath();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, Kind::pythonNotFound);
    EXPECT_EQ(none.error().description(),
              "Python with Demucs not found. Install via: conda create -n vellor-tools python=3.10 && conda activate "
              "vellor-tools && pip install demucs");
}

// The percentage fills the range from 0.05 to 0.85 of the whole run: 45% gives 0.05 + 0.8 * 0.45 =
// 0.41, and 7% gives 0.106. A percentage counts only with a bar sign right behind it.
TEST_F(SeparationTest, ProgressBarRedraws) {
    struct Case {
        const char* name;
        QByteArray chunk;
        std::vector<std::pair<double, QString>> updates;
    };
    const QByteArray bar = "\xE2\x96\x88"; // a full block of the progress bar
    const std::vector<Case> cases{
        {"one redraw", "\r 45%|" + bar + bar + "  | 4/10", {{0.41, "Separating stems... 45%"}}},
        {"two redraws in one chunk", "\r 10%|#   \r 45%|####", {{0.13, "Separating stems... 10%"}, {0.41, "Separating stems... 45%"}}},
        {"start and end", "  0%|\r100%|", {{0.05, "Separating stems... 0%"}, {0.85, "Separating stems... 100%"}}},
        {"leading zeros", "\r007%|", {{0.106, "Separating stems... 7%"}}},
        {"no bar after the percent", "45% done\r", {}},
        {"no percent", "Selected model is a bag of 4 models.\n", {}},
        {"chunk cut inside a character", "\r 45%|" + bar.left(2), {}},
        {"the rest of that character", bar.mid(2) + "\r 50%|", {}},
    };
    for (const Case& c : cases) {
        // A new service for each case, so no bytes are carried from one chunk to the next. The
        // last case therefore starts with a stray byte, and its 50% is expected to go unreported
        // along with it.
        auto s = makeService();
        // Drops what the previous case recorded. It also makes sure the first update is stored, as
        // there is nothing left for it to be equal to.
        snapshots.clear();
        s->parseProgressChunk(c.chunk);
        // Must stop the test on a mismatch, because the loop below indexes both lists.
        ASSERT_EQ(snapshots.size(), c.updates.size()) << c.name;
        for (size_t i = 0; i < c.updates.size(); ++i) {
            EXPECT_NEAR(snapshots[i].progress, c.updates[i].first, 1e-9) << c.name;
            EXPECT_EQ(snapshots[i].status, c.updates[i].second) << c.name;
        }
    }
}

TEST_F(SeparationTest, SeparatesIntoTheSongsStemsFolder) {
    fakes::writeFakeDemucsPython(tools());
    auto s = makeService();
    // The six expected stems and the folder names below rest on this default model.
    ASSERT_EQ(s->demucsModel, "htdemucs_6s");
    const auto result = separate(*s);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(*result, stemsDir());
    EXPECT_EQ(stemFiles(), kSixStems);
    EXPECT_EQ(test::readFile(stemsDir() + "/vocals.wav"), fakes::fakeStemWav());
    EXPECT_EQ(completedOutput, stemsDir());
    EXPECT_EQ(packageEntries(), QStringList{"stems"}); // no staging folder left
    EXPECT_EQ(test::readFile(input()), "not really audio");
    EXPECT_TRUE(workFolders().isEmpty());

    // Demucs got the copy in the private work folder and the model.
    const QStringList calls = fakes.calls();
    ASSERT_EQ(calls.size(), 1);
    // The work folder ends in an upper-case UUID without braces: 32 hex digits and 4 dashes make
    // 36 characters. The path is escaped because it may hold characters with a meaning in a
    // pattern.
    const QString work = QRegularExpression::escape(tempDir()) + "/vellor-demucs-[0-9A-F-]{36}";
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(tools()) + " -m demucs -n htdemucs_6s -o " + work +
                                   "/output " + work + "/My Song\\.mp3$")
                    .match(calls[0])
                    .hasMatch())
        << calls[0].toStdString();

    // Message, progress and job state change in separate steps, so the new message shows up while
    // the job is still in its old state, as in "Separation complete!" with movingStems. The last
    // row shows that progress and message outlive the job.
    const std::vector<Snapshot> expected{
        {true, 0, "Preparing separation...", std::nullopt},
        {true, 0, "Preparing separation...", JobState::queued},
        {true, 0.05, "Starting Demucs separation...", JobState::queued},
        {true, 0.05, "Starting Demucs separation...", JobState::separating},
        {true, 0.05, "Separating stems... 0%", JobState::separating},
        {true, 0.41, "Separating stems... 45%", JobState::separating},
        {true, 0.85, "Separating stems... 100%", JobState::separating},
        {true, 0.85, "Moving stems to library...", JobState::separating},
        {true, 0.85, "Moving stems to library...", JobState::movingStems},
        {true, 1.0, "Separation complete!", JobState::movingStems},
        {true, 1.0, "Separation complete!", JobState::complete},
        {false, 1.0, "Separation complete!", std::nullopt},
    };
    ASSERT_EQ(snapshots.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(snapshots[i].processing, expected[i].processing) << i;
        EXPECT_NEAR(snapshots[i].progress, expected[i].progress, 1e-9) << i;
        EXPECT_EQ(snapshots[i].status, expected[i].status) << i;
        EXPECT_EQ(snapshots[i].job, expected[i].job) << i;
    }
    EXPECT_FALSE(s->currentJob());

    EXPECT_TRUE(logs.hasLine("[StemSeparation] 🚀 Running: " + tools().toStdString() + " -m demucs -n htdemucs_6s My Song.mp3"));
    EXPECT_TRUE(logs.contains("[StemSeparation] ✅ Demucs finished successfully"));
    EXPECT_TRUE(logs.contains("/output/htdemucs_6s/My Song"));
    EXPECT_TRUE(logs.hasLine("[StemSeparation] ✅ Installed stem: vocals.wav"));
    EXPECT_TRUE(logs.hasLine("[StemSeparation] ✅ All 6 stems installed for 'My Song'"));
}

// Covers where a result may lie below the output folder and what installing does to stems already
// there. The mode tells the fake how to lay out its output, and the log line tells which search
// found it.
TEST_F(SeparationTest, ResultSearchAndInstallation) {
    struct Case {
        const char* mode;
        std::function<void(SeparationTest&)> before; // stems folder content before the run
        QString foundLog;                            // the search's log line, from its "Found" on
        QStringList stems;                           // stems folder afterwards (empty with error)
        std::optional<Kind> error;
    };
    // One file that a run replaces and one that Demucs does not make, which has to survive every
    // run.
    const auto withOldStems = [](SeparationTest& t) {
        QDir().mkpath(t.stemsDir());
        test::writeFile(t.stemsDir() + "/vocals.wav", "old vocals");
        test::writeFile(t.stemsDir() + "/click.wav", "my click");
    };
    const std::vector<Case> cases{
        {"", withOldStems, "Found output at: <out>/htdemucs_6s/My Song", kSixStems + QStringList{"click.wav"}, {}},
        {"step2", {}, "Found output at: <out>/htdemucs_6s/renamed (6 stems)", kSixStems, {}},
        {"step3", {}, "Found output (recursive) at: <out>/deep/er", kSixStems, {}},
        // Only lower-case ".wav" files with a name are stems.
        {"mixed", {}, "Found output at: <out>/htdemucs_6s/My Song", {"vocals.wav"}, {}},
        // A result folder without WAVs is no result.
        {"nowav", withOldStems, "", {"click.wav", "vocals.wav"}, Kind::outputNotFound},
        // Something that is not a file where a stem goes: nothing is installed.
        {"",
         [&](SeparationTest& t) {
             // The folder named drums.wav is missing from the expected list because stemFiles()
             // lists files only. The old vocals.wav must stay as well, although nothing blocks
             // that stem itself.
             withOldStems(t);
             QDir().mkpath(t.stemsDir() + "/drums.wav");
         },
         "Found output at:",
         {"click.wav", "vocals.wav"},
         Kind::fileSystem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.error ? " (fails)" : ""));
        // Stems installed by the case before would otherwise count as results of this one.
        QDir(songs()).removeRecursively();
        logs.clear();
        fakes::writeFakeDemucsPython(tools());
        test::ScopedEnv mode("VELLOR_FAKE_DEMUCS", c.mode);
        if (c.before) c.before(*this);
        auto s = makeService();
        const auto result = separate(*s);
        EXPECT_EQ(result.ok(), !c.error);
        // The error may be read only if there is one; a wrong outcome has already been reported by
        // the line above.
        if (c.error && !result) {
            EXPECT_EQ(result.error().kind, *c.error);
        }
        // click.wav was appended after the six stems, while the folder listing comes in name
        // order.
        QStringList expectedStems = c.stems;
        expectedStems.sort();
        EXPECT_EQ(stemFiles(), expectedStems);
        if (c.stems.contains("vocals.wav")) {
            // Both sides are truth values: after a success the old text must be gone, after a
            // failure it must still be there.
            EXPECT_EQ(test::readFile(stemsDir() + "/vocals.wav") == "old vocals", c.error.has_value());
        }
        if (c.stems.contains("click.wav")) {
            EXPECT_EQ(test::readFile(stemsDir() + "/click.wav"), "my click");
        }
        EXPECT_TRUE(workFolders().isEmpty());
        EXPECT_FALSE(packageEntries().join(",").contains("staging"));
        const auto lines = logs.lines();
        QString found;
        for (const auto& l : lines)
            if (QString::fromStdString(l).contains("Found output")) found = QString::fromStdString(l);
        // Cuts the log prefix and replaces the random work folder by a fixed marker, so the line
        // can be compared with the text in the table.
        found.replace(QRegularExpression(".*\\] "), "")
            .replace(QRegularExpression(QRegularExpression::escape(tempDir()) + "/vellor-demucs-[0-9A-F-]{36}/output"),
                     "<out>");
        // A case without an expected line demands that none was logged. startsWith() alone would
        // accept any line there.
        EXPECT_TRUE(c.foundLog.isEmpty() ? found.isEmpty() : found.startsWith(c.foundLog)) << found.toStdString();
        if (c.error == Kind::outputNotFound) {
            EXPECT_TRUE(result.error().description().startsWith("Demucs output not found at " + tempDir() + "/vellor-demucs-"));
            EXPECT_TRUE(result.error().description().endsWith("/output"));
        }
    }
}

// A failing run reports the exit code together with the raw output, from the first redraw of the
// progress bar to the final error line, carriage returns included.
TEST_F(SeparationTest, DemucsFailureKeepsWhatItWrote) {
    fakes::writeFakeDemucsPython(tools());
    test::ScopedEnv mode("VELLOR_FAKE_DEMUCS", "fail");
    auto s = makeService();
    const auto result = separate(*s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::demucsFailure);
    EXPECT_EQ(result.error().code, 1);
    const QString d = result.error().description();
    EXPECT_TRUE(d.startsWith("Demucs failed (exit 1): \r  0%|")) << d.toStdString();
    EXPECT_TRUE(d.endsWith("RuntimeError: CUDA out of memory\n")) << d.toStdString();
    EXPECT_FALSE(s->isProcessing());
    EXPECT_FALSE(s->currentJob());
    // The last progress message stays in place after a failure; the error itself is passed on only
    // through the result.
    EXPECT_EQ(s->statusMessage(), "Separating stems... 100%");
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stemsDir()));
}

TEST_F(SeparationTest, NoPythonFailsAfterTheInputWasCopied) {
    auto s = makeService();
    const auto result = separate(*s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::pythonNotFound);
    // Message and progress stand at the step before Demucs runs, which shows how far the run got
    // before the lookup failed.
    EXPECT_EQ(s->statusMessage(), "Starting Demucs separation...");
    EXPECT_DOUBLE_EQ(s->progress(), 0.05);
    EXPECT_FALSE(s->isProcessing());
    EXPECT_TRUE(workFolders().isEmpty());

    // The system's Python is used all the same, with a warning.
    fakes::writeFakeDemucsPython(systemPython(2));
    // The same service is used again, so a failed run must not block the next one.
    ASSERT_TRUE(separate(*s));
    EXPECT_TRUE(logs.contains("⚠️ Using system Python: " + systemPython(2).toStdString()));
    EXPECT_EQ(stemFiles(), kSixStems);
}

TEST_F(SeparationTest, ModelIsFixedWhenTheRunStarts) {
    fakes::writeFakeDemucsPython(tools());
    auto s = makeService();
    // Stays empty until the run has ended, so has_value() tells when it is over.
    std::optional<Result<QString, Service::SeparationError>> result;
    test::detail::storeResult(
        s->separateAndInstall(input(), QStringLiteral("song-1"), QStringLiteral("My Song"), songs()), &result);
    // The next import switches to four stems while this run copies its input.
    s->demucsModel = QStringLiteral("htdemucs");
    // The limit here is real time. The service's own time limit cannot strike, because nobody
    // moves the manual clock.
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }, 120s));
    ASSERT_TRUE(*result);
    ASSERT_EQ(fakes.calls().size(), 1);
    EXPECT_TRUE(fakes.calls()[0].contains(" -n htdemucs_6s -o ")) << fakes.calls()[0].toStdString();
    // The result folder bears the model's name too, so the search has to go by the model of the
    // start and not by the changed member.
    EXPECT_TRUE(logs.contains("/output/htdemucs_6s/My Song"));
    EXPECT_EQ(stemFiles(), kSixStems);
}

// Both ways to stop a hanging Demucs must give the same clean end: the processes gone, the work
// folder removed and no stems folder made. Only the kind of error and its text differ.
TEST_F(SeparationTest, TimeOutAndCancelEndDemucsAndCleanUp) {
    struct Case {
        const char* name;
        std::function<void(SeparationTest&, Service&)> stop;
        Kind kind;
        QString description;
    };
    const std::vector<Case> cases{
        {"time-out", [](SeparationTest& t, Service&) { t.clock.advance(60min); }, Kind::timedOut,
         "Demucs did not finish within 60 minutes"},
        {"cancel", [](SeparationTest&, Service& s) { s.cancel(); }, Kind::cancelled, "Separation cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::writeFakeDemucsPython(tools());
        const QString pidFile = home.path() + "/pids";
        // Otherwise the second case would read the process ids of the first and go on before its
        // own Demucs is running.
        QFile::remove(pidFile);
        test::ScopedEnv mode("VELLOR_FAKE_DEMUCS", "hang");
        test::ScopedEnv pids("VELLOR_FAKE_DEMUCS_PIDS", pidFile.toLocal8Bit().constData());
        auto s = makeService();
        std::optional<Result<QString, Service::SeparationError>> result;
        test::detail::storeResult(
            s->separateAndInstall(input(), QStringLiteral("song-1"), QStringLiteral("My Song"), songs()), &result);
        // The newline comes last, so once it is there the ids are complete and not cut off
        // halfway.
        ASSERT_TRUE(test::waitFor([&] { return test::readFile(pidFile).endsWith('\n'); }, 60s));
        const QStringList ids = QString::fromUtf8(test::readFile(pidFile)).split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(ids.size(), 2);

        // Only the owner may enter the work folder.
        const QStringList work = workFolders();
        ASSERT_EQ(work.size(), 1);
        // In Qt's permission flags the last two hex digits hold the rights of the group and of
        // others. A folder the group may read and enter would give 0x0050 here instead of 0.
        EXPECT_EQ((QFileInfo(tempDir() + "/" + work[0]).permissions() & QFile::Permissions(0x0077)).toInt(), 0);

        // One minute short of the limit the run must still be going. The time-out case leaves the
        // clock at 119 minutes, so for the cancel case this also shows that the limit counts from
        // the start of the run.
        clock.advance(59min);
        EXPECT_FALSE(result.has_value());
        c.stop(*this, *s);
        ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }, 60s));
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error().kind, c.kind);
        EXPECT_EQ(result->error().description(), c.description);
        // The result may arrive a little before the system has removed the processes, hence the
        // wait. The last id still has the newline attached and needs trimming.
        for (const QString& id : ids) EXPECT_TRUE(test::waitFor([&] { return test::processGone(id.trimmed().toLongLong()); }, 30s));
        EXPECT_TRUE(workFolders().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(stemsDir()));
        EXPECT_FALSE(s->isProcessing());
    }
}

TEST_F(SeparationTest, CancelBeforeDemucsStartsEndsTheRun) {
    fakes::writeFakeDemucsPython(tools());
    auto s = makeService();
    std::optional<Result<QString, Service::SeparationError>> result;
    test::detail::storeResult(
        s->separateAndInstall(input(), QStringLiteral("song-1"), QStringLiteral("My Song"), songs()), &result);
    // Called right after the start, without waiting for any step of the run, so the request must
    // be remembered until the run gets to it.
    s->cancel();
    ASSERT_TRUE(test::waitFor([&] { return result.has_value(); }, 120s));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, Kind::cancelled);
    EXPECT_TRUE(fakes.calls().isEmpty());
    EXPECT_TRUE(workFolders().isEmpty());
    // A cancel ends the runs of that moment only.
    ASSERT_TRUE(separate(*s));
}

TEST_F(SeparationTest, BadInputsFailWithoutLeftovers) {
    fakes::writeFakeDemucsPython(tools());
    auto s = makeService();
    // The source path must appear in the message, as it is what tells the user which file could
    // not be read.
    auto missing = test::awaitTask(s->separateAndInstall(home.path() + "/nope.wav", "song-1", "X", songs()));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::fileSystem);
    EXPECT_TRUE(missing.error().description().startsWith("Could not copy " + home.path() + "/nope.wav"));
    // The id becomes part of a folder name in the library, such as song-1.vellor. An id with a
    // slash would lead to another folder, and one with a leading dot would make a hidden one.
    for (const char* id : {"../evil", "a/b", "", ".hidden"}) {
        auto bad = test::awaitTask(s->separateAndInstall(input(), id, "X", songs()));
        ASSERT_FALSE(bad) << id;
        EXPECT_EQ(bad.error().kind, Kind::fileSystem);
    }
    EXPECT_TRUE(fakes.calls().isEmpty());
    EXPECT_TRUE(workFolders().isEmpty());
    // The fixture does not create the library folder, so its absence proves that the refused runs
    // wrote nothing there.
    EXPECT_FALSE(QFileInfo::exists(songs()));
    EXPECT_FALSE(s->isProcessing());
}
