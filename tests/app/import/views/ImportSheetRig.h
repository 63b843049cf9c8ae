#pragma once
// The import sheet in a real scene (software renderer, offscreen) over the
// whole application state on offline audio devices and a hand-driven clock.
// The sheet's model and service are the real ones, on that clock, with the
// user's folders in a temporary home, the real FFmpeg, and the real analysis
// scripts handing over to a fake analyser that answers well at once.
#include "app/import/views/ImportModule.h"
#include "app/import/views/ImportSheetModel.h"
#include "app/services/BPMKeyDetectionService.h"
#include "app/services/SectionAnalysisService.h"
#include "app/services/StemSeparationService.h"
#include "tests/app/state/AppScreenRig.h"
#include "tests/fakes/FakeAnalyser.h"

#include <QDir>
#include <QMimeData>
#include <QProcess>

#include <memory>

namespace vellor::importviews::test {

using namespace vellor::test;

// Answers the sheet's file requests with the files a test chose, and keeps
// the last request.
class PickFiles : public FileChooser {
public:
    void choose(const Request& request, std::function<void(QStringList)> done) override {
        last = request;
        ++asked;
        if (!answer.isEmpty()) done(answer);
    }
    QStringList answer;
    Request last;
    int asked = 0;
};

class ImportSheetRig : public AppScreenRig<&importviews::initialize> {
protected:
    void SetUp() override {
        tools.resourceBinDir = home.path() + "/no-resources";
        tools.toolsDir = home.home() + "/vellor-tools";
        tools.home = home.home();
        tools.systemBinDirs = {QStringLiteral("/usr/bin")};
        tools.scheduler = &clock;
        // An analyser that answers well: an import that lacks nothing is a
        // full success (the analyser's faults are the pipeline tests').
        AnalysisServiceConfig analysis;
        analysis.pythonCandidates = {QStringLiteral("/usr/bin/python3")};
        analysis.scriptPlaces = ScriptPlaces{QStringLiteral(VELLOR_BINARY_DIR "/resources"), home.path() + "/no-tools",
                                             home.path() + "/no-data"};
        analysis.scheduler = &clock;
        fakes::writeFakeAnalyser(analyser, fakes::AnalyserFault::none);
        tempoKey = std::make_unique<BPMKeyDetectionService>(analysis);
        sections = std::make_unique<SectionAnalysisService>(analysis);
        auto sep = StemSeparationService::Config::forHome(home.home());
        sep.systemPythons = {};
        sep.tempDir = home.path() + "/tmp";
        sep.scheduler = &clock;
        QDir().mkpath(sep.tempDir);
        separation = std::make_unique<StemSeparationService>(sep);
        start();
    }

    ImportServices services(const QString& serverBase = {}) {
        ImportServices s;
        s.tempoKey = tempoKey.get();
        s.separation = separation.get();
        s.sections = sections.get();
        s.songsDirectory = songsDir();
        s.home = home.home();
        s.serverBase = serverBase;
        s.scheduler = &clock;
        s.tools = tools;
        return s;
    }

    // Shows a window with the sheet wired to the state as the main window
    // wires it, and opens it.
    void show(const QString& serverBase = {}) {
        QQuickItem* root = showOnState(R"(
import QtQuick
import Vellor.Import
import Vellor.State
Item {
    width: 860; height: 680
    ImportView { id: s; objectName: "importSheet"; onClosed: AppState.showImport = false }
    Connections {
        target: AppState
        function onShowImportChanged() { if (AppState.showImport) s.open(); else s.close() }
    }
})");
        ASSERT_TRUE(root);
        sheet = root->findChild<QObject*>(QStringLiteral("importSheet"));
        ASSERT_TRUE(sheet);
        vm = sheet->property("sheetModel").value<ImportSheetModel*>();
        ASSERT_TRUE(vm);
        vm->setServices(services(serverBase), tools);
        vm->setFileChooser(&picker);
        open();
    }
    void open() {
        app->setShowImport(true);
        ASSERT_TRUE(waitFor([&] { return isOpen(); }));
        settle();
    }
    // The close button; the sheet is gone once its fade has run.
    void closeSheet() {
        click(find("importClose"));
        EXPECT_TRUE(waitFor([&] { return !app->showImport() && !isShown(); }));
    }
    bool isOpen() const { return sheet->property("opened").toBool(); }
    bool isShown() const { return sheet->property("visible").toBool(); }

    ImportViewModel& model() { return *vm->model(); }
    AudioImportService& service() { return *vm->service(); }

    // Runs the clock and the event loop until `pred` holds.
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
        const bool held = waitFor([&] {
            clock.advanceSeconds(0.05);
            return pred();
        }, limit);
        settle();
        return held;
    }
    // Runs a load of the model (loadFullMix, loadStems) to its end.
    bool finish(QCoro::Task<> task) {
        bool done = false;
        auto wrap = [](QCoro::Task<> t, bool& d) -> QCoro::Task<> {
            co_await std::move(t);
            d = true;
        };
        wrap(std::move(task), done);
        return untilLoaded([&] { return done; });
    }
    // Every load of the model has ended: none runs, none waits for its turn.
    bool loaded() {
        return untilLoaded([&] { return !model().isLoading(); });
    }
    // Waits for a load's end with the clock standing still: a load sets no
    // timer of its own, and a clock run on by the wait would run out the
    // time limit of the FFmpeg probe it starts while a busy machine is
    // still running it.
    bool untilLoaded(const std::function<bool()>& ended) {
        const bool held = waitFor(ended, std::chrono::minutes(2));
        settle();
        return held;
    }

    QQuickItem* findIn(QQuickItem* parent, const QString& name) {
        QQuickItem* item = findItem(parent, name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        return item;
    }
    bool shown(const QString& name) {
        QQuickItem* item = findItem(view->contentItem(), name);
        return item && item->isVisible();
    }

    void key(int k) {
        QTest::keyClick(view.get(), Qt::Key(k));
        settle();
    }

    // Files dragged from a file manager and dropped on `item`.
    void drop(QQuickItem* item, const QStringList& paths) {
        ASSERT_TRUE(item);
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = centreOf(item);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &move);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &dropped);
        settle();
    }

    // Audio files for the steps: a WAV written directly, anything else made
    // from it by the real FFmpeg.
    QString audio(const QString& name, double seconds = 2) {
        const QString path = home.path() + "/in/" + name;
        QDir().mkpath(home.path() + "/in");
        const QString wav = path + ".src.wav";
        EXPECT_TRUE(writePositionFile(wav, std::llround(seconds * kRate), kRate));
        if (name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive)) {
            QFile::remove(path);
            QFile::rename(wav, path);
            return path;
        }
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav, path});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << name.toStdString();
        QFile::remove(wav);
        return path;
    }

    // Grabs the window into the test output folder.
    void grab(const QString& fileName) {
        settle();
        pumpEvents(std::chrono::milliseconds(200)); // the sheet's fade-in
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(outputDir());
        ASSERT_TRUE(image.save(QDir(outputDir()).filePath(fileName)));
    }

    AudioImportService::Config tools;
    const QString analyser = home.path() + "/fake-analyser";
    const ScopedEnv analyserEnv{"VELLOR_ANALYZER", analyser.toLocal8Bit().constData()};
    std::unique_ptr<BPMKeyDetectionService> tempoKey;
    std::unique_ptr<SectionAnalysisService> sections;
    std::unique_ptr<StemSeparationService> separation;
    PickFiles picker;
    QObject* sheet = nullptr;
    ImportSheetModel* vm = nullptr;
};

} // namespace vellor::importviews::test
