// Whole imports: the real FFmpeg, the real analysis scripts and analyser,
// the fake Demucs and (for the server's separation) the loopback server, in
// a temporary XDG_DATA_HOME.
#include "app/import/ImportViewModel.h"
#include "app/services/BPMKeyDetectionService.h"
#include "app/services/SectionAnalysisService.h"
#include "analyzer/TestSongs.h"
#include "app/services/StemSeparationService.h"
#include "engine/Songs/SongManager.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "tests/app/import/ImportTestSupport.h"
#include "tests/fakes/FakeAnalyser.h"
#include "tests/fakes/FakeDemucs.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/FakeTools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vellor;
using namespace std::chrono_literals;

namespace {

// Fixture for the tests below. Each test gets its own temporary home, and the constructor points
// the tempo, section and separation services and the tool lookup at it. A test makes its input
// files, gets a view model from model(), loads and sets it up, and calls run(), which waits for
// the import and leaves its status messages in `statuses`. It then reads the package back from
// disk through entries(), songJson() and song(), and the log through `logs`.
class ImportRun : public ::testing::Test {
protected:
    // The services are built here and borrowed by model(), so a test that wants another one must
    // replace it before it calls model().
    ImportRun() {
        AnalysisServiceConfig analysis;
        analysis.pythonCandidates = {QStringLiteral("/usr/bin/python3")};
        // The first place is the build's own resources; the other two are paths under the
        // temporary home that nothing here creates, so the scripts have to come from the build.
        analysis.scriptPlaces = ScriptPlaces{QStringLiteral(VELLOR_BINARY_DIR "/resources"), home.path() + "/no-tools",
                                             home.path() + "/no-data"};
        tempoKey = std::make_unique<BPMKeyDetectionService>(analysis);
        sectionService = std::make_unique<SectionAnalysisService>(analysis);
        auto sep = StemSeparationService::Config::forHome(home.home());
        sep.tempDir = home.path() + "/tmp";
        // The separation service gets its own temp folder under the test's home, made before the
        // service is built, so work files of one test stay apart from another's.
        QDir().mkpath(sep.tempDir);
        separation = std::make_unique<StemSeparationService>(sep);

        tools.resourceBinDir = home.path() + "/no-resources";
        // installDemucs() writes its scripts under this same folder, so a test without that call
        // runs with no separation tool there.
        tools.toolsDir = home.home() + "/vellor-tools";
        tools.home = home.home();
        tools.systemBinDirs = {QStringLiteral("/usr/bin")};
    }

    // With no argument the server address stays empty, and an import then has no cloud to try. The
    // services go in as raw pointers that the fixture keeps owning, so the model must not outlive
    // the fixture.
    std::shared_ptr<ImportViewModel> model(const QString& serverBase = {}) {
        ImportServices s;
        s.serverBase = serverBase;
        s.tempoKey = tempoKey.get();
        s.separation = separation.get();
        s.sections = sectionService.get();
        s.tools = tools;
        s.home = home.home();
        auto m = ImportViewModel::create(s);
        m->setImportService(AudioImportService::create(tools));
        // The lambda holds a raw pointer to the model: a shared one, stored in the model's own
        // connection, would keep the model alive for ever. The messages of each model made here
        // land in the one `statuses` list.
        QObject::connect(m.get(), &ImportViewModel::statusMessageChanged, [this, raw = m.get()] {
            statuses << raw->statusMessage();
        });
        return m;
    }

    // Clears the messages first, so a second run in the same test sees just its own. The helper
    // returns void because ASSERT_TRUE needs that; a timeout ends this helper, and the calling
    // test still goes on to its own checks.
    void run(ImportViewModel& m) {
        statuses.clear();
        ASSERT_TRUE(test::finish(m.performImport(), 5min));
        EXPECT_FALSE(m.isProcessing());
    }

    // Local Demucs: the executable the import looks for, and the fake
    // interpreter the separation service runs.
    void installDemucs() {
        fakes::writeFakeDemucsPython(home.home() + "/vellor-tools/bin/python");
        fakes::FakeTools::writeScript(home.home() + "/vellor-tools/bin/demucs", "exit 0\n");
    }

    QString songs() const { return home.dataHome() + "/RazAzazoz/Songs"; }
    QString package(const QString& id) const { return songs() + "/" + id + ".vellor"; }
    QString input(const QString& name) const { return home.path() + "/in/" + name; }
    // Hidden entries are left out here, unlike in entries(). A folder that does not exist lists as
    // empty, so an empty result fits both "no package" and "no songs folder".
    QStringList packages() const { return QDir(songs()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name); }
    // Hidden entries are included on purpose: a leftover such as the .import-unfinished marker
    // would show up in the exact lists the tests compare with. Sorting by name makes those lists
    // stable.
    QStringList entries(const QString& dir) const {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // song.json as written (member order kept), and as the library reads it.
    json::OrderedJson songJson(const QString& id) const {
        return json::OrderedJson::parse(test::readFile(package(id) + "/song.json").toStdString());
    }
    Song song(const QString& id) const { return Song::fromJson(json::parse(test::readFile(package(id) + "/song.json"))); }

    // Gives the member names in the order they are iterated, so comparing with a vector checks the
    // order in song.json as well as the names.
    static std::vector<std::string> keys(const json::OrderedJson& j) {
        std::vector<std::string> k;
        for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
        return k;
    }
    // Turns the instruments into one line to compare, such as "bass@2 drums@3". While doing so it
    // also checks that each instrument points at stems/<its name>.wav, so each test that calls it
    // checks the file names too.
    static std::string channels(const Song& s) {
        std::string out;
        for (const auto& [name, inst] : s.instruments) {
            if (!out.empty()) out += ' ';
            out += name + "@" + std::to_string(inst.outputChannel);
            EXPECT_EQ(inst.stemFile, "stems/" + name + ".wav");
        }
        return out;
    }
    // Joins the section names with ", " in the order of the structure; no sections give an empty
    // string.
    static std::string sectionNames(const Song& s) {
        std::string out;
        for (const auto& sec : s.structure) out += (out.empty() ? "" : ", ") + sec.name;
        return out;
    }

    // Declared first and so destroyed last: the services below are gone before the temporary home
    // is.
    test::TempHome home;
    LogCapture logs{true};
    AudioImportService::Config tools;
    // The three services are owned here and lent to the models as raw pointers. The models are
    // locals of the test bodies, which end before the fixture's members are destroyed.
    std::unique_ptr<BPMKeyDetectionService> tempoKey;
    std::unique_ptr<SectionAnalysisService> sectionService;
    std::unique_ptr<StemSeparationService> separation;
    QStringList statuses;
};

// A log line that starts with `prefix`, as an index (-1 when missing).
int lineStarting(const LogCapture& logs, const std::string& prefix) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // The first matching line wins.
    const auto lines = logs.lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

} // namespace

// The full path with a local tool: convert, detect, separate into six stems, analyse the sections
// and write the record. The file name gives the title "Groove Song", and the title gives the
// package id "groove-song".
TEST_F(ImportRun, FullMixSeparatedByLocalDemucs) {
    installDemucs();
    // Set up before the run, so that the Demucs command line can be read back from it afterwards.
    fakes::FakeTools calls(home.path() + "/calls");
    ASSERT_TRUE(test::makeGroove(input("Groove Song.mp3"), 128, 12));
    const auto m = model();
    m->setMode(ImportMode::fullMix);
    m->setStemCount(6);
    test::finish(m->loadFullMix(input("Groove Song.mp3")));
    ASSERT_EQ(m->title(), "Groove Song");
    // Kept from the load so that the record's duration can be compared exactly further down: a
    // length measured again during the import could differ by a fraction.
    const double readDuration = m->duration();
    EXPECT_NEAR(readDuration, 12, 0.2);
    run(*m);

    // The whole list is compared, so an extra, missing or reordered message fails the test.
    EXPECT_EQ(statuses, (QStringList{"Creating song package...", "Converting MP3 to WAV...", "Detecting BPM and key...",
                                     "Separating stems with AI...", "Separating stems locally...",
                                     "Stems separated successfully!", "Analyzing song structure...",
                                     "Song imported successfully!"}));
    const QString pkg = package("groove-song");
    // The converted mix served the separation and went: no second copy of the audio.
    EXPECT_EQ(entries(pkg), (QStringList{"midi", "samples", "song.json", "stems"}));
    EXPECT_EQ(entries(pkg + "/stems"),
              (QStringList{"bass.wav", "drums.wav", "guitar.wav", "other.wav", "piano.wav", "vocals.wav"}));
    EXPECT_TRUE(entries(pkg + "/midi").isEmpty() && entries(pkg + "/samples").isEmpty());
    // Six stems ask Demucs for its six-stem model; the converted mix is separated.
    const QStringList demucs = calls.calls().filter(" -m demucs ");
    // One call exactly: a second would mean the mix was separated twice. It is also an ASSERT
    // because demucs[0] is read next.
    ASSERT_EQ(demucs.size(), 1);
    EXPECT_TRUE(demucs[0].contains(" -n htdemucs_6s ")) << demucs[0].toStdString();
    EXPECT_EQ(separation->demucsModel, "htdemucs_6s");
    EXPECT_EQ(separation->stemCount, 6);

    // song.json: the record's fields in order; tempo found, the length read
    // when the file was loaded kept; channels by stem name.
    const auto j = songJson("groove-song");
    EXPECT_EQ(keys(j), (std::vector<std::string>{"id", "title", "artist", "bpm", "timeSignature", "duration",
                                                 "instruments", "structure"}));
    EXPECT_EQ(keys(j["timeSignature"]), (std::vector<std::string>{"beats", "noteValue"}));
    EXPECT_EQ(keys(j["instruments"]["bass"]),
              (std::vector<std::string>{"name", "stemFile", "outputChannel", "humanization", "playbackMode"}));
    EXPECT_EQ(keys(j["instruments"]["bass"]["humanization"]),
              (std::vector<std::string>{"timingVariance", "velocityVariance", "articulationVariance", "pushPull", "feel"}));
    EXPECT_EQ(keys(j["structure"][0]), (std::vector<std::string>{"name", "startBar", "endBar", "repeatCount"}));
    const Song s = song("groove-song");
    EXPECT_EQ(s.id, "groove-song");
    EXPECT_EQ(s.title, "Groove Song");
    EXPECT_NEAR(s.bpm, 128, 0.5);
    EXPECT_EQ(s.duration, readDuration);
    EXPECT_EQ(s.timeSignature, TimeSignature::common);
    // Channels start at 2 and follow the stem names in alphabetical order, so six stems take 2 to
    // 7.
    EXPECT_EQ(channels(s), "bass@2 drums@3 guitar@4 other@5 piano@6 vocals@7");
    EXPECT_NEAR(m->bpm(), 128, 0.5); // the model learns the tempo too

    // These lines must appear in this order, though others may stand between them. The conversion
    // line is listed twice because each search starts after the previous hit, so the log has to
    // hold it two times.
    const std::vector<std::string> expected{
        "[Import] Converting MP3 → WAV",
        "[Import] ✅ Converted to: groove-song.wav",
        "[Import] ✅ Converted to: groove-song.wav",
        "[Import] ✅ Detected: ",
        "[Import] 🚀 Starting stem separation for 'Groove Song'",
        "[Import] Trying local Demucs...",
        "[Import] ✅ Local Demucs succeeded",
        "[Import] 🔬 Analyzing sections from vocals.wav",
        "[Import] ✅ Import complete: Groove Song (6 stems)",
    };
    int at = -1;
    for (const auto& line : expected) {
        const int next = logs.indexOf(line, at + 1);
        EXPECT_GT(next, at) << line;
        at = std::max(at, next);
    }
    const auto lines = logs.lines();
    const int detected = lineStarting(logs, "[Import] ✅ Detected: ");
    ASSERT_GE(detected, 0);
    // The tempo is matched as 12x with decimals, so 127.8 and 128.0 both pass. Key and confidences
    // may vary with the analysis; only their place in the line is fixed.
    EXPECT_TRUE(QString::fromStdString(lines[size_t(detected)]).contains(QRegularExpression(R"(^\[Import\] ✅ Detected: 12\d\.\d+ BPM \(conf: [0-9.]+\), key: .* \(conf: [0-9.]+\)$)")))
        << lines[size_t(detected)];
}

// The same import with no local tool and a loopback server in its place. It covers the upload, the
// polling, the download and the unpacking of the stems.
TEST_F(ImportRun, FullMixSeparatedByTheServer) {
    // The server's archive: four WAV stems made with the real zip.
    const QString made = home.path() + "/made";
    QStringList wavs;
    for (const char* stem : {"vocals", "drums", "bass", "other"}) {
        ASSERT_TRUE(test::makeTone(made + "/" + stem + ".wav", 1));
        wavs << made + "/" + stem + ".wav";
    }
    QProcess zip;
    // -j stores the files without their folders, so the archive holds plain names such as
    // vocals.wav, and -q keeps zip quiet.
    zip.start("/usr/bin/zip", QStringList{"-q", "-j", made + "/stems.zip"} + wavs);
    ASSERT_TRUE(zip.waitForFinished(60000) && zip.exitCode() == 0);
    fakes::FakeHttpServer server;
    // The three replies form one job: the id returned by /separate becomes the last part of the
    // status and download paths. The status is complete at the first poll, so the run does not
    // wait for progress.
    server.respond("/separate", {200, R"({"job_id": "job-7"})"});
    server.respond("/status/job-7", {200, R"({"status": "complete", "progress": 1.0, "stems": ["vocals", "drums", "bass", "other"]})"});
    server.respond("/download/job-7", {200, test::readFile(made + "/stems.zip")});

    ASSERT_TRUE(test::makeGroove(input("Cloud Song.flac"), 90, 8));
    const auto m = model(server.baseUrl());
    m->setMode(ImportMode::convert); // separated: auto-separation is on
    test::finish(m->loadFullMix(input("Cloud Song.flac")));
    run(*m);

    // Six fixed messages, one that varies and four more fixed ones make 11. The count is asserted
    // first because statuses[6] is read by index below.
    ASSERT_EQ(statuses.size(), 11) << statuses.join('\n').toStdString();
    EXPECT_EQ(statuses.mid(0, 6), (QStringList{"Creating song package...", "Converting FLAC to WAV...",
                                               "Detecting BPM and key...", "Separating stems with AI...",
                                               "Separating stems via cloud...", "Uploading to cloud..."}));
    // Matched by pattern because the seconds depend on how the run went. The server's progress of
    // 1.0 shows as 85% here, since downloading and unpacking are still to come.
    EXPECT_TRUE(statuses[6].contains(QRegularExpression(R"(^Cloud: Separating stems\.\.\. 85% \(~\d+s\)$)")))
        << statuses[6].toStdString();
    EXPECT_EQ(statuses.mid(7), (QStringList{"Downloading stems...", "Cloud separation complete!",
                                            "Analyzing song structure...", "Song imported successfully!"}));
    // The converted mix went up, with the stem count.
    ASSERT_GE(server.requests().size(), 3u);
    // The test sets no stem count, so the 4 in the request is the model's default.
    EXPECT_EQ(server.requests()[0].target, "/separate?stems=4");
    EXPECT_TRUE(server.requests()[0].body.contains(test::readFile(package("cloud-song") + "/cloud-song.wav")));
    const QString stems = package("cloud-song") + "/stems";
    EXPECT_EQ(entries(stems), (QStringList{"bass.wav", "drums.wav", "other.wav", "vocals.wav"}));
    // Compared byte for byte: a WAV stem from the archive is stored as it came, not encoded again.
    EXPECT_EQ(test::readFile(stems + "/vocals.wav"), test::readFile(made + "/vocals.wav"));
    EXPECT_EQ(channels(song("cloud-song")), "bass@2 drums@3 other@4 vocals@5");
    for (const char* line : {"[Import] Trying cloud API...", "[CloudSep] Job submitted: job-7",
                             "[Import] ✅ Cloud separation succeeded: 4 stems", "[Import] 🔬 Analyzing sections from vocals.wav"})
        EXPECT_TRUE(logs.contains(line)) << line;
}

// Two imports of one file with nothing to separate it: the first wants stems and falls back to a
// single track with a warning, the second is told beforehand to keep the mix whole and ends as a
// plain success.
TEST_F(ImportRun, SingleStemWhenEverySeparatorFails) {
    ASSERT_TRUE(test::makeGroove(input("Fallback.m4a"), 100, 8));
    const auto m = model();
    m->setMode(ImportMode::fullMix);
    test::finish(m->loadFullMix(input("Fallback.m4a")));
    run(*m);

    // No tool and no server: nothing is sent anywhere, and the status says why.
    const QString warning = "⚠️ Stem separation failed (the separation tool is not installed and no analysis server is "
                            "set up). Song imported as single track.";
    // The warning comes twice: once when separation gives up, and again as the last message in
    // place of the success text, so the user still sees it after the section analysis.
    EXPECT_EQ(statuses, (QStringList{"Creating song package...", "Converting M4A to WAV...", "Detecting BPM and key...",
                                     "Separating stems with AI...", warning, "Analyzing song structure...", warning}));
    const QString pkg = package("fallback");
    EXPECT_EQ(entries(pkg + "/stems"), QStringList{"other.wav"});
    // The converted mix is kept once: as the stem, with no copy beside it.
    EXPECT_EQ(entries(pkg), (QStringList{"midi", "samples", "song.json", "stems"}));
    EXPECT_EQ(test::wavFormat(pkg + "/stems/other.wav"), test::kCdWav);
    EXPECT_EQ(channels(song("fallback")), "other@2");

    // With the user's go-ahead the mix is kept whole as asked: no failure.
    const auto whole = model();
    whole->setMode(ImportMode::fullMix);
    test::finish(whole->loadFullMix(input("Fallback.m4a")));
    // Set after loading, because loading takes the title from the file name. The new title also
    // gives this second import its own package, "whole".
    whole->setTitle("Whole");
    ASSERT_FALSE(whole->separationAvailable());
    whole->setKeepWholeMix(true);
    // The model shows the user "full mix", while the stem is still stored as other.wav.
    EXPECT_EQ(whole->instrumentNameList(), QStringList{"full mix"});
    run(*whole);
    EXPECT_EQ(statuses.back(), "Song imported successfully!");
    EXPECT_EQ(entries(package("whole") + "/stems"), QStringList{"other.wav"});
    EXPECT_TRUE(logs.contains("[Import] No stem separation here: kept the whole mix as one stem (other.wav)"));
    // The log is not cleared between the two imports, so this and the next check hold for both:
    // neither of them even tried a separator.
    EXPECT_FALSE(logs.contains("Trying local Demucs"));
    EXPECT_FALSE(logs.contains("Trying cloud API"));
    for (const char* line : {"[Import] No analysis server set up: no cloud separation",
                             "[Import] Fallback: copied as single stem", "[Import] 🔬 Analyzing sections from other.wav",
                             "[Import] ✅ Import complete: Fallback (1 stems)"})
        EXPECT_TRUE(logs.contains(line)) << line;
}

// Stems that are already split skip conversion and separation of a mix. The kind of each is taken
// from its file name, so "Lead Vocals" becomes vocals and "bass-line" becomes bass.
TEST_F(ImportRun, PreSplitStemsAreStoredAsWav) {
    ASSERT_TRUE(test::makeGroove(input("Lead Vocals.wav"), 110, 6));
    ASSERT_TRUE(test::makeGroove(input("bass-line.mp3"), 110, 6));
    // MP3 bytes under a WAV name: stored by what it holds, not by its name.
    ASSERT_TRUE(test::makeGroove(input("drums.mp3"), 110, 6));
    ASSERT_TRUE(QFile::rename(input("drums.mp3"), input("drums.wav")));
    // A second stem of one kind is kept beside the first. Picked last, it is
    // the longest: the song lasts as long as it, not as the first one picked.
    ASSERT_TRUE(test::makeTone(input("Backing Vocals.wav"), 7.5));
    const auto m = model();
    test::finish(m->loadStems({input("Lead Vocals.wav"), input("bass-line.mp3"), input("drums.wav"),
                               input("Backing Vocals.wav")}));
    EXPECT_NEAR(m->duration(), 7.5, 0.01);
    m->setTitle("Split Song");
    m->setKey("F minor");
    run(*m);

    // No "Converting" and no "Separating" message: the tempo detection follows directly on
    // creating the package.
    EXPECT_EQ(statuses, (QStringList{"Creating song package...", "Detecting BPM and key...",
                                     "Analyzing song structure...", "Song imported successfully!"}));
    const QString stems = package("split-song") + "/stems";
    EXPECT_EQ(entries(package("split-song")), (QStringList{"midi", "samples", "song.json", "stems"}));
    EXPECT_EQ(entries(stems), (QStringList{"bass.wav", "drums.wav", "vocals.wav", "vocals_2.wav"}));
    // A real WAV is copied unchanged, so its bytes equal the input's. The two MP3 inputs, one of
    // them under a WAV name, are checked by format below instead, as they had to be converted.
    EXPECT_EQ(test::readFile(stems + "/vocals.wav"), test::readFile(input("Lead Vocals.wav")));
    EXPECT_EQ(test::readFile(stems + "/vocals_2.wav"), test::readFile(input("Backing Vocals.wav")));
    for (const char* stem : {"bass", "drums"}) EXPECT_EQ(test::wavFormat(stems + "/" + stem + ".wav"), test::kCdWav) << stem;
    const Song s = song("split-song");
    // The second vocal takes the name vocals_2 and, with it, its own channel after vocals.
    EXPECT_EQ(channels(s), "bass@2 drums@3 vocals@4 vocals_2@5");
    EXPECT_EQ(s.key, "F minor"); // typed keys are kept
    EXPECT_NEAR(s.bpm, 110, 0.5); // found on the mix of the stems
    EXPECT_NEAR(s.duration, 7.5, 0.01);
    for (const char* line : {"[Import] Copied vocals", "[Import] Copied bass", "[Import] Copied drums", "[Import] Copied vocals_2",
                             "[Import] 🔬 Analyzing sections from a mix of 4 stems"})
        EXPECT_TRUE(logs.hasLine(line)) << line;
    EXPECT_FALSE(logs.contains("[Import] Converting ")); // stems imports convert no mix
    EXPECT_TRUE(QDir(package("split-song")).entryList({"*.wav"}).isEmpty()); // the analysis mix is gone
}

// Tempo, key and sections of pre-split stems come from all of them together:
// the order they were picked in changes nothing. The song: A minor at 128
// BPM, an 8-bar intro (pad and arpeggio, no keys) and a verse from bar 9,
// then a chorus; each instrument its own file.
TEST_F(ImportRun, StemsAreAnalysedTogetherInAnyOrder) {
    namespace band = analysis::songs;
    band::Description tune;
    tune.label = "stems";
    tune.bpm = 128;
    // Counted in semitones from C as 0, so 9 is A; with `minor` set the expected key is "A minor".
    tune.tonic = 9;
    tune.minor = true;
    // Three parts of 8 bars start at bars 1, 9 and 17; the verse at bar 9 is the boundary looked
    // for below.
    tune.form = {{band::Part::intro, 8}, {band::Part::verse, 8}, {band::Part::chorus, 8}};
    tune.seed = 42;
    const auto rendered = band::render(tune, 44100, true);
    for (const auto& stem : rendered.stems) {
        std::string error;
        // input("") is the input folder itself. It has to exist before the WAV writer is given a
        // path inside it.
        QDir().mkpath(input(""));
        ASSERT_TRUE(analysis::writeWav16(input(QString::fromStdString(stem.name) + ".wav").toStdString(), stem.audio, 44100,
                                         2, error))
            << error;
    }
    // Each order starts with another stem, so a result that came from the first file alone would
    // differ from order to order.
    const std::vector<std::vector<const char*>> orders = {
        {"lead", "keys", "bass", "drums", "guitar"},
        {"bass", "drums", "keys", "lead", "guitar"},
        {"drums", "guitar", "lead", "keys", "bass"},
        {"guitar", "keys", "lead", "bass", "drums"},
    };
    int n = 0;
    for (const auto& order : orders) {
        SCOPED_TRACE(order.front());
        QStringList files;
        for (const char* name : order) files << input(QString::fromLatin1(name) + ".wav");
        const auto m = model();
        test::finish(m->loadStems(files));
        // The counter gives each order its own title and so its own package: "Order 1" is read
        // back from order-1.
        m->setTitle(QStringLiteral("Order %1").arg(++n));
        run(*m);
        ASSERT_EQ(statuses.back(), "Song imported successfully!");
        const Song s = song(QStringLiteral("order-%1").arg(n));
        EXPECT_NEAR(s.bpm, 128, 0.5);
        EXPECT_EQ(s.key, "A minor");
        // The first section is skipped, as the verse must come after an intro. A start at bar 8, 9
        // or 10 counts as found. With an empty structure nothing is skipped, so begin() is not
        // moved past the end, and the search finds nothing.
        const bool verseFound = std::any_of(s.structure.begin() + (s.structure.empty() ? 0 : 1), s.structure.end(),
                                            [](const SongSection& sec) { return std::abs(sec.startBar - 9) <= 1; });
        EXPECT_TRUE(verseFound) << sectionNames(s);
        EXPECT_TRUE(logs.contains("[Import] 🔬 Analyzing sections from a mix of 5 stems"));
    }
}

// Convert mode with separation switched off: the mix becomes the one stem, other.wav. It also
// shows that a run works from the values it was started with.
TEST_F(ImportRun, ConvertWithoutSeparation) {
    // Two 8-bar parts twice at 120 BPM: the analyser finds the four sections.
    const auto v = analysis::synth::versePart(), ch = analysis::synth::chorusPart();
    std::string error;
    QDir().mkpath(input(""));
    ASSERT_TRUE(analysis::writeWav16(input("song.wav").toStdString(), analysis::synth::song({v, ch, v, ch}, 120, 4, 44100),
                                     44100, 2, error));
    ASSERT_TRUE(test::ffmpeg({"-i", input("song.wav")}, input("Live Take.mp3")));
    const auto m = model();
    m->setMode(ImportMode::convert);
    // Without this, convert mode goes on to separate, as the server test above relies on.
    m->setAutoSeparateAfterConvert(false);
    test::finish(m->loadFullMix(input("Live Take.mp3")));
    // The sheet stays usable: edits during the run do not reach it.
    QObject::connect(m.get(), &ImportViewModel::statusMessageChanged, [raw = m.get()] {
        // This message comes in the middle of the run, after the package was created and before
        // the record is written, so a run that read the model again later would pick up the new
        // values.
        if (raw->statusMessage() == "Detecting BPM and key...") {
            raw->setTitle("Changed");
            raw->setMode(ImportMode::fullMix);
            raw->setTimeBeats(3);
        }
    });
    run(*m);

    EXPECT_EQ(statuses, (QStringList{"Creating song package...", "Converting MP3 to WAV...", "Detecting BPM and key...",
                                     "Analyzing song structure...", "Song imported successfully!"}));
    const QString pkg = package("live-take");
    EXPECT_EQ(entries(pkg + "/stems"), QStringList{"other.wav"});
    EXPECT_EQ(entries(pkg), (QStringList{"midi", "samples", "song.json", "stems"})); // no second copy of the audio
    EXPECT_EQ(test::wavFormat(pkg + "/stems/other.wav"), test::kCdWav);
    // The record holds the title and the 4/4 from before the edits, while the model keeps
    // "Changed", as the last check shows.
    const Song s = song("live-take");
    EXPECT_EQ(s.title, "Live Take");
    EXPECT_EQ(s.timeSignature, TimeSignature::common);
    EXPECT_EQ(channels(s), "other@2");
    // The names number the repeats: the verse and chorus parts, each played twice, come back as 1
    // and 2.
    EXPECT_EQ(sectionNames(s), "verse 1, chorus 1, verse 2, chorus 2");
    EXPECT_TRUE(logs.contains("[Import] Copied as single stem: other.wav"));
    EXPECT_TRUE(logs.contains("[Import] ✅ AI detected 4 sections"));
    EXPECT_FALSE(logs.contains("Separating"));
    EXPECT_EQ(m->title(), "Changed");
}

TEST_F(ImportRun, FailedConversionEndsTheImportAndLeavesNothing) {
    // Plain text under an .mp3 name: the import gets as far as FFmpeg, which then refuses the
    // content.
    test::writeFile(input("broken.mp3"), "this is not audio at all");
    const auto m = model();
    m->setMode(ImportMode::convert);
    m->setAutoSeparateAfterConvert(false);
    test::finish(m->loadFullMix(input("broken.mp3")));
    run(*m);

    ASSERT_EQ(statuses.size(), 4) << statuses.join('\n').toStdString();
    // The failed conversion does not stop the run at once: tempo detection is still tried on the
    // file, and the conversion error ends the import after that.
    EXPECT_EQ(statuses.mid(0, 3), (QStringList{"Creating song package...", "Converting MP3 to WAV...", "Detecting BPM and key..."}));
    EXPECT_TRUE(statuses[3].startsWith("Error: Conversion failed: ")) << statuses[3].toStdString();
    // FFmpeg's own reason is passed on to the screen, so the user sees which file was refused and
    // why.
    EXPECT_TRUE(statuses[3].contains("broken.mp3: Invalid argument")) << statuses[3].toStdString();
    EXPECT_TRUE(packages().isEmpty()); // the run's own package is gone again
    for (const char* line : {"[Import] ⚠️ Local conversion failed: conversionFailed(", "[Import] ⚠️ Librosa detection failed: ",
                             "[Import] BPM detection failed: ", "[Import] ❌ Failed: conversionFailed("})
        EXPECT_TRUE(logs.contains(line)) << line;
}

// With no file loaded there is nothing to convert, detect or analyse, so the run goes from
// creating the package straight to the warning, yet song.json is written.
TEST_F(ImportRun, NoInputStillWritesARecord) {
    const auto m = model();
    m->setMode(ImportMode::fullMix);
    m->setTitle(" Nothing Here ");
    m->setStemCount(4);
    run(*m);
    EXPECT_EQ(statuses, (QStringList{"Creating song package...", "Warning: No stem files found!"}));
    const Song s = song("nothing-here");
    // The title is stored as typed, spaces included, while the id made from it drops them:
    // "nothing-here".
    EXPECT_EQ(s.title, " Nothing Here ");
    EXPECT_FALSE(s.key.has_value());
    // With no files the record lists the four stems that were asked for. Here the channels follow
    // the order vocals, bass, drums, other (2 to 5) instead of the alphabet; the string is sorted
    // by name only because the instruments are iterated that way.
    EXPECT_EQ(channels(s), "bass@3 drums@4 other@5 vocals@2");
    EXPECT_EQ(sectionNames(s), "full song");
    // The doubled spaces are right: one belongs to the message, the other to the title " Nothing
    // Here ".
    EXPECT_TRUE(logs.hasLine("[Import] ✅ Import complete:  Nothing Here  (0 stems)"));
}

TEST_F(ImportRun, BlockedSongsFolder) {
    // A plain file in the folder's place makes creating it fail whatever rights the test runs
    // with, which removing write permission would not do for root.
    test::writeFile(songs(), "a file where the songs folder belongs");
    test::writeFile(input("a.mp3"), "x");
    const auto m = model();
    m->setMode(ImportMode::fullMix);
    m->setTitle("Blocked");
    test::finish(m->loadFullMix(input("a.mp3")));
    // Set again because loading puts its own title in.
    m->setTitle("Blocked");
    run(*m);
    // Creating the folder is the first step, so the error follows at once and nothing is
    // converted. The blocking file must come through unchanged.
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_TRUE(statuses[1].startsWith("Error: Could not create the folder " + songs() + ": ")) << statuses[1].toStdString();
    EXPECT_EQ(test::readFile(songs()), "a file where the songs folder belongs");
    EXPECT_FALSE(logs.contains("Converting"));
    EXPECT_TRUE(logs.contains("[Import] ❌ Failed: Could not create the folder "));
}

// A new import whose id is already taken gets the next free number; the package that was there
// first keeps its record and its stems.
TEST_F(ImportRun, ClashesNeverTouchTheOlderPackage) {
    for (const char* id : {"clash", "song"}) {
        test::writeFile(package(id) + "/song.json", "older song");
        test::writeFile(package(id) + "/stems/vocals.wav", "older stem");
    }
    ASSERT_TRUE(test::makeTone(input("tone.wav"), 1));
    struct Case {
        const char* title;
        const char* id;
    };
    for (const Case& c : {Case{"Clash", "clash-2"}, Case{"CLASH!", "clash-3"}, Case{"???", "song-2"}}) {
        const auto m = model();
        m->setMode(ImportMode::convert);
        m->setAutoSeparateAfterConvert(false);
        test::finish(m->loadFullMix(input("tone.wav")));
        m->setTitle(c.title);
        run(*m);
        EXPECT_EQ(statuses.back(), "Song imported successfully!") << c.title;
        // The id inside song.json must carry the same number as the folder, or the two would name
        // different songs.
        EXPECT_EQ(song(c.id).id, c.id);
        EXPECT_EQ(entries(package(c.id) + "/stems"), QStringList{"other.wav"});
    }
    for (const char* id : {"clash", "song"}) {
        EXPECT_EQ(test::readFile(package(id) + "/song.json"), "older song");
        EXPECT_EQ(entries(package(id) + "/stems"), QStringList{"vocals.wav"});
    }
}

// Detection and section analysis answered by the analysis server: a found
// value replaces only a default, and only a usable tempo counts.
TEST_F(ImportRun, DetectedValuesFillOnlyDefaults) {
    ASSERT_TRUE(test::makeTone(input("vocals.wav"), 1));
    fakes::FakeHttpServer server;
    AnalysisServiceConfig viaServer;
    viaServer.serverBase = server.baseUrl();
    // Both services are replaced before model() is called, because a model takes over the pointers
    // as they are at that moment.
    tempoKey = std::make_unique<BPMKeyDetectionService>(viaServer);
    sectionService = std::make_unique<SectionAnalysisService>(viaServer);
    server.respond("/analyze", {200, R"({"sections": [{"name": "Hook", "startBar": 5, "endBar": 3}]})"});

    // One reply from the server with what the user typed beforehand, then the values that must end
    // up in the record. An empty typedKey means none was typed; a null `key` means the record must
    // hold no key at all.
    struct Case {
        const char* reply;
        double typedBpm; // 0: none typed
        const char* typedKey;
        double bpm;
        const char* key;
        const char* logged;
        const char* candidates; // the candidates line, or none
        // Cases that leave these out are in 4/4; the last two set them to tell 6/8 from 6/4.
        int beats = 4, noteValue = 4;
    };
    // The first row has nothing typed, so both found values are taken. The second has both typed,
    // so both stay, though the log still tells what was found. In the 6/8 row the answer 60 is
    // stored as 60 x 3 = 180; the 6/4 row stores 60 unchanged.
    const Case cases[] = {
        {R"({"bpm": 128, "key": "D", "confidence": 0.85, "bpm_candidates": [128, 64, 256]})", 0, "", 128, "D",
         "[Import] ✅ Detected: 128.0 BPM (conf: 0.85), key: D (conf: 0.85)",
         "[Import]    Candidates: algo_0: 128.0, algo_1: 64.0, algo_2: 256.0"},
        {R"({"bpm": 128, "key": "D"})", 121, "F minor", 121, "F minor",
         "[Import] ✅ Detected: 128.0 BPM (conf: 0.0), key: D (conf: 0.0)", nullptr},
        // A typed 120 is the user's tempo, not the default.
        {R"({"bpm": 119.98, "key": "D"})", 120, "", 120, "D",
         "[Import] ✅ Detected: 119.98 BPM (conf: 0.0), key: D (conf: 0.0)", nullptr},
        // No tempo a song can have, no key: the defaults stay, and no key is made up.
        {R"({"bpm": 0, "key": "E"})", 0, "", 120, "E",
         "[Import] ⚠️ Detected in part: no tempo (the answer's tempo 0 is out of range (20 to 400)), key: E (conf: 0.0)",
         nullptr},
        {R"({"bpm": -90.5})", 0, "", 120, nullptr,
         "[Import] ⚠️ Detected in part: no tempo (the answer's tempo -90.5 is out of range (20 to 400)), "
         "no key (the answer holds no key)",
         nullptr},
        // The felt beat of 6/8 is three counted eighths; 6/4 counts it as it is.
        {R"({"bpm": 60, "key": "E minor"})", 0, "", 180, "E minor",
         "[Import] ✅ Detected: 60.0 BPM (conf: 0.0), key: E minor (conf: 0.0)", nullptr, 6, 8},
        {R"({"bpm": 60, "key": "E minor"})", 0, "", 60, "E minor",
         "[Import] ✅ Detected: 60.0 BPM (conf: 0.0), key: E minor (conf: 0.0)", nullptr, 6, 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        server.respond("/detect", {200, c.reply});
        const auto m = model();
        m->setStemFiles({StemFile::make(input("vocals.wav"), StemType::vocals)});
        m->setTitle(QStringLiteral("Song %1").arg(++n));
        // Called only when a tempo was typed: setting it marks it as the user's, even at 120, as
        // the third case shows, so calling it for every row would stop the found tempo from being
        // used.
        if (c.typedBpm > 0) m->setBpm(c.typedBpm);
        m->setKey(c.typedKey);
        m->setTimeBeats(c.beats);
        m->setTimeNoteValue(c.noteValue);
        // Needed for the check below that no "Candidates" line was logged: the one from the first
        // case would still be there.
        logs.clear();
        run(*m);
        const Song s = song(QStringLiteral("song-%1").arg(n));
        EXPECT_EQ(s.bpm, c.bpm);
        EXPECT_EQ(s.key, c.key ? std::optional<std::string>(c.key) : std::nullopt);
        // The model must end with the same tempo as the record, so the sheet shows what was saved.
        EXPECT_EQ(m->bpm(), c.bpm);
        EXPECT_TRUE(logs.hasLine(c.logged));
        if (c.candidates) {
            EXPECT_TRUE(logs.hasLine(c.candidates));
        } else {
            EXPECT_FALSE(logs.contains("Candidates"));
        }
        // The analysed sections are taken as they come.
        ASSERT_EQ(s.structure.size(), 1u);
        // The end bar 3 lies before the start bar 5 and is stored just so. The reply gives no
        // repeat count, so the last value is the default of 1.
        EXPECT_EQ(s.structure[0], (SongSection{"Hook", 5, 3, 1}));
        EXPECT_TRUE(logs.hasLine("[Import] ✅ AI detected 1 sections"));
    }
}

// An analyser that answers badly in each way there is: what it says is held
// to the song's table before anything is written (the song stays in the
// library), a value it did not give keeps its default, and the final status
// says which and why. Nothing it says floods the log.
TEST_F(ImportRun, EveryAnalyserFaultIsHeldAndSaidOnScreen) {
    using fakes::AnalyserFault;
    ASSERT_TRUE(test::makeTone(input("vocals.wav"), 1));
    // What one fault must lead to. An empty `key` stands for no key in the record, as the
    // comparison uses value_or("").
    struct Expect {
        double bpm;
        const char* key;
        std::size_t sections; // 1: the heuristic's "full song"
        std::vector<const char*> status; // fragments of the final status; none: a full success
    };
    // Maps each fault to its outcome. A tempo of 120 and an empty key are the defaults left in
    // place, and 128 and "D minor" are what the fake analyser gives when that part of its answer
    // is usable.
    const auto expect = [](AnalyserFault f) -> Expect {
        const char* notJson = "tempo and key were not detected (The answer is not JSON: parse error";
        const char* noSections = "the sections were not detected (";
        switch (f) {
        // Too many sections are cut to 512 and the import still counts as a full success, so no
        // status fragment is expected.
        case AnalyserFault::sectionFlood: return {128, "D minor", 512, {}};
        case AnalyserFault::keyFlood:
            // The key is dropped for its length, but the tempo and the two sections from the same
            // analyser are kept: one bad value does not cost the others.
            return {128, "", 2, {"⚠️ Song imported, but the key was not detected (the answer's key is 10485760 characters long (a key has at most 32))."}};
        case AnalyserFault::hugeTempo:
            // A valid number that no song can have as a tempo. The range check, not the JSON
            // parser, has to catch it, and the tiny tempo below tests the other end.
            return {120, "D minor", 2, {"⚠️ Song imported, but the tempo was not detected (the answer's tempo 1e+308 is out of range (20 to 400))."}};
        case AnalyserFault::tinyTempo: return {120, "D minor", 2, {"the tempo was not detected (the answer's tempo 1e-300 is out of range"}};
        // These three answers fail in the parser, before a single value can be read, so tempo, key
        // and sections all keep their defaults.
        case AnalyserFault::notANumber:
        case AnalyserFault::malformed:
        case AnalyserFault::nothing: return {120, "", 1, {notJson, noSections}};
        case AnalyserFault::wrongTypes:
            return {120, "", 1, {"the tempo was not detected (the answer's tempo is not a number); the key was not detected (the answer's key is not a text); the sections were not detected (Failed to parse results: No sections in output)"}};
        case AnalyserFault::array:
            return {120, "", 1, {"tempo and key were not detected (Parse error: Invalid JSON); the sections were not detected (Failed to parse results: Invalid JSON)"}};
        case AnalyserFault::exitOne:
            return {120, "", 1, {"tempo and key were not detected (Detection failed: cannot read the audio); the sections were not detected (Analysis failed: cannot read the audio)"}};
        case AnalyserFault::crash:
            return {120, "", 1, {"tempo and key were not detected (Detection failed: The analysis stopped unexpectedly (it crashed))"}};
        // A flood on the error output does no harm to the answer itself: the values are taken, and
        // only the log limits further down are put to the test.
        case AnalyserFault::errorFlood: return {128, "D minor", 2, {}};
        case AnalyserFault::outputFlood:
            return {120, "", 1, {"tempo and key were not detected (Detection failed: The answer is larger than 16 MB)"}};
        }
        return {};
    };
    const QString analyser = home.path() + "/fake-analyser";
    // Set once for the whole loop: the path stays the same, and each round writes another script
    // there.
    const test::ScopedEnv env("VELLOR_ANALYZER", analyser.toLocal8Bit().constData());
    int n = 0;
    for (const auto& [fault, name] : fakes::analyserFaults()) {
        SCOPED_TRACE(name);
        fakes::writeFakeAnalyser(analyser, fault);
        const Expect e = expect(fault);
        const auto m = model();
        m->setStemFiles({StemFile::make(input("vocals.wav"), StemType::vocals)});
        m->setTitle(QStringLiteral("Fault %1").arg(++n));
        logs.clear();
        run(*m);
        const QString id = QStringLiteral("fault-%1").arg(n);

        // Written within what the library reads, and listed by it.
        EXPECT_LT(QFileInfo(package(id) + "/song.json").size(), SongManager::kMaxSongJsonBytes);
        // A fresh library reads the folder from disk, with the songs of the earlier faults in it,
        // so a record it could not read would show up here.
        SongManager library(songs());
        ASSERT_TRUE(library.loadLibrary().ok());
        const auto listed = library.songWithId(id.toStdString());
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(listed->bpm, e.bpm);
        EXPECT_EQ(listed->key.value_or(""), e.key);
        EXPECT_EQ(listed->structure.size(), e.sections);
        EXPECT_EQ(m->bpm(), e.bpm);

        const QString status = m->statusMessage();
        if (e.status.empty()) {
            EXPECT_EQ(status, "Song imported successfully!");
            // Searched by its beginning, since the fault number and the stem count follow.
            EXPECT_GE(lineStarting(logs, "[Import] ✅ Import complete: Fault "), 0);
        } else {
            // Each fragment must be in the final status: where tempo, key and sections all failed,
            // each reason has to be named.
            for (const char* fragment : e.status) EXPECT_TRUE(status.contains(QString::fromUtf8(fragment))) << status.toStdString();
            EXPECT_TRUE(status.startsWith("⚠️ Song imported, but ")) << status.toStdString();
            EXPECT_FALSE(logs.contains("Import complete"));
            EXPECT_GE(lineStarting(logs, "[Import] ⚠️ Imported with defaults: Fault "), 0);
        }
        // What the analyser said reached the log within bounds.
        std::size_t total = 0;
        // Two limits on what was logged for this fault: each printed line at most 600 characters,
        // and less than 64 KiB together. An entry can hold line breaks, so it is split before its
        // lines are measured.
        for (const std::string& line : logs.lines()) {
            total += line.size();
            for (const QString& physical : QString::fromStdString(line).split('\n')) EXPECT_LE(physical.size(), 600);
        }
        EXPECT_LT(total, 64u * 1024);
    }
}

// An import killed half-way (here: still waiting on a Demucs that never ends
// when the next `vellor` starts) leaves a package marked unfinished, which
// that start removes; the finished song beside it stays in the library.
TEST_F(ImportRun, AnUnfinishedImportIsGoneAtTheNextStart) {
    ASSERT_TRUE(test::makeGroove(input("Kept.wav"), 100, 4));
    const auto done = model();
    test::finish(done->loadStems({input("Kept.wav")}));
    done->setTitle("Kept");
    run(*done);
    // Noted before the other program starts, to show afterwards that the clean-up left the
    // finished song's files as they were.
    const QStringList keptFiles = entries(package("kept"));

    fakes::FakeTools::writeScript(home.home() + "/vellor-tools/bin/demucs", "exit 0\n");
    // The sleep is longer than each wait in this test, so the separation cannot end by itself.
    // `exec` puts sleep in the shell's place, so stopping the process stops the sleep and leaves
    // no child behind.
    fakes::FakeTools::writeScript(home.home() + "/vellor-tools/bin/python", "exec sleep 600\n");
    ASSERT_TRUE(test::makeGroove(input("Half Done.wav"), 128, 4));
    const auto m = model();
    m->setMode(ImportMode::fullMix);
    test::finish(m->loadFullMix(input("Half Done.wav")));
    // Started directly and not through run(), which would wait for the end. The result is kept, as
    // the import has to be finished before the test leaves.
    auto importing = m->performImport();
    // By this message the package and its marker exist and the import is waiting on the fake
    // interpreter. The earlier import of "Kept" cannot have sent it, since it separated nothing.
    ASSERT_TRUE(test::waitFor([&] { return statuses.contains("Separating stems locally..."); }, 2min));
    // The run began minutes ago, as a killed one would have (a process's
    // start time is known only to a second or two).
    const QString marker = package("half-done") + "/.import-unfinished";
    ASSERT_TRUE(QFileInfo::exists(marker));
    struct timespec times[2];
    // Ten minutes back for both access and modification time, far beyond the second or two of
    // uncertainty, so the marker counts as older than the running processes.
    times[0].tv_sec = times[1].tv_sec = QDateTime::currentSecsSinceEpoch() - 600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(marker).constData(), times, 0), 0);

    QProcess app;
    QByteArray output;
    ASSERT_TRUE(test::startVellor(app, home, output));
    // The result is kept and checked at the end: an ASSERT here would leave the test with the
    // program and the import still running.
    const bool swept = test::waitFor([&] { return !QFileInfo::exists(package("half-done")); }, 60s);
    app.terminate();
    // Asks first and kills only if the program is still there after 30 seconds. The last wait
    // collects the killed process before the QProcess is destroyed.
    if (!app.waitForFinished(30000)) app.kill();
    app.waitForFinished(10000);
    // Without the cancel the import would sit on the 600-second sleep, well past the two minutes
    // allowed below. It must end before the fixture destroys the services it uses.
    separation->cancel();
    ASSERT_TRUE(test::finish(std::move(importing), 2min));

    EXPECT_TRUE(swept) << output.toStdString();
    EXPECT_TRUE(output.contains("[SongManager] Loaded 1 songs from library")) << output.toStdString();
    // Checked after the cancelled import has ended too, so its own clean-up must not have brought
    // the half-done package back.
    EXPECT_EQ(packages(), QStringList{"kept.vellor"});
    EXPECT_EQ(entries(package("kept")), keptFiles);
}
