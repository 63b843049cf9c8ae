// The song editor's Re-detect and Analyze Sections through the real analysis
// services and scripts, with a fake analyser that answers badly in each way
// there is: what it says is held to the song's table, a value it did not
// give stays as it was, and the sheet says why.
#include "app/ui/Palette.h"
#include "platform/core/Paths.h"
#include "tests/app/editor/EditorRig.h"
#include "tests/app/editor/RealAnalysis.h"
#include "tests/fakes/FakeAnalyser.h"
#include "tests/fakes/FakeHttpServer.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <optional>

namespace vellor::editor::test {
namespace {

class EditorAnalysisFaults : public EditorRig {};

} // namespace

TEST_F(EditorAnalysisFaults, WhatAnAnalyserSaysIsHeldAndAFailureSaysWhy) {
    using fakes::AnalyserFault;
    struct Expect {
        bool tempo;              // 128 detected; else the field keeps 120
        bool key;                // "D minor" detected; else no key still
        const char* detection;   // the status beside Re-detect (a prefix); "" for none
        int rows;                // -1: the rows as they were (none)
        const char* sections;    // the analysis status (a prefix)
    };
    const auto expect = [](AnalyserFault f) -> Expect {
        const char* notJson = "Tempo and key not detected: The answer is not JSON: parse error at line 1";
        switch (f) {
        case AnalyserFault::sectionFlood:
            return {true, true, "", 512, "✅ Found 512 sections (the first 512 of 60000 sections kept)"};
        case AnalyserFault::keyFlood:
            return {true, false, "Key not detected: the answer's key is 10485760 characters long (a key has at most 32)", 2,
                    "✅ Found 2 sections"};
        case AnalyserFault::hugeTempo:
            return {false, true, "Tempo not detected: the answer's tempo 1e+308 is out of range (20 to 400)", 2, "✅ Found 2 sections"};
        case AnalyserFault::tinyTempo:
            return {false, true, "Tempo not detected: the answer's tempo 1e-300 is out of range (20 to 400)", 2, "✅ Found 2 sections"};
        case AnalyserFault::notANumber:
        case AnalyserFault::malformed:
        case AnalyserFault::nothing: return {false, false, notJson, -1, "Error: The answer is not JSON: parse error"};
        case AnalyserFault::wrongTypes:
            return {false, false, "Tempo not detected: the answer's tempo is not a number; Key not detected: the answer's key is not a text",
                    -1, "Error: Failed to parse results: No sections in output"};
        case AnalyserFault::array:
            return {false, false, "Tempo and key not detected: Parse error: Invalid JSON", -1, "Error: Failed to parse results: Invalid JSON"};
        case AnalyserFault::exitOne:
            return {false, false, "Tempo and key not detected: Detection failed: cannot read the audio", -1,
                    "Error: Analysis failed: cannot read the audio"};
        case AnalyserFault::crash:
            return {false, false, "Tempo and key not detected: Detection failed: The analysis stopped unexpectedly (it crashed)", -1,
                    "Error: Analysis failed: The analysis stopped unexpectedly (it crashed)"};
        case AnalyserFault::errorFlood: return {true, true, "", 2, "✅ Found 2 sections"};
        case AnalyserFault::outputFlood:
            return {false, false, "Tempo and key not detected: Detection failed: The answer is larger than 16 MB", -1,
                    "Error: Analysis failed: The answer is larger than 16 MB"};
        }
        return {};
    };
    writeSong({"song", 120, 4, 2, {"vocals"}});
    start();
    const QString analyser = QDir(scratch.path()).filePath("fake-analyser");
    const ScopedEnv env("VELLOR_ANALYZER", analyser.toLocal8Bit().constData());
    RealAnalysis real;
    for (const auto& [fault, name] : fakes::analyserFaults()) {
        SCOPED_TRACE(name);
        fakes::writeFakeAnalyser(analyser, fault);
        const Expect e = expect(fault);
        auto m = editorFor("song");
        m->setAnalysis(&real);

        m->redetect();
        ASSERT_TRUE(waitFor([&] { return !m->isDetecting(); }, std::chrono::minutes(1)));
        EXPECT_DOUBLE_EQ(m->bpm(), e.tempo ? 128 : 120);
        EXPECT_EQ(m->key(), e.key ? "D minor" : "");
        if (*e.detection) {
            EXPECT_TRUE(m->detectionStatus().startsWith(QString::fromUtf8(e.detection))) << m->detectionStatus().toStdString();
        } else {
            EXPECT_EQ(m->detectionStatus(), "");
        }
        EXPECT_LE(m->detectionStatus().size(), 260);

        m->analyzeSections();
        ASSERT_TRUE(waitFor([&] { return !m->isAnalyzing(); }, std::chrono::minutes(1)));
        EXPECT_EQ(m->sections()->count(), e.rows < 0 ? 0 : e.rows);
        EXPECT_TRUE(m->analysisStatus().startsWith(QString::fromUtf8(e.sections))) << m->analysisStatus().toStdString();
        EXPECT_LE(m->analysisStatus().size(), 260);
        if (fault == AnalyserFault::sectionFlood) EXPECT_EQ(m->sections()->rows().back().name, "S511");
    }
}

// The reasons as the sheet shows them: red, beside the button that failed.
TEST_F(EditorAnalysisFaults, TheSheetShowsWhyInRed) {
    writeSong({"song", 120, 4, 2, {"vocals"}});
    start();
    const QString analyser = fakes::writeFakeAnalyser(QDir(scratch.path()).filePath("fake-analyser"), fakes::AnalyserFault::crash);
    const ScopedEnv env("VELLOR_ANALYZER", analyser.toLocal8Bit().constData());
    RealAnalysis real;
    auto* m = showSheet<SongEditorModel>("SongEditorView", "song");
    ASSERT_TRUE(m);
    m->setAnalysis(&real);
    QQuickItem* status = find("detectionStatus");
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isVisible());
    click(find("redetect"));
    ASSERT_TRUE(waitFor([&] { return !m->isDetecting() && status->isVisible(); }, std::chrono::minutes(1)));
    EXPECT_EQ(text(status), "Tempo and key not detected: Detection failed: The analysis stopped unexpectedly (it crashed)");
    EXPECT_EQ(status->property("color").value<QColor>().rgb(), ui::toColor(ui::palette::systemRed).rgb());
    click(find("analyzeSections"));
    ASSERT_TRUE(waitFor([&] { return !m->isAnalyzing(); }, std::chrono::minutes(1)));
    settle();
    EXPECT_EQ(text(find("analysisStatus")), "Error: Analysis failed: The analysis stopped unexpectedly (it crashed)");
    grab("editor_analysis_crashed.png");
}

// A run that hangs, its sheet closed mid-run (the sheet's model goes with
// it): the analyser is ended, a request to the analysis server aborted (and
// nothing run after it), and the temporary mix removed.
TEST_F(EditorAnalysisFaults, ClosingTheSheetEndsItsRunWithItsAnalyserAndMix) {
    writeSong({"song", 120, 4, 2, {"vocals", "bass"}});
    start();
    const QString analyser = fakes::writeHangingAnalyser(QDir(scratch.path()).filePath("hanging-analyser"));
    const ScopedEnv env("VELLOR_ANALYZER", analyser.toLocal8Bit().constData());
    fakes::FakeHttpServer server;
    server.respond("/analyze", fakes::FakeHttpServer::stall());
    RealAnalysis real;
    const auto analyserPid = [&] { return readFile(analyser + ".pid").toLongLong(); };
    const auto mixes = [] {
        return QDir(paths::tempDir()).entryList({QStringLiteral("analysis-mix-*")}, QDir::Files | QDir::Hidden);
    };
    struct Run {
        const char* name;
        std::function<void(SongEditorModel&)> start;
        bool toServer; // the editor's own request to the server, which never answers
    };
    const Run runs[] = {
        {"Re-detect", [](SongEditorModel& m) { m.redetect(); }, false},
        {"Analyze Sections", [](SongEditorModel& m) { m.analyzeSections(); }, false},
        {"Analyze Sections on the server", [](SongEditorModel& m) { m.analyzeSections(); }, true},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        QFile::remove(analyser + ".pid");
        std::optional<ServerSetting> setting;
        if (run.toServer) setting.emplace(server.baseUrl());
        auto m = editorFor("song");
        m->setAnalysis(&real);
        run.start(*m);
        qint64 pid = 0;
        if (run.toServer) {
            ASSERT_TRUE(server.waitForRequests(1));
        } else {
            ASSERT_TRUE(waitFor([&] { return analyserPid() > 0; }, std::chrono::minutes(1)));
            pid = analyserPid();
        }
        const QString process = QStringLiteral("/proc/%1").arg(pid);
        EXPECT_EQ(mixes().size(), 1);

        m.reset(); // the sheet closed
        // Well before the request's own time-out (60 s).
        EXPECT_TRUE(waitFor([&] { return (!pid || !QFileInfo::exists(process)) && mixes().isEmpty(); },
                            std::chrono::seconds(30)))
            << mixes().join(' ').toStdString();
        if (pid && QFileInfo::exists(process)) ::kill(static_cast<pid_t>(pid), SIGKILL); // not left to the next test
        EXPECT_EQ(QFile::exists(analyser + ".pid"), !run.toServer);
    }
}

} // namespace vellor::editor::test
