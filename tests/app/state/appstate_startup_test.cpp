/*
 * Starts the app on prepared folders and checks what it publishes and what it clears away. Songs
 * that can be read are listed and broken packages are skipped; a control port already in use
 * leaves the library working, while a library that cannot be read is reported as an engine error
 * and still lets the companion server start. The last two tests cover the clean-up of earlier
 * runs' remains, which goes by an entry's name and kind and by whether it is older than this
 * process. Everything must therefore be written, and dated back, before start() is called.
 */
#include "tests/app/state/AppStateRig.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Paths.h"

#include <QTcpServer>

using namespace vellor;
using namespace vellor::test;

class StartUp : public AppStateRig {};

TEST_F(StartUp, LoadsTheLibraryAndSkipsBrokenPackages) {
    writeSong({"alpha"});
    writeSong({"beta", 90, 3});
    // Text that does not parse costs only this package: the other two still load, and no engine
    // error is set.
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
    // Read by name, a property has no empty optional: no entry shows as -1, and no song as a null
    // value.
    EXPECT_EQ(app->property("activeSetlistEntryIndex").toInt(), -1);
    EXPECT_TRUE(app->property("selectedSong").isNull());
    EXPECT_EQ(app->property("songs").toList().at(1).value<SongValue>().bpm(), 90.0);
    EXPECT_FALSE(app->companionServer());
}

TEST_F(StartUp, ABusyControlPortStillShowsTheLibrary) {
    writeSong({"alpha"});
    QTcpServer squatter;
    // Port 0 lets the system pick a free port. The socket stays open until the test ends, so the
    // app's control server is given a port it cannot bind.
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
        // The inner block ends this object's life before the app starts, and its destructor writes
        // the setting out to the file.
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue("companionAutoStart", true);
    }
    // A plain file stands where the songs folder should be, so the library cannot be listed.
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

TEST_F(StartUp, LeftoversOfEarlierRunsGoAndWorkOfThisRunStays) {
    writeSong({"alpha"});
    const QString temp = paths::tempDir();
    // Written now, then dated back to before this process began.
    auto leftover = [&](const QString& entry, const QString& inside, const QByteArray& bytes) {
        // The date is set on the entry itself and only after its content is written, since writing
        // would make it new again. With an empty second argument the entry is a file and not a
        // folder.
        writeFile(entry + inside, bytes);
        ASSERT_TRUE(dateBeforeThisRun(entry)) << entry.toStdString();
    };
    // A killed export (its work folder and the finished archive), a killed
    // setlist import's half-copied package, a killed stem install's staging
    // and a setlist save's temporary file.
    leftover(temp + "/vellor-export-1234", "/songs/x.vellor/stems/bass.wav", QByteArray(1 << 20, 'a'));
    leftover(temp + "/Friday.setlist.zip", "", QByteArray(1 << 19, 'z'));
    leftover(songsDir() + "/.x.vellor.partial-5678", "/song.json", "{}");
    leftover(folder("alpha") + "/.stems-staging-9abc", "/drums.wav", "RIFF");
    const PerformanceSetlist friday("Friday");
    const QString setlist = paths::setlistsDir() + "/" + QString::fromStdString(friday.id) + ".json";
    // Leaves the half-written temporary file that a save of this setlist would have left on being
    // killed, and gives its path.
    const QString killed = killedSave(setlist, "{\"id\": \"FRI");
    leftover(killed, "", "{\"id\": \"FRI");
    // Work of this run (newer than the process), the library itself and a
    // setlist, however old, stay.
    writeFile(temp + "/vellor-import-live/setlist.json", "{}");
    leftover(setlist, "", QByteArray::fromStdString(friday.toFileText()));

    start();
    // The five are the export folder, the archive, the partial package, the staging folder and the
    // killed save. Their size is nearly all in the first two: 1,048,576 + 524,288 = 1,572,864
    // bytes, which is 1.5 MB. The files are looked at only after this line has appeared.
    ASSERT_TRUE(waitFor([&] { return logs.contains("[AppState] 🧹 Removed 5 leftovers of earlier runs (1.5 MB)"); }));
    EXPECT_FALSE(QFileInfo::exists(temp + "/vellor-export-1234"));
    EXPECT_FALSE(QFileInfo::exists(temp + "/Friday.setlist.zip"));
    EXPECT_FALSE(QFileInfo::exists(songsDir() + "/.x.vellor.partial-5678"));
    EXPECT_FALSE(QFileInfo::exists(folder("alpha") + "/.stems-staging-9abc"));
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo(temp + "/vellor-import-live/setlist.json").isFile());
    EXPECT_TRUE(QFileInfo(file("alpha", "song.json")).isFile());
    EXPECT_TRUE(QFileInfo(setlist).isFile());
    EXPECT_EQ(app->songs().size(), 1u);
}

// Beside the setlists and in a song package, only a killed save's own
// temporary file goes: files, links and folders of the user's, whatever
// their names, stay with everything in them.
TEST_F(StartUp, TheSweepsTakeKilledSavesAndNothingOfTheUsers) {
    writeSong({"alpha"});
    const auto dateBack = [&](const QString& path) { ASSERT_TRUE(dateBeforeThisRun(path)) << path.toStdString(); };
    const QString setlists = paths::setlistsDir();
    const QString package = folder("alpha");
    // One killed save beside the setlists and one inside a package, because the two places are
    // swept and logged separately.
    const QString savedSetlist = killedSave(setlists + "/show.json", "{\"id\": \"SH");
    const QString savedLyrics = killedSave(package + "/lyrics.txt", "half a line");
    // A save's temporary name, on what is not a regular file or changed a little.
    const auto saveLike = [](const char* name) { return name + QString(kAtomicWriteMark) + "a1B2c3"; };
    enum Kind { file, link, folderWithFile };
    const struct {
        QString folder;
        QString name;
        Kind kind;
    } kept[] = {
        {setlists, "show.json.backup", file},
        {setlists, "SHOW.JSON.BACKUP", file},
        {setlists, "a.json.123456", file},
        {setlists, "tour.json.v1-old", file},
        {setlists, "b.json.a1B2c3", link},
        {setlists, "d.json.abcdef", folderWithFile},
        {setlists, saveLike("e.json").toUpper(), file},
        {setlists, saveLike("e.json") + "~", file},
        {setlists, saveLike("f.json"), link},
        {setlists, saveLike("g.json"), folderWithFile},
        {package, "lyrics.txt.backup", file},
        {package, "notes.pdf.backup", file},
        {package, saveLike("h.txt"), link},
        {package, saveLike("i.txt"), folderWithFile},
        {package, saveLike("j.txt") + "\n", file},
    };
    // Entries are made in the order of the table. Its first one, show.json.backup, has to come
    // first because every link points at it and is later read through it.
    for (const auto& k : kept) {
        const QString path = k.folder + "/" + k.name;
        if (k.kind == file) writeFile(path, "mine");
        if (k.kind == folderWithFile) writeFile(path + "/inside.txt", "mine");
        if (k.kind == link) {
            ASSERT_TRUE(QFile::link(setlists + "/show.json.backup", path)) << path.toStdString();
        }
        // Everything is made old, so nothing in the table can owe its survival to its age.
        dateBack(path);
    }
    dateBack(savedSetlist);
    dateBack(savedLyrics);

    start();
    ASSERT_TRUE(waitFor([&] { return logs.contains("[AppState] 🧹 Removed "); }));
    // Only the setlist's temporary file is counted here. The one in the package is removed by the
    // song manager, which writes a line of its own, checked below.
    EXPECT_TRUE(logs.contains("[AppState] 🧹 Removed 1 leftover of earlier runs"));
    EXPECT_FALSE(QFileInfo::exists(savedSetlist));
    EXPECT_FALSE(QFileInfo::exists(savedLyrics));
    EXPECT_TRUE(logs.hasLine("[SongManager] 🧹 Removed alpha.vellor/" + QFileInfo(savedLyrics).fileName().toStdString() +
                             " (an interrupted save)"));
    for (const auto& k : kept) {
        const QFileInfo entry(k.folder + "/" + k.name);
        // A link must still be a link and the others must not have become one; reading through it
        // then also shows that its target was left alone.
        EXPECT_EQ(entry.isSymLink(), k.kind == link) << k.name.toStdString();
        // For a folder the file inside is read, so a folder that was kept but emptied would fail
        // as well.
        const QString held = k.kind == folderWithFile ? entry.filePath() + "/inside.txt" : entry.filePath();
        EXPECT_EQ(readFile(held), "mine") << k.name.toStdString();
    }
}
