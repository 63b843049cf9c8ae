// The analysis chain as the application runs it: the scripts on the system
// Python hand over to vellor-analyze, which reads generated audio files.
#include "analyzer/AudioFile.h"
#include "analyzer/Sections.h"
#include "analyzer/Synth.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

using namespace vellor::analysis;
using nlohmann::json;

namespace {

// Signals are generated at this rate, and writeWav puts the same rate in the header. A signal made
// at another rate would be read back with its tempo, pitch and duration scaled.
constexpr int kRate = 44100;

// VELLOR_BINARY_DIR is a string literal joined at compile time, so the tests run the analyser and
// scripts of one fixed build tree, which must be built first.
QString analyzerPath() { return QStringLiteral(VELLOR_BINARY_DIR "/app/vellor-analyze"); }
QString scriptPath(const char* name) { return QStringLiteral(VELLOR_BINARY_DIR "/resources/") + name; }

// An exit code of -1 stands for a run that did not end normally.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// Runs one script to its end and collects both output channels. The checks inside are EXPECT,
// since gtest's ASSERT macros cannot be used in a function that returns a value.
Run runScript(const char* script, const QStringList& args, bool withAnalyzer = true) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    if (withAnalyzer) env.insert(QStringLiteral("VELLOR_ANALYZER"), analyzerPath());
    else env.remove(QStringLiteral("VELLOR_ANALYZER"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{scriptPath(script)} + args);
    EXPECT_TRUE(p.waitForFinished(180000)) << script;
    // Qt's exitCode() means nothing after a crash, so a crash becomes -1, which matches no exit
    // code expected in these tests.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Parsing runs with exceptions off: text that is not JSON gives a discarded value, which fails the
// is_object check and prints the raw output. A later value() or at() on such a result throws,
// which also fails the test.
json parseOutput(const Run& r) {
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto j = json::parse(r.out.toStdString(), nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.out.toStdString();
    return j;
}

// The file lives only as long as `dir`, so the caller keeps the folder alive until the scripts
// have read it.
QString writeWav(const QTemporaryDir& dir, const QString& name, const std::vector<float>& mono) {
    const QString path = dir.filePath(name);
    std::string error;
    EXPECT_TRUE(writeWav16(path.toStdString(), mono, kRate, 2, error)) << error;
    return path;
}

} // namespace

TEST(AnalyzerChain, GrooveTempoWithinHalfABeatPerMinute) {
    QTemporaryDir dir;
    for (double bpm : {90.0, 120.0, 128.0, 140.0}) {
        SCOPED_TRACE(bpm);
        const auto path = writeWav(dir, QStringLiteral("groove.wav"), synth::groove(bpm, 30.0, kRate));
        const auto j = parseOutput(runScript("detect_bpm_key.py", {path, QStringLiteral("--json")}));
        // The default of 0.0 lies far outside the tolerance, so a report without the field fails
        // here instead of passing unnoticed.
        EXPECT_NEAR(j.value("bpm", 0.0), bpm, 0.5);
        EXPECT_GT(j.value("bpmConfidence", 0.0), 0.5);
        EXPECT_EQ(j.value("key", std::string("?")), ""); // drums alone have no key
        EXPECT_NEAR(j.value("duration", 0.0), 30.0, 0.01);
        std::vector<std::string> algorithms;
        for (const auto& c : j.at("bpmCandidates")) algorithms.push_back(c.at("algorithm"));
        EXPECT_EQ(algorithms, (std::vector<std::string>{"beat_tracker", "half", "double", "autocorrelation"}));
        // Index 1 is the "half" entry of the order checked above: a tempo of 128 must come with a
        // candidate of 64.
        EXPECT_NEAR(j["bpmCandidates"][1].value("bpm", 0.0), j.value("bpm", 0.0) / 2, 0.01);
    }
}

TEST(AnalyzerChain, KeysOfCadences) {
    // `tonic` counts semitones above C, so 9 is A, 4 is E and 6 is F sharp.
    struct Case { int tonic; bool minor; const char* key; };
    const Case cases[] = {{0, false, "C major"}, {9, true, "A minor"}, {4, false, "E major"}, {6, true, "F# minor"}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto path = writeWav(dir, QStringLiteral("chords.wav"), synth::triads(c.tonic, c.minor, 24.0, kRate));
        const auto j = parseOutput(runScript("detect_bpm_key.py", {path}));
        EXPECT_EQ(j.value("key", std::string()), c.key);
        EXPECT_GT(j.value("keyConfidence", 0.0), 0.5);
        // Twelve tonics, each in major and minor, make 24 candidates. ASSERT stops the test before
        // the next line indexes the list.
        ASSERT_EQ(j.at("keyCandidates").size(), 24u);
        EXPECT_EQ(j["keyCandidates"][0].value("key", std::string()), c.key);
    }
}

TEST(AnalyzerChain, VerseChorusSongOnTheBarGrid) {
    // `bpm` only decides whether --bpm is passed. The song is built at 120 either way, so without
    // a value the script has to find that tempo itself.
    struct Case { int beatsPerBar; std::optional<double> bpm; };
    const Case cases[] = {{4, 120.0}, {3, 120.0}, {4, std::nullopt}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beatsPerBar << " beats, tempo " << (c.bpm ? "given" : "detected"));
        const auto v = synth::versePart(), ch = synth::chorusPart();
        const auto path = writeWav(dir, QStringLiteral("song.wav"), synth::song({v, ch, v, ch}, 120.0, c.beatsPerBar, kRate));
        QStringList args{path};
        if (c.bpm) args << QStringLiteral("--bpm") << QStringLiteral("120.0");
        args << QStringLiteral("--beats-per-bar") << QString::number(c.beatsPerBar);
        const auto j = parseOutput(runScript("analyze_sections.py", args));
        EXPECT_NEAR(j.value("bpm", 0.0), 120.0, 0.5);
        EXPECT_EQ(j.value("beatsPerBar", 0), c.beatsPerBar);
        EXPECT_EQ(j.value("totalBars", 0), 32);
        const auto& sections = j.at("sections");
        ASSERT_EQ(sections.size(), 4u) << sections.dump();
        const char* names[] = {"verse 1", "chorus 1", "verse 2", "chorus 2"};
        const int starts[] = {1, 9, 17, 25};
        // A beat at 120 BPM lasts 0.5 s, so a bar is 2 s in four and 1.5 s in three, and the 32
        // bars last 64 s or 48 s.
        const double barSeconds = c.beatsPerBar * 0.5;
        int expectedStart = 1;
        for (size_t i = 0; i < 4; ++i) {
            const auto& s = sections[i];
            EXPECT_EQ(s.value("name", std::string()), names[i]);
            const int start = s.value("startBar", 0);
            // A boundary may be one bar off, but the sections must still join without gap or
            // overlap. If verse 1 ends at bar 9, the chorus has to start at bar 10, which is
            // within one of the ideal 9.
            EXPECT_NEAR(start, starts[i], 1);
            EXPECT_EQ(start, expectedStart); // contiguous from bar 1
            expectedStart = s.value("endBar", 0) + 1;
            // Measured from the reported bar, not the ideal one: a start at bar 10 in four must be
            // at 9 * 2 = 18 s.
            EXPECT_NEAR(s.value("startTime", -1.0), (start - 1) * barSeconds, 0.05);
            // The defaults -1 and 2 fall outside 0..1, so a missing confidence fails one of the
            // two checks.
            EXPECT_GE(s.value("confidence", -1.0), 0.0);
            EXPECT_LE(s.value("confidence", 2.0), 1.0);
        }
        // After the loop expectedStart is one past the last endBar, so the last section must end
        // on bar 32.
        EXPECT_EQ(expectedStart - 1, 32);
        EXPECT_NEAR(sections[3].value("endTime", 0.0), 32 * barSeconds, 0.05);
    }
}

// Compressed files: FLAC and Ogg through libsndfile (smaller than their
// samples, which is no lie in their header), the rest through ffmpeg; a
// colon in the name must not be taken for a protocol.
TEST(AnalyzerChain, CompressedFiles) {
    QTemporaryDir dir;
    const auto wav = writeWav(dir, QStringLiteral("groove.wav"), synth::groove(128.0, 20.0, kRate));
    // Only the first entry spells out std::pair; the list's element type is deduced from it and
    // the other braces convert to it.
    for (const auto& [name, codec] : {std::pair{"take:1.m4a", "aac"}, {"take:1.flac", "flac"}, {"take:1.ogg", "libvorbis"}}) {
        SCOPED_TRACE(name);
        const QString file = dir.filePath(QString::fromUtf8(name));
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QString::fromUtf8(codec),
                                            QStringLiteral("file:") + file});
        ASSERT_TRUE(ff.waitForFinished(60000));
        ASSERT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().toStdString();
        const auto j = parseOutput(runScript("detect_bpm_key.py", {file, QStringLiteral("--json")}));
        EXPECT_NEAR(j.value("bpm", 0.0), 128.0, 0.5);
        // Wider than the 0.01 s allowed for WAV: AAC works in frames of 1024 samples, about 0.023
        // s each, so the decoded length can differ slightly from the source.
        EXPECT_NEAR(j.value("duration", 0.0), 20.0, 0.1);
    }
}

TEST(AnalyzerChain, FailuresAndSelfCheck) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));
    // This file exists and has an audio suffix, so its cases reach the decoder instead of stopping
    // at the missing-file error.
    const QString garbage = dir.filePath(QStringLiteral("garbage.wav"));
    vellor::test::writeFile(garbage, "not audio at all");
    const QString song = writeWav(dir, QStringLiteral("short.wav"), synth::groove(120.0, 4.0, kRate));
    struct Case {
        const char* label;
        const char* script;
        QStringList args;
        bool withAnalyzer;
        int exitCode;
        const char* out; // fragment expected on standard output
        const char* err; // fragment expected on standard error
    };
    // The two scripts report unreadable audio differently: detect_bpm_key.py exits with 1 and
    // writes to standard error, while analyze_sections.py exits with 0 and puts an error object on
    // standard output. Malformed or missing options end with 2, yet a well-formed but invalid 0
    // beats per bar is again an error object with 0.
    const Case cases[] = {
        {"bpm-key, missing file", "detect_bpm_key.py", {missing, "--json"}, true, 1, "", "No such audio file"},
        {"bpm-key, not audio", "detect_bpm_key.py", {garbage}, true, 1, "", "Cannot decode audio file"},
        {"sections, not audio", "analyze_sections.py", {garbage, "--beats-per-bar", "4"}, true, 0,
         "{\"error\":\"Cannot decode audio file", ""},
        {"sections, zero beats per bar", "analyze_sections.py", {song, "--beats-per-bar", "0"}, true, 0,
         "{\"error\":\"Invalid beats per bar: 0\"}", ""},
        {"sections, bad tempo", "analyze_sections.py", {song, "--bpm", "fast", "--beats-per-bar", "4"}, true, 2, "",
         "not a number"},
        {"sections, no beats per bar", "analyze_sections.py", {song}, true, 2, "", "--beats-per-bar"},
        {"no analyser", "detect_bpm_key.py", {song}, false, 1, "", "VELLOR_ANALYZER is not set"},
        {"check", "analyze_sections.py", {"--check"}, true, 0, "ok", ""},
        {"check without analyser", "analyze_sections.py", {"--check"}, false, 1, "", "VELLOR_ANALYZER is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto r = runScript(c.script, c.args, c.withAnalyzer);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.out)) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    }
}

TEST(SectionNames, RepeatsAndPlaces) {
    // `clusters` holds one id per segment in playing order, equal ids meaning alike segments, and
    // `names` runs parallel to it. In 0 1 2 1 2 3 the unrepeated ends become intro and outro, and
    // the repeating 1 and 2 become verse and chorus. In 0 1 0 2 0 1 the opening segment returns,
    // so it is a verse, and the lone 2 is an unnumbered bridge. With two further repeating
    // clusters, 3 and 4, the bridges share one count.
    struct Case { std::vector<int> clusters; std::vector<std::string> names; };
    const Case cases[] = {
        {{0, 1, 0, 1}, {"verse 1", "chorus 1", "verse 2", "chorus 2"}},
        {{0, 1, 2, 1, 2, 3}, {"intro", "verse 1", "chorus 1", "verse 2", "chorus 2", "outro"}},
        {{0, 1, 0, 2, 0, 1}, {"verse 1", "chorus 1", "verse 2", "bridge", "verse 3", "chorus 2"}},
        {{0, 1, 2, 1, 2, 3, 4, 3, 4}, {"intro", "verse 1", "chorus 1", "verse 2", "chorus 2", "bridge 1", "bridge 2",
                                        "bridge 3", "bridge 4"}},
        {{0, 1, 2}, {"intro", "bridge", "outro"}},
        {{0}, {"intro"}},
    };
    for (const auto& c : cases) EXPECT_EQ(nameSegments(c.clusters), c.names);
}
