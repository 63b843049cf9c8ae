/*
 * Runs whole separation jobs against a fake HTTP server, with a manual clock in place of real
 * waiting between status requests. A test sets the canned replies and the archive, run() drives
 * the job to its end, and the checks then look at the result, the progress texts, the log and the
 * files on disk. The reply position is shared state: a test that runs several jobs must set
 * statusCount back to 0 before each, or the next job starts in the middle of its replies. The
 * first test needs none of this and checks the job id rules directly.
 */
#include "app/services/ServerJob.h"
#include "app/services/ServerSeparationJob.h"
#include "platform/core/Log.h"
#include "platform/core/Scheduler.h"
#include "tests/app/services/SeparationTestSupport.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace vellor;
using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using test::zipOf;
using Kind = CloudSepError::Kind;
using Outcome = Result<QStringList, CloudSepError>;

namespace {

// Bytes that a text-minded upload would spoil: a NUL, a byte that is not valid UTF-8, and an
// ending that looks like the start of a multipart boundary.
const char kAudioBytes[] = "RIFF\0\x01\x02 not really audio \xff\r\n--";
// The length is given because a plain C string would stop at the NUL, after "RIFF". The 1 taken
// off is the literal's own terminator.
const QByteArray kAudio(kAudioBytes, sizeof(kAudioBytes) - 1);

class ServerSeparationTest : public ::testing::Test {
public:
    ServerSeparationTest() {
        QDir().mkpath(tempDir());
        test::writeFile(input(), kAudio);
        server.setHandler([this](const FakeHttpServer::Request& r) { return answer(r); });
    }

    QString tempDir() const { return home.path() + "/tmp"; }
    QString input() const { return home.path() + "/in/My Song.mp3"; }
    // Not created here: the failure test relies on its absence to show that a failed job makes no
    // stems folder.
    QString stemsDir() const { return home.path() + "/Songs/song-1.vellor/stems"; }
    QString scratch() const { return home.path() + "/scratch"; }

    ServerSeparationOptions options() {
        ServerSeparationOptions o;
        o.serverBase = server.baseUrl();
        o.tempDir = tempDir();
        // The job only borrows the fixture's clock, and run() moves that same clock.
        o.scheduler = &clock;
        return o;
    }

    // The fake server's answers: the submission, the status replies in
    // order (the last one repeats), and the archive.
    FakeHttpServer::Response answer(const FakeHttpServer::Request& r) {
        // Matches the path without its query, so any stem count is accepted here; the test that
        // cares about the count checks the full target.
        if (r.method == "POST" && r.path == "/separate") return submitReply;
        if (r.method == "GET" && r.path == "/status/job-1") {
            // The counter goes up even when the index is held at the last reply: with 3 replies,
            // the fifth request gets index min(4, 2) = 2 and leaves statusCount at 5. The list
            // must not be empty, since size() - 1 would then wrap round to a huge number.
            const size_t i = std::min(statusCount++, statusReplies.size() - 1);
            return {200, statusReplies[i]};
        }
        if (r.method == "GET" && r.path == "/download/job-1") return {200, archive};
        return {404, "Not Found"};
    }

    // Runs one job to its end, moving the clock on whenever it waits.
    Outcome run(ServerSeparationOptions o, std::function<void()> whileWaiting = {}) {
        std::optional<Outcome> out;
        test::detail::storeResult(
            separateViaServer(input(), stemsDir(), 6, [this](const QString& s) { texts << s; }, o), &out);
        // Network replies arrive in real time while the waits between cycles run on the manual
        // clock, so each turn pumps events first and moves the clock only once the job has a timer
        // pending.
        for (;;) {
            EXPECT_TRUE(test::waitFor([&] { return out.has_value() || clock.pendingCount() > 0; }, 60s));
            // Neither a result nor a timer means the 60 s ran out; leaving here turns a stuck job
            // into a failed test instead of an endless loop.
            if (out || clock.pendingCount() == 0) break;
            // Called while the job is waiting, before the clock moves, so a test can change the
            // server or the time between two status requests.
            if (whileWaiting) whileWaiting();
            // One step is one polling cycle. The expected progress texts depend on it: cycle k is
            // shown at 1.5 x k seconds.
            clock.advanceSeconds(1.5);
        }
        return out ? std::move(*out) : fail(CloudSepError{Kind::other, "test: no result"});
    }
    Outcome run() { return run(options()); }

    std::vector<QByteArray> requestTargets() const {
        // Uses the target, query included, so that "?stems=6" can be checked.
        std::vector<QByteArray> out;
        for (const auto& r : server.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
    // Hidden files are listed too, so a leftover dot file in the stems folder would make the
    // comparison fail.
    QStringList stemFiles() const { return QDir(stemsDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // Without NoDotAndDotDot the folder's own "." and ".." entries would make it look occupied.
    bool noWorkLeft() const { return QDir(tempDir()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    test::TempHome home;
    FakeHttpServer server;
    ManualScheduler clock;
    LogCapture logs{true};
    FakeHttpServer::Response submitReply{200, R"({"job_id": "job-1"})"};
    // By default the job is complete at its first status request; a test that lets it get that far
    // has to supply the archive.
    std::vector<QByteArray> statusReplies{R"({"status": "complete", "progress": 1.0, "message": "Done"})"};
    size_t statusCount = 0;
    QByteArray archive;
    QStringList texts;
};

} // namespace

TEST(ServerJobIds, OnlyPlainIdsFormAddresses) {
    for (const char* ok : {"job-1", "A_b-9", "x"}) {
        EXPECT_TRUE(serverjob::isValidJobId(ok)) << ok;
        EXPECT_EQ(serverjob::jobUrl("http://127.0.0.1:8000", "/status/", ok)->toString(),
                  QString("http://127.0.0.1:8000/status/") + ok);
    }
    // Each of these would change the address or break the character rule: a path step, dots plain
    // or percent-encoded, a query, a space, nothing at all, a letter outside ASCII. The last is
    // one character over the limit of 128.
    for (const QString& bad : {QString("a/b"), QString(".."), QString("x?y=1"), QString("a b"), QString("%2e%2e"),
                               QString(""), QString("é"), QString(129, 'a')}) {
        EXPECT_FALSE(serverjob::isValidJobId(bad)) << bad.toStdString();
        // jobUrl refuses a bad id by itself, so a caller that skipped isValidJobId still gets no
        // address.
        EXPECT_FALSE(serverjob::jobUrl("http://127.0.0.1:8000", "/status/", bad)) << bad.toStdString();
    }
    EXPECT_TRUE(serverjob::isValidJobId(QString(128, 'a')));
    // Reading the id and judging it are separate steps. A missing or non-text id ends a job as
    // uploadFailed, while a text id that cannot form an address ends it as invalidURL.
    EXPECT_EQ(serverjob::jobIdOf(R"({"job_id": "abc", "x": 1})"), QString("abc"));
    for (const char* body : {R"({"job_id": 12})", R"(["job_id"])", "job_id", R"({"id": "abc"})", ""})
        EXPECT_FALSE(serverjob::jobIdOf(body)) << body;
}

TEST_F(ServerSeparationTest, UploadsPollsDownloadsAndInstalls) {
    archive = zipOf(scratch(), {{"vocals.wav", "new vocals"}, {"drums.wav", "drums"}});
    const Outcome r = run();
    ASSERT_TRUE(r) << r.error().description().toStdString();
    // The names come back sorted and without their extension, though the archive lists vocals
    // first.
    EXPECT_EQ(*r, (QStringList{"drums", "vocals"}));
    EXPECT_EQ(stemFiles(), (QStringList{"drums.wav", "vocals.wav"}));
    EXPECT_EQ(test::readFile(stemsDir() + "/vocals.wav"), "new vocals");

    // The upload, byte for byte.
    ASSERT_EQ(requestTargets(), (std::vector<QByteArray>{"POST /separate?stems=6", "GET /status/job-1", "GET /download/job-1"}));
    const auto& upload = server.requests()[0];
    const QByteArray type = upload.header("Content-Type");
    // The boundary is an upper-case UUID that differs from run to run, so it is captured and used
    // to build the expected body.
    const QRegularExpression form("^multipart/form-data; boundary=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$");
    const auto m = form.match(QString::fromLatin1(type));
    ASSERT_TRUE(m.hasMatch()) << type.toStdString();
    const QByteArray b = m.captured(1).toLatin1();
    // The part is labelled audio/wav although the file is an .mp3: the label does not follow the
    // extension. The audio's own trailing line break and dashes must survive right before the real
    // boundary.
    EXPECT_EQ(upload.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"My Song.mp3\"\r\n"
                                      "Content-Type: audio/wav\r\n\r\n" + kAudio + "\r\n--" + b + "--\r\n");

    // A first reply of "complete": one progress text, then the download.
    EXPECT_EQ(texts, (QStringList{"Uploading to cloud...", "Cloud: Done... 85% (~90s)", "Downloading stems..."}));
    EXPECT_TRUE(logs.hasLine("[CloudSep] Job submitted: job-1"));
    EXPECT_TRUE(logs.hasLine("[CloudSep] ✅ Downloaded 2 stems"));
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(ServerSeparationTest, ProgressTextsFollowTheEstimate) {
    archive = zipOf(scratch(), {{"vocals.wav", "v"}});
    struct Case {
        const char* name;
        std::function<QByteArray(int cycle)> reply; // "complete" is sent after the last cycle
        int cycles;
        std::map<int, QString> expected; // text of that cycle (elapsed 1.5 s x cycle)
    };
    // Builds a reply that is the same in every cycle, with the extra fields spliced in before the
    // closing brace.
    const auto running = [](const char* extra) {
        return [extra](int) { return QByteArray(R"({"status": "processing")") + extra + "}"; };
    };
    // Without server progress the percentage is elapsed time over 90 s, capped at 85, and the time
    // left is 90 minus elapsed, not below 0. Both are cut to whole numbers: cycle 1 is 1.5 s, so
    // 1.67 shows as 1% and 88.5 as 88 s; cycle 51 is 76.5 s, giving 85% and 13 s. A server value
    // is held to the same cap, so 0.95 shows as 85%.
    const std::vector<Case> cases{
        {"no server progress", running(""), 62,
         {{0, "Cloud: Separating stems... 0% (~90s)"},
          {30, "Cloud: Separating stems... 50% (~45s)"},
          {51, "Cloud: Separating stems... 85% (~13s)"},
          {60, "Cloud: Separating stems... 85% (~0s)"},
          {61, "Cloud: Separating stems... 85% (~0s)"}}},
        {"server progress above the cap", running(R"(, "progress": 0.95, "message": "Mixing")"), 2,
         {{0, "Cloud: Mixing... 85% (~90s)"}, {1, "Cloud: Mixing... 85% (~88s)"}}},
        {"progress of 0.01 counts as none", running(R"(, "progress": 0.01)"), 31,
         {{30, "Cloud: Separating stems... 50% (~45s)"}}},
        {"standing progress creeps, a new one restarts the creep",
         [](int k) {
             // While the server stays at 0.2 the shown value creeps from 20% to 50% by cycle 60.
             // The change to 0.4 at cycle 61 replaces the crept value, so the display drops to
             // 40%. The time left ignores all this and stays at 0 from 90 s on.
             return QByteArray(R"({"status": "running", "progress": )") + (k <= 60 ? "0.2" : "0.4") + "}";
         },
         63,
         {{0, "Cloud: Separating stems... 20% (~90s)"},
          {60, "Cloud: Separating stems... 50% (~0s)"},
          {61, "Cloud: Separating stems... 40% (~0s)"},
          {62, "Cloud: Separating stems... 40% (~0s)"}}},
        {"messages that are no text, and other statuses",
         [](int k) {
             // An empty message and a numeric one both fall back to the default text. "COMPLETE"
             // in capitals does not end the job, which is why a third cycle follows. The list has
             // to hold one entry for each of the case's cycles.
             const char* replies[] = {R"({"status": "queued", "message": ""})", R"({"status": "COMPLETE", "message": 5})",
                                      R"({"status": "running", "message": "Loading model"})"};
             return QByteArray(replies[k]);
         },
         3,
         {{0, "Cloud: Separating stems... 0% (~90s)"},
          {1, "Cloud: Separating stems... 1% (~88s)"},
          {2, "Cloud: Loading model... 3% (~87s)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusReplies.clear();
        // The replies are laid out in advance, one per cycle, so the index handed to reply() is
        // the cycle in which the job will see it.
        for (int k = 0; k < c.cycles; ++k) statusReplies.push_back(c.reply(k));
        statusReplies.push_back(R"({"status": "complete"})");
        statusCount = 0;
        texts.clear();
        const Outcome r = run();
        ASSERT_TRUE(r) << r.error().description().toStdString();
        // "Uploading...", one text per cycle, the final "complete" cycle, "Downloading stems...".
        ASSERT_EQ(texts.size(), c.cycles + 3);
        // Shifted by one because texts[0] is the upload text: cycle 30 is found at texts[31].
        for (const auto& [cycle, text] : c.expected) EXPECT_EQ(texts[cycle + 1], text) << "cycle " << cycle;
    }
}

TEST_F(ServerSeparationTest, SkippedRepliesAndFailures) {
    struct Case {
        const char* name;
        // Gets both the fixture and the options, so a case can spoil the server's answers, the
        // input file or the job's settings.
        std::function<void(ServerSeparationTest&, ServerSeparationOptions&)> setup;
        Kind kind;
        QString description; // empty: only the kind is checked
        // How far the job got: 0 means it ended before polling. The first case needs 3, since a
        // reply that is not JSON and one without a status are both passed over and polling goes
        // on.
        size_t statusRequests;
    };
    const QByteArray processing = R"({"status": "processing"})";
    const std::vector<Case> cases{
        {"failed with a message",
         [](auto& t, auto&) { t.statusReplies = {"not json", R"({"progress": 0.5})", R"({"status": "failed", "message": "GPU error"})"}; },
         Kind::separationFailed, "Cloud separation failed: GPU error", 3},
        {"failed without a message", [](auto& t, auto&) { t.statusReplies = {R"({"status": "failed"})"}; },
         Kind::separationFailed, "Cloud separation failed: ", 1},
        {"submission without a job id, HTTP error",
         [](auto& t, auto&) { t.submitReply = {500, R"({"detail": "busy"})"}; }, Kind::uploadFailed,
         "Failed to upload to cloud", 0},
        {"job id that is a number", [](auto& t, auto&) { t.submitReply = {200, R"({"job_id": 17})"}; },
         Kind::uploadFailed, "Failed to upload to cloud", 0},
        {"job id with a slash", [](auto& t, auto&) { t.submitReply = {200, R"({"job_id": "a/b"})"}; },
         Kind::invalidURL, "Invalid server URL", 0},
        {"job id of dots", [](auto& t, auto&) { t.submitReply = {200, R"({"job_id": ".."})"}; }, Kind::invalidURL,
         "Invalid server URL", 0},
        {"job id with a query", [](auto& t, auto&) { t.submitReply = {200, R"({"job_id": "x?y=1"})"}; },
         Kind::invalidURL, "Invalid server URL", 0},
        {"no server address", [](auto&, auto& o) { o.serverBase = ""; }, Kind::invalidURL, "Invalid server URL", 0},
        {"input that cannot be read", [](auto& t, auto&) { QFile::remove(t.input()); }, Kind::other, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a working setup, because the one before may have changed the
        // replies. The reset has to come before setup(), which then breaks one thing.
        submitReply = {200, R"({"job_id": "job-1"})"};
        statusReplies = {processing};
        statusCount = 0;
        // Also restores the input for whatever runs next, should a case have removed it.
        test::writeFile(input(), kAudio);
        ServerSeparationOptions o = options();
        c.setup(*this, o);
        const Outcome r = run(o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        if (!c.description.isEmpty()) {
            EXPECT_EQ(r.error().description(), c.description);
        }
        EXPECT_EQ(statusCount, c.statusRequests);
        EXPECT_FALSE(QFileInfo::exists(stemsDir()));
        EXPECT_TRUE(noWorkLeft());
    }

    // An HTTP error reply that does hold a job id starts the polling.
    test::writeFile(input(), kAudio);
    // The body decides, not the HTTP code: the 500 above failed for want of a job id, whereas this
    // 503 carries one and is accepted.
    submitReply = {503, R"({"job_id": "job-1"})"};
    statusReplies = {R"({"status": "failed", "message": "x"})"};
    statusCount = 0;
    EXPECT_EQ(run().error().description(), "Cloud separation failed: x");
    EXPECT_EQ(statusCount, 1u);
}

TEST_F(ServerSeparationTest, GivesUpAfterSixHundredSecondsWithoutWaitingThemOut) {
    statusReplies = {R"({"status": "processing"})"};
    bool jumped = false;
    const Outcome r = run(options(), [&] {
        // Jumps just once, while the job waits after its first status reply. Without the flag the
        // callback could jump again before the count has moved on.
        if (statusCount == 1 && !jumped) {
            jumped = true;
            clock.advanceSeconds(600); // with the cycle's 1.5 s: past the limit
        }
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description(), "Cloud separation timed out");
    // One more request goes out after the jump; its reply does not save the job, as the next cycle
    // starts past the limit.
    EXPECT_EQ(statusCount, 2u); // the limit is checked at the top of a cycle
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(ServerSeparationTest, AFailedStatusRequestEndsTheJob) {
    statusReplies = {R"({"status": "processing"})"};
    // A server of its own, so it can be destroyed in the middle of the job while the fixture's
    // stays up. It still answers through the fixture, so statusCount keeps counting.
    auto gone = std::make_unique<FakeHttpServer>();
    gone->setHandler([this](const FakeHttpServer::Request& r) { return answer(r); });
    ServerSeparationOptions o = options();
    o.serverBase = gone->baseUrl();
    const Outcome r = run(o, [&] {
        // Two requests are the submission and the first status. The server goes away while the job
        // waits, so the next status request finds nobody listening; the null check covers later
        // calls, after the reset.
        if (gone && gone->requests().size() == 2) gone.reset(); // after the first status reply
    });
    ASSERT_FALSE(r);
    // Unlike an unreadable status reply, which is passed over, a request that fails in transport
    // is not tried again.
    EXPECT_EQ(r.error().kind, Kind::other);
    EXPECT_FALSE(r.error().description().isEmpty());
    EXPECT_EQ(statusCount, 1u);
    EXPECT_TRUE(noWorkLeft());
}

TEST_F(ServerSeparationTest, ArchivesInstallTheGoodStemsOrNothing) {
    struct Case {
        const char* name;
        std::function<QByteArray(ServerSeparationTest&)> archive;
        QStringList installed; // empty: "no stems in archive", nothing installed
        const char* reason = "";  // logged when refused
    };
    std::map<QString, QByteArray> many;
    // Padding from f0000.txt to f0999.txt. With vocals.wav that makes 1001 entries, and the
    // archive is refused for the count alone although it holds a good stem.
    for (int i = 0; i < 1000; ++i) many[QString("f%1.txt").arg(i, 4, 10, QChar('0'))] = "";
    many["vocals.wav"] = "new vocals";
    const std::vector<Case> cases{
        {"good, with files that are no stems",
         [](auto& t) {
             // Entries that are no stems are left out without spoiling the rest: an upper-case
             // extension, a name that is only an extension, a text file and a WAV inside a folder.
             // A dangerous entry, as in the cases that follow, refuses the whole archive.
             return zipOf(t.scratch(), {{"vocals.wav", "new vocals"}, {"drums.wav", "drums"}, {"Bass.WAV", "b"},
                                        {".wav", "x"}, {"readme.txt", "r"}, {"sub/other.wav", "o"}});
         },
         {"drums", "vocals"}},
        {"parent folder", [](auto& t) { return zipOf(t.scratch(), {{"vocals.wav", "new vocals"}, {"../up.wav", "x"}}); }, {},
         "points outside the archive"},
        {"absolute path",
         [](auto& t) {
             // The entry is zipped under a harmless name and then renamed in the raw bytes. Both
             // names have the same length, so the archive's stored offsets and lengths stay right,
             // and replace() changes every place where the name is recorded.
             QByteArray z = zipOf(t.scratch(), {{"vocals.wav", "new vocals"}, {"Xvellor-abs/evil.wav", "x"}});
             return z.replace("Xvellor-abs/", "/vellor-abs/");
         },
         {},
         "has an absolute path"},
        {"symbolic link", [](auto& t) { return zipOf(t.scratch(), {{"vocals.wav", "new vocals"}, {"drums.wav", "@link:/etc/passwd"}}); }, {},
         "is a symbolic link"},
        {"WAVs only in a folder", [](auto& t) { return zipOf(t.scratch(), {{"stems/vocals.wav", "new vocals"}}); }, {},
         "no WAV file at its top level"},
        {"no WAV", [](auto& t) { return zipOf(t.scratch(), {{"vocals.mp3", "m"}}); }, {}, "no WAV file at its top level"},
        {"damaged",
         [](auto& t) {
             // A ZIP's directory is closed by a record at its very end, so keeping the first half
             // loses it. That gives the same log reason as a body that never was a ZIP.
             const QByteArray z = zipOf(t.scratch(), {{"vocals.wav", QByteArray(5000, 'v')}});
             return z.left(z.size() / 2);
         },
         {},
         "End-of-central-directory signature not found"},
        {"an error page", [](auto&) { return QByteArray("<html>Internal Server Error</html>"); }, {},
         "End-of-central-directory signature not found"},
        {"too many entries", [&](auto& t) { return zipOf(t.scratch(), many); }, {}, "holds 1001 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last case installed; a drums.wav left over from the good archive would
        // upset the file lists below.
        QDir(stemsDir()).removeRecursively();
        // One existing stem that the archives would replace and one file that none of them
        // contains, to tell replacing from wiping the folder.
        test::writeFile(stemsDir() + "/vocals.wav", "old vocals");
        test::writeFile(stemsDir() + "/click.wav", "my click");
        archive = c.archive(*this);
        statusCount = 0;
        logs.clear();
        const Outcome r = run();
        if (c.installed.isEmpty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().description(), "Cloud separation failed: no stems in archive");
            EXPECT_TRUE(logs.contains(std::string("[CloudSep] ⚠️ No stems in archive: ")));
            EXPECT_TRUE(logs.contains(c.reason)) << c.reason;
            // Nothing is installed piecemeal: the old vocals stay even when the refused archive
            // held a good vocals.wav beside the bad entry.
            EXPECT_EQ(stemFiles(), (QStringList{"click.wav", "vocals.wav"}));
            EXPECT_EQ(test::readFile(stemsDir() + "/vocals.wav"), "old vocals");
        } else {
            ASSERT_TRUE(r) << r.error().description().toStdString();
            EXPECT_EQ(*r, c.installed);
            EXPECT_EQ(test::readFile(stemsDir() + "/vocals.wav"), "new vocals");
            // Installing merges into the folder: vocals is replaced, drums is added, and click
            // stays although the archive lacks it.
            EXPECT_EQ(stemFiles(), (QStringList{"click.wav", "drums.wav", "vocals.wav"}));
        }
        EXPECT_EQ(test::readFile(stemsDir() + "/click.wav"), "my click");
        // The song's folder must hold nothing but the stems, so a staging or backup folder left
        // beside them would be noticed.
        EXPECT_EQ(QDir(home.path() + "/Songs/song-1.vellor").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"stems"});
        EXPECT_TRUE(noWorkLeft());
    }
    // The places where the absolute and the parent-folder entries would land if their paths were
    // followed.
    EXPECT_FALSE(QFileInfo::exists("/vellor-abs"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Songs/song-1.vellor/up.wav"));
}
