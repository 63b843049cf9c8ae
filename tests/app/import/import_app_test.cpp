// An imported song reaches the application: the import runs with the
// services as the application sets them up (real FFmpeg, the real analysis
// scripts and analyser, no Demucs and no server), then `vellor` starts
// headless on the same data folder and lists the song.
#include "app/import/ImportViewModel.h"
#include "platform/core/Log.h"
#include "tests/app/import/ImportTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace vellor;
using namespace std::chrono_literals;

TEST(ImportIntoApp, ImportedSongIsInTheLibrary) {
    test::TempHome home;
    LogCapture logs(true);
    const QString mp3 = home.path() + "/in/First Song.mp3";
    ASSERT_TRUE(test::makeGroove(mp3, 120, 10));

    const auto model = ImportViewModel::create();
    model->setImportService(AudioImportService::create());
    model->setMode(ImportMode::fullMix);
    ASSERT_TRUE(test::finish(model->loadFullMix(mp3)));
    ASSERT_TRUE(test::finish(model->performImport(), 5min));
    ASSERT_TRUE(logs.contains("[Import] ✅ Import complete: First Song (1 stems)"));

    QProcess app;
    QByteArray output;
    ASSERT_TRUE(test::startVellor(app, home, output));
    const bool listed = test::waitFor([&] { return output.contains("[SongManager] Loaded 1 songs from library"); }, 60s);
    if (app.state() != QProcess::NotRunning) {
        app.terminate();
        if (!app.waitForFinished(10000)) app.kill();
        app.waitForFinished(10000);
    }
    EXPECT_TRUE(listed) << output.toStdString();
    EXPECT_FALSE(output.contains("No song.json found")) << output.toStdString();
}
