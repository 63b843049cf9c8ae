// The page download: its plain parts in tables, then the tool service with
// the fake yt-dlp (and the real FFmpeg for conversions).
#include "app/import/AudioImportService.h"
#include "app/import/PageDownload.h"
#include "platform/core/Log.h"
#include "platform/core/SafePath.h"
#include "platform/core/Scheduler.h"
#include "tests/app/import/ImportTestSupport.h"
#include "tests/app/services/SeparationTestSupport.h"
#include "tests/fakes/FakeTools.h"
#include "tests/fakes/FakeYtDlp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vellor;
using namespace std::chrono_literals;
using Service = AudioImportService;
using State = Service::ImportState;
using Error = Service::ImportError;

TEST(PageDownloadParts, AddressesThatMayBeDownloaded) {
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=abc&list=PL1", true},
        {"HTTP://Example.com/song", true},
        {"http://example.com/a song/ünï", true},
        {"https://example.com:8443/x#t=30", true},
        {"-x", false},
        {"--exec=rm -rf ~", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/song.mp3", false},
        {"http://", false},
        {"https:///path-only", false},
        {"javascript:alert(1)", false},
        {"www.youtube.com/watch?v=abc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pagedownload::isDownloadableAddress(c.address), c.accepted) << c.address;
}

TEST(PageDownloadParts, YtdlpCommandLine) {
    struct Case {
        const char* address;
        const char* outputDir;
        const char* ffmpeg;
        const char* outputTemplate;
        const char* ffmpegDir;
    };
    // The folder given to yt-dlp is the FFmpeg path without its last part: "/usr/bin/ffmpeg"
    // becomes "/usr/bin".
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=abc&list=PL1", "/data/temp/download-1", "/usr/bin/ffmpeg",
         "/data/temp/download-1/yt_download_temp.%(ext)s", "/usr/bin"},
        // A "%" of the folder's own must not read as a template field.
        {"http://example.com/x", "/home/a%b/temp", "/home/u/vellor-tools/bin/ffmpeg",
         "/home/a%%b/temp/yt_download_temp.%(ext)s", "/home/u/vellor-tools/bin"},
    };
    for (const Case& c : cases) {
        // The list is compared whole and in order. The "--" has to stand right before the address,
        // because it ends the options: a word after it is taken as an address even if it starts
        // with a dash. The "%(ext)s" stays as it is for yt-dlp to fill in.
        EXPECT_EQ(pagedownload::ytdlpArguments(c.address, c.outputDir, c.ffmpeg),
                  (QStringList{"--no-playlist", "-x", "--audio-format", "wav", "--audio-quality", "0",
                               "--ffmpeg-location", c.ffmpegDir, "-o", c.outputTemplate, "--progress", "--newline",
                               "--write-info-json", "--", c.address}))
            << c.address;
    }
}

TEST(PageDownloadParts, ProgressFromOutputChunks) {
    struct Case {
        const char* what;
        std::vector<QByteArray> chunks;
        std::vector<double> percents;
    };
    // A line counts once "\n" or "\r" ends it. That is why "45" followed by ".3%" gives 45.3 and
    // not 3, and why "50.0%" gives nothing until the next read brings the line end. Within a line
    // the first percentage wins: 12.5, not the 40 of the fragment count.
    const Case cases[] = {
        {"one line", {"[download]  45.3% of 3.00MiB at 1.00MiB/s ETA 00:02\n"}, {45.3}},
        {"the tag split across reads", {"[down", "load]  45.3% of 3.00MiB\n"}, {45.3}},
        {"the number split across reads", {"[download]  45", ".3% of 3.00MiB\n"}, {45.3}},
        {"a line not ended yet", {"[download]  50.0%"}, {}},
        {"ended by the next read", {"[download]  50.0%", "\n"}, {50}},
        {"whole percent", {"[download] 100% of 3.00MiB in 00:00:03\n"}, {100}},
        {"several lines in one read", {"[download]  10.0%\n[download]  20.0%\r[download]  30.0%\n"}, {10, 20, 30}},
        {"the first number of a line", {"[download]  12.5% of ~3.00MiB (frag 4/10 40%)\n"}, {12.5}},
        {"no percent sign", {"[download] Destination: yt_download_temp.webm\n"}, {}},
        {"a percent without the tag", {"[ExtractAudio] 45.3%\n"}, {}},
        {"not UTF-8", {"[download] \xff\xfe 45.3%\n"}, {}},
    };
    for (const Case& c : cases) {
        // Each row needs a reader of its own, since a reader keeps the unfinished line between
        // calls. The "[download]  50.0%" of one row would otherwise run into the first chunk of
        // the next.
        pagedownload::ProgressReader reader;
        std::vector<double> got;
        for (const QByteArray& chunk : c.chunks)
            for (double p : reader.feed(chunk)) got.push_back(p);
        EXPECT_EQ(got, c.percents) << c.what;
    }

    struct Shown {
        double percent;
        const char* status;
        double fraction;
    };
    // The text and the bar treat odd values differently. 45.3 shows as "45%" but keeps its
    // decimals in the fraction 0.453, while 250 is shown as it came and its fraction stops at 1.0.
    const Shown shown[] = {{45.3, "Downloading... 45%", 0.453}, {100, "Downloading... 100%", 1.0},
                           {0, "Downloading... 0%", 0.0}, {250, "Downloading... 250%", 1.0}};
    for (const Shown& s : shown) {
        EXPECT_EQ(pagedownload::progressStatus(s.percent), QString(s.status));
        EXPECT_DOUBLE_EQ(pagedownload::progressFraction(s.percent), s.fraction);
    }
}

TEST(PageDownloadParts, TitleBecomesAPlainFileName) {
    struct Case {
        std::optional<QString> title;
        const char* fileName;
    };
    // Characters that are not allowed are dropped, not replaced: "My Song: Live/2020" loses ":"
    // and "/" and closes up to "My Song Live2020". Dots go at the start but stay at the end, so
    // "T.N.T." plus the extension gives "T.N.T..wav". A title with nothing left, such as "..." or
    // one written in Japanese, gets the fallback name.
    const Case cases[] = {
        {QStringLiteral("My Song: Live/2020"), "My Song Live2020.wav"},
        {QStringLiteral("../x"), "x.wav"},
        {QStringLiteral("AC/DC - T.N.T."), "ACDC - T.N.T..wav"},
        {QStringLiteral("  spaced_out-take  "), "spaced_out-take.wav"},
        {QStringLiteral(""), "Downloaded Song.wav"},
        {QStringLiteral("..."), "Downloaded Song.wav"},
        {QStringLiteral("日本語の歌"), "Downloaded Song.wav"},
        {std::nullopt, "Downloaded Song.wav"},
        {QString(300, QLatin1Char('a')), nullptr}, // 200 letters
    };
    for (const Case& c : cases) {
        const QString name = pagedownload::resultFileName(c.title);
        // A null fileName marks the long title. Its 300 letters are cut to 200 before the
        // extension is added, so the whole name has 204 characters.
        const QString expected = c.fileName ? QString(c.fileName) : QString(200, QLatin1Char('a')) + ".wav";
        EXPECT_EQ(name, expected);
        // This holds for each row whatever its expected name, because the name is joined to the
        // download folder and must not lead out of it.
        EXPECT_TRUE(isPlainName(name)) << name.toStdString();
    }
}

TEST(PageDownloadParts, TitleFromTheInfoFile) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray content; // empty: no file
        std::optional<QString> title;
    };
    // A title is found only in a JSON object and only as text. The number 42 is not turned into
    // "42", and an array holding the word "title" has no such key.
    const Case cases[] = {
        {"a title", R"({"id":"abc","title":"Song: Live \"2020\"","formats":[]})", QStringLiteral("Song: Live \"2020\"")},
        {"no file", {}, std::nullopt},
        {"no title", R"({"id":"abc"})", std::nullopt},
        {"a title that is no text", R"({"title":42})", std::nullopt},
        {"not JSON", "title: Song", std::nullopt},
        {"an array", R"(["title"])", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString path = dir.path() + "/info.json";
        // The rows share one path. Without the removal, the "no file" row would read what the row
        // before it wrote and find a title.
        QFile::remove(path);
        if (!c.content.isEmpty()) test::writeFile(path, c.content);
        EXPECT_EQ(pagedownload::titleFromInfoFile(path), c.title) << c.what;
    }
    // Larger than allowed: not read at all.
    test::writeFile(dir.path() + "/big.json", R"({"title":"Big","pad":")" + QByteArray(4096, 'x') + "\"}");
    // The padding alone is 4096 bytes, well over the limit of 1024 passed here. The next check
    // reads the same file under the default limit and finds the title, so the refusal comes from
    // the size and not from the content.
    EXPECT_EQ(pagedownload::titleFromInfoFile(dir.path() + "/big.json", 1024), std::nullopt);
    EXPECT_EQ(pagedownload::titleFromInfoFile(dir.path() + "/big.json"), QStringLiteral("Big"));
}

TEST(PageDownloadParts, OutputKeepsItsEnd) {
    // The limit counts bytes. Ten arrive in two parts and the last eight stay, so "01" is lost
    // although it came in the first part.
    pagedownload::OutputTail tail(8);
    tail.append("0123");
    tail.append("456789");
    EXPECT_EQ(tail.text(), QStringLiteral("23456789"));
    // A character cut at the start is dropped, not shown as garbage.
    pagedownload::OutputTail cut(4);
    // These are six bytes: "x", two for "é" and "abc". The last four begin with the second half of
    // "é". The literal is split in two because a hex escape takes in every hex digit that follows,
    // and "abc" would become part of it.
    cut.append("x\xc3\xa9" "abc");
    EXPECT_EQ(cut.text(), QStringLiteral("abc"));
    // The size counts the bytes kept, so it is 4 here, although the text has three letters: the
    // stray half of "é" is still stored and is left out when the text is made.
    EXPECT_EQ(cut.size(), 4);
}

TEST(PageDownloadParts, ServerQueryKeepsTheAddressOneValue) {
    struct Case {
        const char* address;
        const char* encoded;
    };
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=abc&list=PL1",
         "https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3Dabc%26list%3DPL1"},
        {"http://x.org/a b#t=1+2", "http%3A%2F%2Fx.org%2Fa%20b%23t%3D1%2B2"},
        {"http://x.org/chanson-été", "http%3A%2F%2Fx.org%2Fchanson-%C3%A9t%C3%A9"},
        {"http://x.org/~me_1.2", "http%3A%2F%2Fx.org%2F~me_1.2"},
    };
    for (const Case& c : cases) {
        // Characters with a meaning in a URL have to be encoded. A bare "&" would start a
        // parameter of its own, "#" would cut the rest off as a fragment, and "+" is often read as
        // a space. Letters, digits and "-", ".", "_", "~" stay as they are.
        EXPECT_EQ(pagedownload::queryValue(QString::fromUtf8(c.address)), QByteArray(c.encoded)) << c.address;
        const auto url = pagedownload::submitUrl("http://127.0.0.1:8000", QString::fromUtf8(c.address));
        ASSERT_TRUE(url) << c.address;
        // Comparing the encoded form shows that QUrl leaves the escapes alone: "%26" must turn
        // neither back into "&" nor into "%2526".
        EXPECT_EQ(url->toEncoded(), "http://127.0.0.1:8000/download-url?url=" + QByteArray(c.encoded) + "&separate=false");
    }
    // A server address that is empty or not http gives no URL at all, so callers have to test the
    // result before they use it.
    EXPECT_FALSE(pagedownload::submitUrl("", "http://x.org/"));
    EXPECT_FALSE(pagedownload::submitUrl("ftp://host", "http://x.org/"));
}

namespace {

// The tool service with the fake yt-dlp in its tools folder, beside links to
// the real FFmpeg and FFprobe.
class PageDownload : public ::testing::Test {
protected:
    // The folder comes first, because QFile::link creates no folders. The tools are links, so a
    // test can remove or swap one here without touching the installed program.
    PageDownload() {
        QDir().mkpath(bin());
        for (const char* tool : {"ffmpeg", "ffprobe"})
            QFile::link(QStringLiteral("/usr/bin/") + tool, bin() + "/" + tool);
    }

    QString bin() const { return home.home() + "/vellor-tools/bin"; }
    QString ytdlp() const { return bin() + "/yt-dlp"; }
    QString out() const { return home.path() + "/download"; }

    // With no system folders to search, taking a tool out of bin() is enough to make it count as
    // missing. A test that wants its own clock must set the scheduler before it calls service(),
    // since the value is copied into the config here.
    Service::Config config() const {
        Service::Config c;
        c.toolsDir = home.home() + "/vellor-tools";
        c.home = home.home();
        c.systemBinDirs = {};
        c.scheduler = scheduler;
        return c;
    }

    std::shared_ptr<Service> service() {
        auto s = Service::create(config());
        // The lambda holds a raw pointer on purpose. A shared pointer stored in the service's own
        // connection would keep the service alive for good. The state is copied at each signal, so
        // the tests see the whole sequence and not just the last value.
        QObject::connect(s.get(), &Service::stateChanged, [this, raw = s.get()] { states.push_back(raw->state()); });
        return s;
    }

    // Starts a download; `done` holds its result once it arrives.
    void start(Service& s, const QString& address = QStringLiteral("https://example.com/watch?v=1")) {
        // The reset has to come before the call. A refused address delivers its result before
        // importFromURL returns, and clearing afterwards would throw that away. It also keeps
        // finished() from accepting the result of an earlier download.
        result.reset();
        s.importFromURL(address, out(), [this](Service::Conversion r) { result = std::move(r); });
    }
    bool finished() { return test::waitFor([this] { return result.has_value(); }, 120s); }

    // The progress of the "downloading" state with this status, if any.
    std::optional<double> progressShownAs(const QString& status) const {
        // The first matching state decides. An empty result means that the status was not shown,
        // which differs from a progress of 0.
        for (const State& s : states)
            if (s.kind == State::Kind::downloading && s.text == status) return s.progress;
        return std::nullopt;
    }

    test::TempHome home;
    LogCapture logs{true};
    Scheduler* scheduler = nullptr;
    std::vector<State> states;
    std::optional<Service::Conversion> result;
};

const State kFetching = State::downloading(0, QStringLiteral("Fetching audio from URL..."));

} // namespace

TEST_F(PageDownload, OutcomesByWhatTheToolLeaves) {
    const QString wav = home.path() + "/src/tone.wav";
    const QString webm = home.path() + "/src/tone.webm";
    ASSERT_TRUE(test::makeTone(wav, 0.5));
    ASSERT_TRUE(test::makeTone(webm, 0.5, {"-c:a", "libopus"}));
    const QByteArray titled = R"({"title":"My Song: Live/2020"})";

    struct Case {
        const char* what;
        fakes::YtDlpOptions fake;
        const char* fileName; // nullptr: no audio found
    };
    // The outcome depends on the audio found in the folder and not on how the tool ended: a WAV
    // left by a failed run still counts as a success. A webm goes through FFmpeg first and ends
    // under the same name as a WAV would.
    const Case cases[] = {
        {"a WAV named by the title", {wav, titled}, "My Song Live2020.wav"},
        {"a WAV left by a tool that then failed", {wav, titled, false, 0, 1}, "My Song Live2020.wav"},
        {"a WAV without a title", {wav, {}}, "Downloaded Song.wav"},
        {"a webm converted under the title", {webm, titled}, "My Song Live2020.wav"},
        {"nothing", {QString(), titled}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows download into the same folder. A WAV left from the row before would be found in
        // the "nothing" row and turn its failure into a success.
        QDir(out()).removeRecursively();
        fakes::writeFakeYtDlp(ytdlp(), c.fake);
        auto s = service();
        states.clear();
        start(*s, "https://www.youtube.com/watch?v=abc&list=PL1");
        ASSERT_TRUE(finished());

        // Run in the download's folder, the address last after "--".
        EXPECT_EQ(fakes::fakeYtDlpArgs(ytdlp()),
                  (QStringList{out(), "--no-playlist", "-x", "--audio-format", "wav", "--audio-quality", "0",
                               "--ffmpeg-location", bin(), "-o", out() + "/yt_download_temp.%(ext)s", "--progress",
                               "--newline", "--write-info-json", "--", "https://www.youtube.com/watch?v=abc&list=PL1"}));
        // Progress from standard output only, split lines included.
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), kFetching);
        // The fallback of -1 makes a missing state fail the comparison instead of reading an empty
        // optional.
        EXPECT_NEAR(progressShownAs("Downloading... 45%").value_or(-1), 0.453, 1e-12);
        EXPECT_EQ(progressShownAs("Downloading... 100%"), 1.0);
        EXPECT_FALSE(progressShownAs("Downloading... 77%"));

        if (c.fileName) {
            const QString path = out() + "/" + c.fileName;
            ASSERT_TRUE(result->ok()) << result->error().description().toStdString();
            // The first star opens the optional and the second the conversion result, which holds
            // the path of the finished file.
            EXPECT_EQ(**result, path);
            EXPECT_EQ(states.back(), State::complete(path));
            EXPECT_EQ(test::wavFormat(path), test::kCdWav);
            // The downloaded webm is gone once converted.
            EXPECT_EQ(QDir(out()).entryList({"*.webm", "yt_download_temp.wav"}, QDir::Files), QStringList{});
        } else {
            ASSERT_FALSE(result->ok());
            EXPECT_EQ(result->error().kind, Error::Kind::downloadFailed);
            EXPECT_TRUE(result->error().detail.startsWith("No audio file found.\n"));
            // All the output (less than the 500 characters kept), whichever
            // of its two pipes was read last.
            const QString detail = result->error().detail;
            const char* const lastLines[] = {"ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n",
                                             "[download] 100% of    3.00MiB in 00:00:03\n"};
            for (const char* line : lastLines) EXPECT_TRUE(detail.contains(line)) << line;
            // The two pipes are read independently, so the order in which their last lines arrive
            // is not fixed. Either line may close the text, but both have to be in it.
            EXPECT_TRUE(detail.endsWith(lastLines[0]) || detail.endsWith(lastLines[1])) << detail.toStdString();
            // This failure puts a full stop after "Download failed", where a refusal or a time-out
            // puts a colon. The output of the tool follows in the state text as well.
            EXPECT_EQ(states.back(), State::error("Download failed. No audio file found.\n" +
                                                  result->error().detail.mid(QString("No audio file found.\n").size())));
        }
    }
    EXPECT_TRUE(logs.hasLine("[Import] ✅ Downloaded: My Song Live2020.wav"));
}

TEST_F(PageDownload, FailureShowsTheLast500Characters) {
    // All on standard error, so that what came last is certain.
    fakes::YtDlpOptions noisy;
    // Sixty warnings make more than 500 characters, so the beginning has to go: the first warning,
    // 000, is cut away, and the last, 059, stays together with the error line after it.
    noisy.noiseLines = 60;
    noisy.standardOutput = false;
    fakes::writeFakeYtDlp(ytdlp(), noisy);
    auto s = service();
    start(*s);
    ASSERT_TRUE(finished());
    ASSERT_FALSE(result->ok());
    // The heading is taken off first, because the limit of 500 applies to the output of the tool
    // and not to the whole detail.
    const QString tail = result->error().detail.mid(QString("No audio file found.\n").size());
    EXPECT_EQ(tail.size(), 500);
    EXPECT_TRUE(tail.endsWith("HTTP Error 404: Not Found\n"));
    EXPECT_TRUE(tail.contains("WARNING: noise 059"));
    EXPECT_FALSE(tail.contains("WARNING: noise 000"));
}

TEST_F(PageDownload, RefusedBeforeAnythingRuns) {
    fakes::writeFakeYtDlp(ytdlp(), {});
    struct Case {
        const char* what;
        const char* address;
        const char* removeTool; // from the tools folder
        Error error;
        const char* state;
    };
    // The removals add up, so the order of the rows matters. When the last row runs, ffmpeg is
    // already gone too, and the error still names yt-dlp: a missing yt-dlp is reported ahead of a
    // missing FFmpeg.
    const Case cases[] = {
        {"an option", "-x", nullptr, Error::downloadFailed("Only http and https addresses can be downloaded"),
         "Download failed: Only http and https addresses can be downloaded"},
        {"a local file", "file:///etc/passwd", nullptr,
         Error::downloadFailed("Only http and https addresses can be downloaded"),
         "Download failed: Only http and https addresses can be downloaded"},
        {"no FFmpeg", "https://example.com/x", "ffmpeg", Error::toolNotFound("ffmpeg"),
         "ffmpeg not found. Install it with: sudo apt-get install ffmpeg"},
        {"no yt-dlp", "https://example.com/x", "yt-dlp", Error::toolNotFound("yt-dlp"),
         "yt-dlp not found. Click 'Install Tools' to set up."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.removeTool) QFile::remove(bin() + "/" + c.removeTool);
        auto s = service();
        states.clear();
        start(*s, c.address);
        // Told before the call returns; the state follows.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->error(), c.error);
        EXPECT_TRUE(states.empty());
        test::pumpEvents(20ms);
        // Exactly one state is expected. A refused download goes straight to the error and does
        // not show the "Fetching audio" state first.
        EXPECT_EQ(states, (std::vector<State>{State::error(c.state)}));
        // The fake leaves its arguments in this file when it runs, so a missing file shows that it
        // was not started.
        EXPECT_FALSE(QFileInfo::exists(ytdlp() + ".args"));
    }
}

TEST_F(PageDownload, TimeOutEndsTheToolAndWhatItStarted) {
    // The clock is declared before the service, so it is destroyed after it. The service holds a
    // plain pointer to it.
    ManualScheduler clock;
    scheduler = &clock;
    fakes::writeFakeYtDlp(ytdlp(), {QString(), {}, true});
    auto s = service();
    start(*s);
    // Both process ids, the tool's and that of the child it started, must be on record before the
    // clock moves. Otherwise the time-out could strike before there is a child to check.
    ASSERT_TRUE(test::waitFor([&] { return fakes::fakeYtDlpPids(ytdlp()).size() == 2; }, 60s));
    // The limit is one hour. After 59 minutes the events are pumped, so that an end that came too
    // early would show, and the last minute then brings the time-out.
    clock.advance(59min);
    test::pumpEvents(50ms);
    EXPECT_FALSE(result.has_value());
    clock.advance(1min);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result->error(), Error::downloadFailed("yt-dlp did not finish in time"));
    EXPECT_EQ(states.back(), State::error("Download failed: yt-dlp did not finish in time"));
    // Ending the tool alone would leave its child running, so both ids are checked. A process goes
    // away some time after it is told to, which is why this waits instead of looking once.
    for (const qint64 pid : fakes::fakeYtDlpPids(ytdlp()))
        EXPECT_TRUE(test::waitFor([pid] { return test::processGone(pid); }, 30s)) << pid;
}

TEST_F(PageDownload, CancelEndsTheRunningChild) {
    const QString webm = home.path() + "/src/tone.webm";
    ASSERT_TRUE(test::makeTone(webm, 0.5, {"-c:a", "libopus"}));
    const QString stuckFFmpeg = home.path() + "/stuck/ffmpeg";
    // The script records its own id ("$$") and that of its background child ("$!") and then waits.
    // It therefore hangs with two processes, just as the hanging yt-dlp does.
    fakes::FakeTools::writeScript(stuckFFmpeg, "sleep 1000 &\necho \"$$ $!\" > '" + stuckFFmpeg + ".pids'\nwait\n");

    struct Case {
        const char* what;
        bool hangInYtdlp; // else in the conversion of its webm
    };
    for (const Case& c : {Case{"while yt-dlp runs", true}, Case{"while its result is converted", false}}) {
        SCOPED_TRACE(c.what);
        QDir(out()).removeRecursively();
        // QFile::link does not replace an existing file, so the link from the fixture or from the
        // row before has to go first.
        QFile::remove(bin() + "/ffmpeg");
        QFile::remove(stuckFFmpeg + ".pids");
        QFile::link(c.hangInYtdlp ? QStringLiteral("/usr/bin/ffmpeg") : stuckFFmpeg, bin() + "/ffmpeg");
        // In the second row yt-dlp finishes and leaves a webm. The service then moves on to the
        // conversion, where the stuck FFmpeg holds it.
        fakes::writeFakeYtDlp(ytdlp(), {c.hangInYtdlp ? QString() : webm, {}, c.hangInYtdlp});
        const QString pidsFile = c.hangInYtdlp ? ytdlp() + ".pids" : stuckFFmpeg + ".pids";
        auto s = service();
        states.clear();
        start(*s);
        // Splitting an empty or missing file gives one part, so two parts mean that both ids have
        // been written.
        ASSERT_TRUE(test::waitFor([&] { return test::readFile(pidsFile).split(' ').size() == 2; }, 60s));
        ASSERT_TRUE(s->process());
        const qint64 child = s->process()->processId();
        QList<qint64> pids{child};
        for (const QByteArray& word : test::readFile(pidsFile).trimmed().split(' ')) pids << word.toLongLong();

        s->cancel();
        // The state and the process are cleared before cancel() returns. The result is waited for
        // separately, and the processes may take longer still to go.
        EXPECT_EQ(s->state(), State::idle());
        EXPECT_EQ(s->process(), nullptr);
        ASSERT_TRUE(finished());
        EXPECT_EQ(result->error(), Error::cancelled());
        for (const qint64 pid : pids) EXPECT_TRUE(test::waitFor([pid] { return test::processGone(pid); }, 30s)) << pid;
        test::pumpEvents(50ms);
        EXPECT_EQ(states.back(), State::idle()); // nothing published after the cancel
        EXPECT_EQ(QDir(out()).entryList({"*.wav", "*.webm"}, QDir::Files), QStringList{});
    }
}
