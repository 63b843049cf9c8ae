/*
 * Covers how tools are found, how their availability is reported and how an audio file becomes a
 * WAV, all inside a throwaway folder tree. The fixture maps the service's search places below
 * `root`, tests drop small scripts there, and the service is asked through findTool,
 * checkToolAvailability or an import call. Conversion answers normally arrive through the event
 * loop, so tests connect their state recorder before an import and then pump events until the
 * answer is in. The table of conversions runs a fake FFmpeg steered by environment variables, the
 * last test the real one. Where a delay matters, a ManualScheduler replaces real time.
 */
#include "app/import/AudioImportService.h"
#include "platform/core/Log.h"
#include "platform/core/Scheduler.h"
#include "tests/app/import/ImportTestSupport.h"
#include "tests/fakes/FakeFFmpeg.h"
#include "tests/fakes/FakeTools.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vellor;
using namespace std::chrono_literals;
using Service = AudioImportService;
using State = Service::ImportState;
using Error = Service::ImportError;

namespace {

// `home` must stay declared before `root`, whose initialiser reads its path. GoogleTest builds a
// new fixture object per test, so recorded states and the folder tree do not carry over.
class ToolService : public ::testing::Test {
protected:
    // Resolved against `root` at the moment of the call, so assigning a new `root` moves all later
    // paths, including those config() hands out.
    QString place(const QString& dir) const { return root + "/" + dir; }

    // Every place under `root`: "resources/bin", "home/vellor-tools/bin",
    // "usr-local-bin", "usr-bin", "home/.local/bin".
    Service::Config config() const {
        // resourceBinDir is a bin folder itself, while toolsDir is the folder above one: the tests
        // put their tools in home/vellor-tools/bin. `scheduler` keeps its default here; tests that
        // control time set it on the returned copy.
        Service::Config c;
        c.resourceBinDir = place("resources/bin");
        c.toolsDir = place("home/vellor-tools");
        c.home = place("home");
        c.systemBinDirs = {place("usr-local-bin"), place("usr-bin")};
        return c;
    }

    // The script merely exits with 0, enough for lookups that ask whether a file can run.
    // setPermissions replaces the whole set, so with `executable` false the file is left with
    // owner read and write and no execute bit.
    void tool(const QString& path, bool executable = true) {
        fakes::FakeTools::writeScript(path, QStringLiteral("exit 0\n"));
        if (!executable) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    // Reads the state inside the signal, so the list holds one entry per emission, in order.
    // Connect before starting an import, or its first state is missed.
    void recordStates(Service& s) {
        QObject::connect(&s, &Service::stateChanged, [this, &s] { states.push_back(s.state()); });
    }

    test::TempHome home;
    QString root = home.path();
    LogCapture logs{true};
    std::vector<State> states;
};

} // namespace

// Rows with two candidates pin the order of two places at a time; together they give resources,
// the tools folder, the system folders, then the user's .local/bin.
TEST_F(ToolService, FindsToolsInOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, bool>> files; // place, executable
        const char* found;                               // place, or "" for none
    };
    const Case cases[] = {
        {"nothing anywhere", {}, ""},
        {"the tools folder before the system's", {{"usr-local-bin", true}, {"home/vellor-tools/bin", true}},
         "home/vellor-tools/bin"},
        {"a file that cannot run is skipped", {{"home/vellor-tools/bin", false}, {"usr-bin", true}}, "usr-bin"},
        {"the user's own folder comes last", {{"home/.local/bin", true}, {"usr-bin", true}}, "usr-bin"},
        {"and is used when alone", {{"home/.local/bin", true}}, "home/.local/bin"},
        {"the application's own first", {{"resources/bin", true}, {"home/vellor-tools/bin", true}}, "resources/bin"},
    };
    // A new temporary folder per row becomes `root`, so a tool placed for one row cannot be found
    // by the next. In the inner loop `dir` is the row's place name and hides the folder object.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        root = dir.path();
        for (const auto& [dir, exec] : c.files) tool(place(dir) + "/ffmpeg", exec);
        const auto found = Service::findTool("ffmpeg", config());
        // Tests the first character: an empty `found` means that no tool may be returned.
        if (*c.found == 0) {
            EXPECT_FALSE(found) << c.what;
        } else {
            // value_or turns a missing result into a failed comparison with a readable value
            // instead of a read of an empty optional.
            EXPECT_EQ(found.value_or("none"), place(c.found) + "/ffmpeg") << c.what;
        }
    }
}

// A bundled tool that lost its execute bit is repaired rather than skipped, unlike the same file
// in the tools folder, which FindsToolsInOrder expects to be passed over.
TEST_F(ToolService, ResourceToolIsMadeExecutable) {
    const QString bundled = place("resources/bin/ffmpeg");
    tool(bundled, false);
    EXPECT_EQ(Service::findTool("ffmpeg", config()), bundled);
    EXPECT_TRUE(QFileInfo(bundled).isExecutable());
    // Qt writes permissions as hex digits per class, so 0x755 is rwx for the user and r-x for
    // group and others. The mask 0x777 drops the separate owner digit (0x7000), which Qt reports
    // as well.
    EXPECT_EQ(QFile::permissions(bundled) & 0x777, QFile::Permissions(0x755) & 0x777);
    EXPECT_FALSE(logs.contains("in bundle"));
    // Executable from the start: found with the log line.
    EXPECT_EQ(Service::findTool("ffmpeg", config()), bundled);
    EXPECT_TRUE(logs.hasLine(("[Import] Found ffmpeg in bundle: " + bundled).toStdString()));
}

// A yt-dlp also sits in the tools folder throughout, so each lookup shows whether the setting won
// or the normal search took over.
TEST_F(ToolService, UsersOwnYtdlpComesFirst) {
    tool(place("home/vellor-tools/bin/yt-dlp"));
    tool(place("mine/yt-dlp"));
    QSettings().setValue("ytdlpPath", place("mine/yt-dlp"));
    EXPECT_EQ(Service::findTool("yt-dlp", config()), place("mine/yt-dlp"));
    EXPECT_FALSE(Service::findTool("ffmpeg", config())); // only for yt-dlp
    // Only when it names something that runs.
    tool(place("mine/old-yt-dlp"), false);
    // First a file without the execute bit, then a path with no file: both fall back to the tools
    // folder instead of giving no tool.
    QSettings().setValue("ytdlpPath", place("mine/old-yt-dlp"));
    EXPECT_EQ(Service::findTool("yt-dlp", config()), place("home/vellor-tools/bin/yt-dlp"));
    QSettings().setValue("ytdlpPath", place("mine/missing"));
    EXPECT_EQ(Service::findTool("yt-dlp", config()), place("home/vellor-tools/bin/yt-dlp"));
    QSettings().remove("ytdlpPath");
}

// Checks the same service twice with tools installed in between, which shows that the second check
// looks again and does not reuse the first answer. Each check gives one toolsChanged, even the one
// that finds nothing.
TEST_F(ToolService, ToolCheck) {
    auto service = Service::create(config());
    int changes = 0;
    QObject::connect(service.get(), &Service::toolsChanged, [&] { ++changes; });
    service->checkToolAvailability();
    EXPECT_EQ(changes, 0); // the lookups run on a worker
    ASSERT_TRUE(test::waitFor([&] { return changes == 1; }, 30s));
    EXPECT_FALSE(service->ffmpegAvailable());
    EXPECT_FALSE(service->ytdlpAvailable());
    EXPECT_TRUE(logs.hasLine("[Import] ffmpeg: ❌"));
    EXPECT_TRUE(logs.hasLine("[Import] yt-dlp: ❌"));

    tool(place("usr-bin/ffmpeg"));
    tool(place("home/.local/bin/yt-dlp"));
    logs.clear();
    service->checkToolAvailability();
    ASSERT_TRUE(test::waitFor([&] { return changes == 2; }, 30s));
    EXPECT_TRUE(service->ffmpegAvailable());
    EXPECT_TRUE(service->ytdlpAvailable());
    // Compares the whole log, cleared just before the check: ffmpeg is reported first, yt-dlp
    // second, and no other line appears.
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"[Import] ffmpeg: ✅", "[Import] yt-dlp: ✅"}));
    EXPECT_EQ(service->state(), State::idle());

    // A service gone before the check ends: nothing happens.
    auto gone = Service::create(config());
    // The service is released while its lookups may still be running. The 200 ms of pumped events
    // give a late result time to arrive, and it must not log anything.
    gone->checkToolAvailability();
    gone.reset();
    logs.clear();
    test::pumpEvents(200ms);
    EXPECT_FALSE(logs.contains("ffmpeg:"));
}

TEST_F(ToolService, ErrorTexts) {
    EXPECT_EQ(Error::toolNotFound("yt-dlp").description(), "yt-dlp not found");
    EXPECT_EQ(Error::conversionFailed("x").description(), "Conversion failed: x");
    EXPECT_EQ(Error::downloadFailed("y").description(), "Download failed: y");
    EXPECT_EQ(Error::noService().description(), "Import service not available");
}

namespace {

// `beforeReturn` records whether the callback had already run when importAudioFile returned, a
// difference that waiting for the result would hide.
struct Outcome {
    std::optional<Service::Conversion> result;
    bool beforeReturn = false;
};

} // namespace

// Runs one import per row and checks the command line, the result, the recorded states and what is
// left on disk. The fake takes its behaviour from VELLOR_FAKE_FFMPEG and its good output from the
// WAV named in VELLOR_FAKE_FFMPEG_WAV.
TEST_F(ToolService, ConversionWithFakeFFmpeg) {
    fakes::FakeTools calls(place("fakes"));
    const QString ffmpeg = fakes::writeFakeFFmpeg(place("home/vellor-tools/bin/ffmpeg"));
    const QString wav = place("good.wav");
    ASSERT_TRUE(test::makeTone(wav, 0.5));
    qputenv("VELLOR_FAKE_FFMPEG_WAV", wav.toLocal8Bit());
    const QString input = place("in/Song.mp3");
    test::writeFile(input, "mp3 bytes");
    const QString out = place("out");

    // `title` has three cases: absent takes the input's base name (Song.mp3 gives Song.wav), a
    // text replaces it, and an empty text is kept as it is, giving ".wav".
    struct Case {
        const char* mode;
        std::optional<QString> title;
        const char* outputName;
        bool ok;
        QString message; // the error state's text
    };
    // The slash in "../up" becomes a dash, giving "..-up.wav", so a title cannot lead out of the
    // output folder. In the failing rows the message is a line of text where a usable one is
    // found, and otherwise the exit code, as for "latin1" and "banner".
    const Case cases[] = {
        {"", std::nullopt, "Song.wav", true, {}},
        {"", QStringLiteral("my-song"), "my-song.wav", true, {}},
        {"", QStringLiteral(""), ".wav", true, {}},
        {"", QStringLiteral("../up"), "..-up.wav", true, {}},
        {"none", std::nullopt, "Song.wav", false, "Conversion failed: line00039"},
        {"exit1", std::nullopt, "Song.wav", false, "Conversion failed: boom"},
        {"garbage", std::nullopt, "Song.wav", false, "Conversion failed: the converted file is not readable audio"},
        {"latin1", std::nullopt, "Song.wav", false, "Conversion failed: ffmpeg exited with code 1"},
        {"banner", std::nullopt, "Song.wav", false, "Conversion failed: ffmpeg exited with code 1"},
        {"reason", std::nullopt, "Song.wav", false, "Conversion failed: in.mp3: Invalid data found when processing input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        test::ScopedEnv mode("VELLOR_FAKE_FFMPEG", c.mode);
        const QString output = out + "/" + c.outputName;
        // Planting a file at the output path gives the later checks their force: after a failure
        // its absence proves a removal, and after a success its content must have been replaced.
        test::writeFile(output, "an older file");
        // Calls and states pile up across rows unless cleared, and the checks below expect exactly
        // one call and two states per row.
        calls.clearCalls();
        auto service = Service::create(config());
        states.clear();
        recordStates(*service);
        Outcome o;
        service->importAudioFile(input, out, c.title, [&](Service::Conversion r) { o.result = std::move(r); });
        // Must be read before waitFor pumps events, since after that the result is there in either
        // case.
        o.beforeReturn = o.result.has_value();
        ASSERT_TRUE(test::waitFor([&] { return o.result.has_value(); }, 60s));
        EXPECT_FALSE(o.beforeReturn);

        // The command line: local files only, absolute paths; the old output
        // is gone before FFmpeg starts.
        const QStringList log = calls.calls();
        ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
        // 44100 Hz, two channels and s16 are the values of test::kCdWav, which RealConversion
        // checks in an actual file.
        EXPECT_EQ(log[0], ffmpeg + " -protocol_whitelist file -i " + input + " -ar 44100 -ac 2 -sample_fmt s16 -y " + output);
        // The progress text names the input file even when the row gives another title.
        const State converting = State::converting("Converting Song.mp3 to WAV...");
        if (c.ok) {
            ASSERT_TRUE(o.result->ok());
            EXPECT_EQ(**o.result, output);
            EXPECT_EQ(test::readFile(output), test::readFile(wav));
            EXPECT_EQ(states, (std::vector<State>{converting, State::complete(output)}));
            EXPECT_TRUE(logs.hasLine(("[Import] ✅ Converted to: " + QString(c.outputName)).toStdString()));
        } else {
            ASSERT_FALSE(o.result->ok());
            EXPECT_EQ(o.result->error().description(), c.message);
            EXPECT_FALSE(QFileInfo::exists(output)); // no cut-off file is left
            EXPECT_EQ(states, (std::vector<State>{converting, State::error(c.message)}));
        }
    }
}

// A missing tool is answered inside the call itself, so no waiting is needed for the callback,
// while the error state needs a turn of the event loop. The state's text adds an install hint that
// the returned error does not carry.
TEST_F(ToolService, WithoutFFmpeg) {
    auto service = Service::create(config());
    recordStates(*service);
    Outcome o;
    service->importAudioFile(place("a.mp3"), place("out"), std::nullopt, [&](Service::Conversion r) { o.result = std::move(r); });
    // Told at once; the state follows on the main thread.
    ASSERT_TRUE(o.result.has_value());
    EXPECT_EQ(o.result->error(), Error::toolNotFound("ffmpeg"));
    EXPECT_TRUE(states.empty());
    test::pumpEvents(20ms);
    EXPECT_EQ(states, (std::vector<State>{State::error("ffmpeg not found. Install it with: sudo apt-get install ffmpeg")}));

    // The awaited form still resumes 0.05 s later, by the service's clock.
    ManualScheduler clock;
    // The clock moves only when advanced, so the 0.05 s delay can be checked without real waiting.
    auto c = config();
    c.scheduler = &clock;
    auto timed = Service::create(c);
    std::optional<Service::Conversion> got;
    // The coroutine takes what it needs as parameters: its copy of the shared pointer keeps the
    // service alive while suspended. `out` is a reference, so the caller's variable has to outlive
    // the wait.
    auto wait = [](std::shared_ptr<Service> s, std::optional<Service::Conversion>& out, QString in) -> QCoro::Task<> {
        out = co_await s->importAudioFileAsync(in, in + ".d", std::nullopt);
    };
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    wait(timed, got, place("a.mp3"));
    test::pumpEvents(20ms);
    // 49 ms must not be enough and 49 + 1 = 50 ms must be, which fixes the delay exactly. The
    // result is read right after the advance, with no events pumped.
    clock.advance(49ms);
    EXPECT_FALSE(got.has_value());
    clock.advance(1ms);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->error(), Error::toolNotFound("ffmpeg"));
}

// Goes from a FLAC groove to a WAV on disk with the installed FFmpeg, and shows that the awaited
// form holds its result back after the conversion is complete.
TEST_F(ToolService, RealConversion) {
    auto c = config();
    // Replaces both places in the temporary tree. The folders searched earlier hold no tools here,
    // so the lookup reaches the installed FFmpeg.
    c.systemBinDirs = {"/usr/bin"};
    auto service = Service::create(c);
    const QString input = place("in/Groove Take.flac");
    ASSERT_TRUE(test::makeGroove(input, 100, 3));
    ManualScheduler clock;
    auto timedConfig = c;
    // The config takes the clock's address, so `clock` is declared before the service and
    // destroyed after it.
    timedConfig.scheduler = &clock;
    auto timed = Service::create(timedConfig);
    recordStates(*timed);
    std::optional<Service::Conversion> got;
    auto wait = [](std::shared_ptr<Service> s, std::optional<Service::Conversion>& out, QString in, QString dir) -> QCoro::Task<> {
        out = co_await s->importAudioFileAsync(in, dir, std::nullopt);
    };
    wait(timed, got, input, place("out"));
    // Waits for the recorded state and not for `got`: waitFor does not move the manual clock, so
    // `got` would stay empty until the time ran out.
    ASSERT_TRUE(test::waitFor([&] { return !states.empty() && states.back().kind == State::Kind::complete; }, 60s));
    test::pumpEvents(20ms);
    EXPECT_FALSE(got.has_value()); // the result waits 0.05 s on the clock
    clock.advance(50ms);
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->ok()) << got->error().description().toStdString();
    EXPECT_EQ(**got, place("out/Groove Take.wav"));
    EXPECT_EQ(test::wavFormat(**got), test::kCdWav);
    (void)service;
}
