#include "tests/app/state/AppStateRig.h"

#include <QTcpServer>

using namespace vellor;
using namespace vellor::test;

class StartUp : public AppStateRig {};

TEST_F(StartUp, LoadsTheLibraryAndSkipsBrokenPackages) {
    writeSong({"alpha"});
    writeSong({"beta", 90, 3});
    writeFile(file("broken", "song.json"), "{ not a song");
    start();
    ASSERT_EQ(app->songs().size(), 2u);
    EXPECT_EQ(app->songs()[0].id, "alpha");
    EXPECT_EQ(app->songs()[1].id, "beta");
    EXPECT_TRUE(logs.hasLine("[AppState] ✅ Engine started, 2 songs loaded"));
    EXPECT_EQ(app->engineError(), "");
    EXPECT_TRUE(app->engine().controlServer().isRunning());

    // Defaults the screens start from.
    EXPECT_FALSE(app->selectedSong());
    EXPECT_EQ(app->currentView(), AppState::AppView::library);
    EXPECT_EQ(app->countInBars(), 2);
    EXPECT_TRUE(app->countInAudioEnabled());
    EXPECT_FALSE(app->isPlaying() || app->isPaused() || app->clickEnabled() || app->companionAutoStart());
    EXPECT_EQ(app->activeSetlistEntryIndex(), std::nullopt);
    EXPECT_EQ(app->property("activeSetlistEntryIndex").toInt(), -1);
    EXPECT_TRUE(app->property("selectedSong").isNull());
    EXPECT_EQ(app->property("songs").toList().at(1).value<SongValue>().bpm(), 90.0);
    EXPECT_FALSE(app->companionServer());
}

TEST_F(StartUp, ABusyControlPortStillShowsTheLibrary) {
    writeSong({"alpha"});
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    auto o = options();
    o.controlPort = squatter.serverPort();
    start(o);
    EXPECT_FALSE(app->engine().controlServer().isRunning());
    EXPECT_EQ(app->songs().size(), 1u);
    EXPECT_TRUE(logs.hasLine("[AppState] ✅ Engine started, 1 songs loaded"));
    EXPECT_EQ(app->engineError(), "");
}

TEST_F(StartUp, AnUnreadableLibraryIsPublishedAndTheCompanionStillStarts) {
    {
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue("companionAutoStart", true);
    }
    writeFile(scratch.filePath("not-a-folder"), "x");
    auto o = options();
    o.songsDirectory = scratch.filePath("not-a-folder");
    start(o);
    EXPECT_TRUE(app->songs().empty());
    EXPECT_NE(app->engineError(), "");
    EXPECT_TRUE(logs.contains("[AppState] ❌ Failed to start engine: "));
    EXPECT_TRUE(app->companionAutoStart());
    ASSERT_TRUE(app->companionServer());
    EXPECT_TRUE(app->companionServer()->isRunning());
    EXPECT_TRUE(logs.contains("[Companion] ✅ Found HTML at: "));
}
