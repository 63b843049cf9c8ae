// The URL import of the import model: yt-dlp here (the fake one), else the
// analysis server's download job (the loopback fake server, driven by a
// manual clock), each download in a folder of its own.
#include "app/import/AudioImportService.h"
#include "app/import/ImportViewModel.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scheduler.h"
#include "tests/app/import/ImportTestSupport.h"
#include "tests/app/services/SeparationTestSupport.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/FakeYtDlp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace vellor;
using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using State = AudioImportService::ImportState;

namespace {

class UrlImport : public ::testing::Test {
protected:
    UrlImport() {
        // A fixed locale keeps the language settings of the machine from changing any text or
        // number that the tests compare.
        QLocale::setDefault(QLocale::c());
        QDir().mkpath(bin());
        for (const char* tool : {"ffmpeg", "ffprobe"})
            QFile::link(QStringLiteral("/usr/bin/") + tool, bin() + "/" + tool);
        EXPECT_TRUE(test::makeTone(tone(), 1.0));
        server.setHandler([this](const FakeHttpServer::Request& r) { return answer(r); });
    }

    QString bin() const { return home.home() + "/vellor-tools/bin"; }
    QString ytdlp() const { return bin() + "/yt-dlp"; }
    QString tone() const { return home.path() + "/src/tone.wav"; }
    QString scratch() const { return home.path() + "/scratch"; }

    // A model with its tool service; `withYtdlp`: the tool check has found
    // the (fake) yt-dlp.
    std::shared_ptr<ImportViewModel> model(bool withYtdlp) {
        // This config gets no scheduler, so the manual clock drives the model and its server
        // polling but not the time limit of yt-dlp.
        AudioImportService::Config tools;
        tools.toolsDir = home.home() + "/vellor-tools";
        tools.home = home.home();
        tools.systemBinDirs = {};
        // The fake is written from the member of the same name, so a test must fill in `fake`
        // before it calls model().
        if (withYtdlp) fakes::writeFakeYtDlp(ytdlp(), fake);
        service = AudioImportService::create(tools);
        if (withYtdlp) {
            // The model downloads here when the service knows of yt-dlp, and through the server
            // otherwise. The check runs in the background, so a download started before it has
            // finished could take the wrong way.
            service->checkToolAvailability();
            EXPECT_TRUE(test::waitFor([this] { return service->ytdlpAvailable(); }, 30s));
        }
        ImportServices services;
        services.serverBase = server.baseUrl();
        services.scheduler = &clock;
        services.tools = tools;
        auto m = ImportViewModel::create(services);
        m->setImportService(service);
        // The model is captured as a raw pointer, because a shared one inside its own connection
        // would keep it alive. ClosedSheetStillEndsTheDownload relies on the model going away.
        QObject::connect(m.get(), &ImportViewModel::statusMessageChanged, [this, raw = m.get()] {
            statuses << raw->statusMessage();
        });
        QObject::connect(m.get(), &ImportViewModel::isAnalyzingChanged, [this, raw = m.get()] {
            // The flag stays set once analyzing has begun. isAnalyzing() is false again by the end
            // of a download, so a test could not tell afterwards that the server had been at work.
            if (raw->isAnalyzing()) analyzed = true;
        });
        QObject::connect(m.get(), &ImportViewModel::downloadEnded, [this] { ++ended; });
        return m;
    }

    // Starts a download of `address` and runs the server's clock until it
    // has ended.
    void download(ImportViewModel& m, const QString& address, Scheduler::Duration step = Scheduler::seconds(2)) {
        // The count runs on over all downloads of a test, so the end is seen as a change from this
        // value and not as a fixed number.
        const int before = ended;
        statuses.clear();
        analyzed = false;
        m.setUrlText(address);
        m.downloadFromURL();
        for (int i = 0; i < 1000 && ended == before; ++i) {
            // The clock moves when a timer is waiting for it. While yt-dlp runs or a reply is on
            // its way there may be none, and the loop then waits in real time. The 1000 rounds
            // keep a download that does not end from hanging the test.
            test::waitFor([&] { return ended != before || clock.pendingCount() > 0; }, 120s);
            if (ended == before) clock.advance(step);
        }
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // the call still run and may fail as well.
        ASSERT_NE(ended, before) << "the download did not end";
    }

    FakeHttpServer::Response answer(const FakeHttpServer::Request& r) {
        if (r.path == "/download-url") return {200, submitReply};
        if (r.path.startsWith("/status/")) {
            // Replies are used up in order, but the last one stays and is repeated. A single
            // "running" reply therefore makes a job that does not end, and a single "complete" one
            // serves any number of polls.
            const QByteArray body = statusReplies.front();
            if (statusReplies.size() > 1) statusReplies.pop_front();
            return {200, body};
        }
        if (r.path.startsWith("/download/")) return {200, archive};
        return {404};
    }

    // The paths the server was asked for, in order.
    std::vector<QByteArray> paths() const {
        std::vector<QByteArray> out;
        for (const auto& r : server.requests()) out.push_back(r.path);
        return out;
    }

    QStringList downloadFolders() const {
        return QDir(paths::tempDir()).entryList({"download-*"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    test::TempHome home;
    LogCapture logs{true};
    ManualScheduler clock;
    FakeHttpServer server;
    fakes::YtDlpOptions fake;
    std::shared_ptr<AudioImportService> service;
    // By default the server accepts the job and reports it complete at the first poll, so a test
    // sets just the replies it is about.
    QByteArray submitReply = R"({"job_id":"job-1"})";
    std::deque<QByteArray> statusReplies{R"({"status":"complete"})"};
    QByteArray archive;
    QStringList statuses;
    bool analyzed = false;
    int ended = 0;
};

} // namespace

TEST_F(UrlImport, LocalDownloadBecomesTheFullMix) {
    fake = {tone(), R"({"title":"Artist Name - Song Title"})"};
    auto m = model(true);
    // The blanks and the line break around the address are trimmed before yt-dlp gets it, and the
    // "&list=PL1" stays part of it.
    download(*m, "  https://www.youtube.com/watch?v=abc&list=PL1 \n");

    EXPECT_EQ(fakes::fakeYtDlpArgs(ytdlp()).last(), "https://www.youtube.com/watch?v=abc&list=PL1");
    ASSERT_EQ(downloadFolders().size(), 1);
    const QString folder = paths::tempDir() + "/" + downloadFolders().first();
    // The mask picks the read permissions of the group and of others; neither may be set on the
    // folder.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(m->fullMixPath(), folder + "/Artist Name - Song Title.wav");
    // The title from the info file also names the WAV, and it is split at " - " into artist and
    // title.
    EXPECT_EQ(m->title(), "Song Title");
    EXPECT_EQ(m->artist(), "Artist Name");
    EXPECT_NEAR(m->duration(), 1.0, 0.01);
    EXPECT_EQ(m->urlText(), "");
    EXPECT_EQ(m->downloadError(), "");
    EXPECT_FALSE(m->isAnalyzing());
    EXPECT_EQ(service->state(), State::complete(m->fullMixPath()));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UrlImport, AddressesThatStartNothing) {
    fake = {tone(), {}};
    struct Case {
        const char* address;
        bool refused; // else blank: nothing at all
    };
    const Case cases[] = {{"", false},
                          {"  \n\t ", false},
                          {"-x", true},
                          {"--exec=touch /tmp/owned", true},
                          {"file:///etc/passwd", true},
                          {"ftp://example.com/song.mp3", true},
                          {"http://", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A new model and service for each row keep the error of one address from showing up in
        // the next.
        auto m = model(true);
        const State before = service->state();
        m->setUrlText(c.address);
        m->downloadFromURL();
        test::pumpEvents(50ms);
        EXPECT_EQ(m->urlText(), c.address); // the field keeps its text
        const QString refusal = "Download failed: Only http and https addresses can be downloaded";
        EXPECT_EQ(m->downloadError(), c.refused ? refusal : "");
        EXPECT_EQ(service->state(), c.refused ? State::error(refusal) : before);
        // A refused address does not count as a download that ended. The helper download() would
        // wait here in vain, so the model is called directly.
        EXPECT_EQ(ended, 0);
        EXPECT_FALSE(QFileInfo::exists(ytdlp() + ".args"));
        EXPECT_TRUE(downloadFolders().isEmpty());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UrlImport, ServerDownloadSendsTheAddressAsOneValue) {
    archive = test::zipOf(scratch(), {{"Artist - Tune.wav", test::readFile(tone())}, {"notes.txt", "n"}});
    const char* addresses[] = {
        "https://www.youtube.com/watch?v=abc&list=PL1&index=2",
        "https://example.com/track#t=30",
        "https://example.com/search?q=rock+roll",
        "https://example.com/my song",
        "https://example.com/chanson-été",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        // The server keeps the requests of all rows, so each row counts from where the last one
        // stopped.
        const size_t first = server.requests().size();
        // Three replies mean three polls. With the submit before them and the archive after them
        // that makes the five requests expected below, the last one at first + 4.
        statusReplies = {R"({"status":"queued"})", R"({"status":"running","message":"Fetching page"})",
                         R"({"status":"complete"})"};
        auto m = model(false);
        download(*m, QString::fromUtf8(address));

        ASSERT_EQ(server.requests().size() - first, 5u);
        const auto& submit = server.requests()[first];
        EXPECT_EQ(submit.method, "POST");
        EXPECT_TRUE(submit.body.isEmpty());
        EXPECT_TRUE(submit.target.startsWith("/download-url?url="));
        // The raw query is split at "&" first and decoded afterwards, as a server would do it. An
        // "&" sent bare would show up as a third item, and a bare "+" or "#" would change the
        // value of the first.
        const QUrlQuery query(QString::fromLatin1(submit.target.mid(submit.target.indexOf('?') + 1)));
        const auto items = query.queryItems(QUrl::FullyDecoded);
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0], (QPair<QString, QString>("url", QString::fromUtf8(address))));
        EXPECT_EQ(items[1], (QPair<QString, QString>("separate", "false")));
        EXPECT_EQ(server.requests()[first + 1].target, "/status/job-1");
        EXPECT_EQ(server.requests()[first + 4].target, "/download/job-1");

        EXPECT_TRUE(analyzed);
        // A status reply with a message shows that message, and one without it shows
        // "Downloading...". The list is cut to four entries, so texts set after the polling are
        // not compared.
        EXPECT_EQ(statuses.mid(0, 4), (QStringList{"Downloading via cloud...", "Downloading...", "Fetching page",
                                                    "Downloading..."}));
        EXPECT_TRUE(m->fullMixPath().endsWith("/cloud/Artist - Tune.wav"));
        EXPECT_EQ(m->title(), "Tune");
        EXPECT_EQ(m->artist(), "Artist");
        EXPECT_FALSE(m->isAnalyzing());
        EXPECT_EQ(m->downloadError(), "");
        // The archive is saved beside the "cloud" folder it is unpacked into, and it must be gone
        // once the audio is out.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(m->fullMixPath()).absolutePath() + "/../cloud-download.zip"));
    }
}

TEST_F(UrlImport, EveryServerFailureLeavesItsText) {
    const QByteArray wav = test::readFile(tone());
    struct Case {
        const char* what;
        QByteArray submit;
        std::deque<QByteArray> status;
        // The archive is made by a function because the scratch folder is known only when the test
        // runs, not when the table is written.
        std::function<QByteArray(const QString& scratch)> archive;
        const char* text;
        // The count shows how far the download got: 1 is the submit alone, 2 adds a poll and 3
        // adds the archive.
        size_t requests;
        Scheduler::Duration step = Scheduler::seconds(2);
    };
    const auto noArchive = [](const QString&) { return QByteArray(); };
    const std::deque<QByteArray> complete{R"({"status":"complete"})"};
    // A job id has to be text and fit to stand in a path: "../../etc" is refused before a second
    // request, and the number 7 counts as no id. In an archive, audio in a subfolder is not found,
    // and one entry that points outside spoils the whole archive, even with a good "song.wav"
    // beside it. The job that does not end takes steps of 50 seconds, so it runs out of time after
    // the submit and seven polls.
    const Case cases[] = {
        {"no job id", R"({"error":"busy"})", complete, noArchive, "Cloud download failed", 1},
        {"a job id that is a path", R"({"job_id":"../../etc"})", complete, noArchive,
         "Download failed: Invalid server URL", 1},
        {"a numeric job id", R"({"job_id":7})", complete, noArchive, "Cloud download failed", 1},
        {"the job failed", R"({"job_id":"j"})", {R"({"status":"failed","message":"Video unavailable"})"}, noArchive,
         "Download failed", 2},
        {"the job never ends", R"({"job_id":"j"})", {R"({"status":"running"})"}, noArchive,
         "Download failed: Cloud download timed out", 8, Scheduler::seconds(50)},
        {"an archive without audio", R"({"job_id":"j"})", complete,
         [](const QString& at) { return test::zipOf(at, {{"readme.txt", "r"}, {"sub/song.wav", "s"}}); },
         "Download failed: No audio file found", 3},
        {"an archive reaching outside", R"({"job_id":"j"})", complete,
         [wav](const QString& at) { return test::zipOf(at, {{"song.wav", wav}, {"../../evil.wav", wav}}); },
         "Download failed: No audio file found", 3},
        {"an error page for an archive", R"({"job_id":"j"})", complete,
         [](const QString&) { return QByteArray("<html>502 Bad Gateway</html>"); }, "Download failed: No audio file found", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t first = server.requests().size();
        submitReply = c.submit;
        statusReplies = c.status;
        archive = c.archive(scratch());
        auto m = model(false);
        // Each row starts with a model that has loaded nothing, so a full mix found afterwards
        // could only come from the failed download.
        download(*m, "https://example.com/watch?v=1", c.step);
        EXPECT_EQ(server.requests().size() - first, c.requests);
        EXPECT_EQ(m->downloadError(), c.text);
        EXPECT_EQ(m->statusMessage(), c.text);
        EXPECT_FALSE(m->isAnalyzing());
        EXPECT_FALSE(m->fullMixFile().has_value());
        // Nothing lands beside the download folders.
        EXPECT_EQ(QDir(paths::tempDir()).entryList({"*.wav"}, QDir::Files), QStringList{});
    }
    EXPECT_TRUE(logs.contains("[Import] Cloud download failed: Cloud download timed out"));
}

TEST_F(UrlImport, DownloadsNeverSeeEachOthersFiles) {
    fake = {tone(), R"({"title":"First"})"};
    auto m = model(true);
    download(*m, "https://example.com/first");
    const QString first = m->fullMixPath();
    ASSERT_TRUE(first.endsWith("/First.wav"));

    // The second: yt-dlp finds nothing, and the server's archive holds no
    // audio. The first download's WAV is not taken for it.
    fakes::writeFakeYtDlp(ytdlp(), {});
    archive = test::zipOf(scratch(), {{"readme.txt", "r"}});
    download(*m, "https://example.com/second");
    // The log shows the error with its line break escaped, so the text searched for has a
    // backslash and an "n", not a real new line.
    EXPECT_TRUE(logs.contains("[Import] Local download failed: downloadFailed(\"No audio file found.\\n"));
    EXPECT_TRUE(logs.contains("\") — trying cloud"));
    EXPECT_TRUE(analyzed);
    // A failed download leaves the full mix that was loaded before in place.
    EXPECT_EQ(m->fullMixPath(), first);
    EXPECT_EQ(m->downloadError(), "Download failed: No audio file found");
    ASSERT_EQ(downloadFolders().size(), 2);
    // These are the requests of the second download alone. The first one succeeded with yt-dlp and
    // did not ask the server.
    EXPECT_EQ(paths(), (std::vector<QByteArray>{"/download-url", "/status/job-1", "/download/job-1"}));

    // A file load clears the failure; the folders go with the model.
    test::finish(m->loadFullMix(tone()), 60s);
    EXPECT_EQ(m->downloadError(), "");
    m.reset();
    EXPECT_TRUE(downloadFolders().isEmpty());
}

TEST_F(UrlImport, CancelStopsTheToolAndTheDownload) {
    fake = {QString(), {}, true};
    auto m = model(true);
    m->setUrlText("https://example.com/long");
    m->downloadFromURL();
    // Waiting for both ids makes sure that the tool and its child are running, so the cancel has
    // something to stop.
    ASSERT_TRUE(test::waitFor([&] { return fakes::fakeYtDlpPids(ytdlp()).size() == 2; }, 60s));
    ASSERT_TRUE(service->process());
    EXPECT_EQ(service->state().kind, State::Kind::downloading);

    service->cancel();
    EXPECT_EQ(service->state(), State::idle());
    ASSERT_TRUE(test::waitFor([&] { return ended == 1; }, 60s));
    for (const qint64 pid : fakes::fakeYtDlpPids(ytdlp()))
        EXPECT_TRUE(test::waitFor([pid] { return test::processGone(pid); }, 30s)) << pid;
    // A local download that fails goes on to the server, but a cancelled one must not. Moving the
    // clock and pumping events gives a wrongly started server job the chance to show itself.
    clock.advance(Scheduler::seconds(10));
    test::pumpEvents(100ms);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(analyzed);
    // A cancel is not a failure, so neither the error nor the status text may speak of one.
    EXPECT_EQ(m->downloadError(), "");
    EXPECT_EQ(m->statusMessage(), "");
    EXPECT_FALSE(m->fullMixFile().has_value());
    EXPECT_EQ(service->state(), State::idle());
}

TEST_F(UrlImport, ClosedSheetStillEndsTheDownload) {
    fake = {tone(), R"({"title":"Late Song"})"};
    auto m = model(true);
    std::weak_ptr<ImportViewModel> weakModel = m;
    std::weak_ptr<AudioImportService> weakService = service;
    m->setUrlText("https://example.com/late");
    m->downloadFromURL();
    // The folder exists as soon as downloadFromURL() returns, before yt-dlp has finished.
    ASSERT_EQ(downloadFolders().size(), 1);
    // The test gives up its own pointers here. The model lives on because the running download
    // holds it, which the weak pointer shows without keeping it alive itself.
    m.reset();
    service.reset();
    EXPECT_FALSE(weakModel.expired());

    // Once the download has ended, nothing may hold the model or the service any longer. If either
    // stayed alive, this wait would run out.
    ASSERT_TRUE(test::waitFor([&] { return weakModel.expired() && weakService.expired(); }, 120s));
    EXPECT_TRUE(logs.hasLine("[Import] ✅ Downloaded: Late Song.wav"));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(downloadFolders().isEmpty());
}

// The sheet closed: the downloaded audio leaves temp/ at once, or when the
// download still running (or an import using it) has ended.
TEST_F(UrlImport, ReleasedDownloadsGoWhenNothingUsesThem) {
    fake = {tone(), R"({"title":"Done"})"};
    auto m = model(true);
    download(*m, "https://example.com/done");
    ASSERT_EQ(downloadFolders().size(), 1);
    // Nothing is running or importing now, so the folder is gone when the call returns, although
    // the model still exists.
    m->releaseDownloads();
    EXPECT_TRUE(downloadFolders().isEmpty());

    fake = {tone(), R"({"title":"Running"})"};
    // The same model goes on, so the fake is rewritten directly. A call to model() would build a
    // new model and service.
    fakes::writeFakeYtDlp(ytdlp(), fake);
    m->setUrlText("https://example.com/running");
    m->downloadFromURL();
    // The release comes while the download is writing into its folder. It is remembered, not
    // carried out: the folder is still there on the next line and goes when the download ends.
    m->releaseDownloads();
    EXPECT_EQ(downloadFolders().size(), 1);
    // The first download already counted as one, so the end of the second brings the count to two.
    ASSERT_TRUE(test::waitFor([&] { return ended == 2; }, 120s));
    EXPECT_TRUE(downloadFolders().isEmpty());
}
