// The sidebar, the empty library and the splash with its launch sound, on the
// running application state.
#include "app/library/SidebarModel.h"
#include "app/library/SonicLogo.h"
#include "platform/audio/AudioFile.h"
#include "tests/app/library/LibraryRig.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>

namespace vellor::library::test {
namespace {

using View = AppState::AppView;

// Drives the sidebar, the empty library and the splash with real mouse clicks, and checks the
// effect in the scene, in the application state and on disk. The fixture writes song packages
// first, then starts the application over them; a test shows a view after that and reaches its
// rows and menus by object name. The splash test moves the hand-driven clock in small steps to
// compare recorded sound and completion with their due times. A last test looks up launch sounds
// in folders of its own, without an application.
std::vector<std::string> ids(const std::vector<Song>& songs) {
    std::vector<std::string> out;
    for (const auto& s : songs) out.push_back(s.id);
    return out;
}

class LibraryViewTest : public LibraryRig {
protected:
    // The packages must be on disk before start(), so that the application finds them when it
    // comes up. Each song.json is written a second time to carry the given title. Packages a test
    // has written before this call are picked up as well.
    void library(const std::vector<std::pair<std::string, std::string>>& songs) {
        for (const auto& [id, title] : songs) {
            Song s = writeSong({.id = id});
            s.title = title;
            writeFile(file(id, "song.json"), json::toBytes(json::pretty(s.toJson())));
        }
        start();
    }
    // Reads the model from the view on screen, so show() has to come first; it is null when the
    // root's model is of another type.
    SidebarModel* sidebarModel() {
        return qobject_cast<SidebarModel*>(qvariant_cast<QObject*>(view->rootObject()->property("model")));
    }
    QQuickItem* row(const std::string& id) { return find(QStringLiteral("songRow_") + QString::fromStdString(id)); }
    // The menu is looked up below its row, so there is none while the list has not made that row.
    QObject* menuOf(const std::string& id) {
        auto* r = row(id);
        return r ? r->findChild<QObject*>(QStringLiteral("songMenu_") + QString::fromStdString(id)) : nullptr;
    }
    // The menu is opened by a real right-click, but the entry is set off by its signal. No click
    // reaches the entry then, so the menu has to be closed by hand.
    void chooseFromMenu(const std::string& id, const char* entry) {
        click(row(id), Qt::RightButton);
        QObject* menu = menuOf(id);
        ASSERT_TRUE(menu);
        ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
        auto* item = menu->findChild<QQuickItem*>(QLatin1String(entry));
        ASSERT_TRUE(item) << entry;
        QMetaObject::invokeMethod(item, "triggered");
        QMetaObject::invokeMethod(menu, "close");
        pumpEvents(std::chrono::milliseconds(30));
    }
};

TEST_F(LibraryViewTest, SidebarSortsSelectsOpensInMixerAndDeletes) {
    library({{"s1", "charlie"}, {"s2", "alpha"}, {"s3", "Bravo"}});
    auto* root = show("SidebarView", {260, 640});
    ASSERT_TRUE(root);
    EXPECT_EQ(find("songCount")->property("text").toString(), "3");
    // Title (A→Z) on a copy: the library's own order stays.
    EXPECT_EQ(ids(sidebarModel()->sorted()), (std::vector<std::string>{"s2", "s3", "s1"}));
    EXPECT_EQ(app->songs().front().id, "s1");

    // Starting from another view makes the switch visible: choosing a song must bring back the
    // library view.
    app->setCurrentView(View::setlist);
    click(row("s3"));
    ASSERT_TRUE(app->selectedSong());
    EXPECT_EQ(app->selectedSong()->id, "s3");
    EXPECT_EQ(app->currentView(), View::library);

    chooseFromMenu("s1", "openInMixer");
    EXPECT_EQ(app->selectedSong()->id, "s1");
    EXPECT_EQ(app->currentView(), View::mixer);

    // The sort menu open, "Title (Z→A)" chosen from it; the menu closes.
    click(find("sortButton"));
    // A menu is a popup and not an item of the scene, so it is sought among the root's QObject
    // children.
    QObject* menu = root->findChild<QObject*>(QStringLiteral("sortMenu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
    grab("library_sidebar_sort.png");
    QQuickItem* za = nullptr;
    // Entries count from zero, so 1 is the second sort order, Title (Z→A).
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, za), Q_ARG(int, 1));
    ASSERT_TRUE(za);
    click(za);
    EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }));
    EXPECT_EQ(ids(sidebarModel()->sorted()), (std::vector<std::string>{"s1", "s3", "s2"}));

    // Deleting the selected song moves its package to the desktop's trash,
    // from where it can be restored, and selects the library's first song.
    chooseFromMenu("s1", "deleteSong");
    EXPECT_FALSE(QFileInfo::exists(folder("s1")));
    const QString trash = home.dataHome() + "/Trash";
    EXPECT_TRUE(QFileInfo(trash + "/files/s1.vellor/song.json").isFile());
    // The desktop restores a file to the path recorded here. It is percent-encoded with its
    // slashes left as they are, so the expected path is encoded the same way.
    const QByteArray info = readFile(trash + "/info/s1.vellor.trashinfo");
    EXPECT_TRUE(info.contains("Path=" + QUrl::toPercentEncoding(folder("s1"), "/"))) << info.toStdString();
    EXPECT_FALSE(findItem(view->contentItem(), "songRow_s1"));
    // With a working trash the song goes without a question, since it can be brought back.
    EXPECT_FALSE(sidebarModel()->showDeleteConfirm());
    ASSERT_TRUE(app->selectedSong());
    EXPECT_EQ(app->selectedSong()->id, app->songs().front().id);
    EXPECT_EQ(find("songCount")->property("text").toString(), "2");
}

// A long library scrolled to its end: choosing a song there marks that row
// and leaves the list where it is (the rows are not made anew).
TEST_F(LibraryViewTest, ChoosingASongKeepsTheListWhereItIsScrolled) {
    std::vector<std::pair<std::string, std::string>> songs;
    // The numbers are padded to two digits so that the order by title is the order of creation: as
    // plain text "Song 10" would come before "Song 2", and s39 would not be the last row.
    for (int i = 0; i < 40; ++i) songs.emplace_back("s" + std::to_string(i), QStringLiteral("Song %1").arg(i, 2, 10, QChar('0')).toStdString());
    library(songs);
    ASSERT_TRUE(show("SidebarView", {260, 480}));
    auto* list = find("songList");
    ASSERT_TRUE(list);
    // A first selection gives the later click something to take away, which the end of the test
    // checks on this row.
    click(row("s0"));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    settle();
    const double scrolled = list->property("contentY").toDouble();
    ASSERT_GT(scrolled, 0.0);
    // Watching starts after the scrolling, so only rebuilds caused by the click are counted. A
    // rebuild would make the rows anew and could lose the scroll position.
    QSignalSpy rebuilt(sidebarModel(), &SidebarModel::rowsChanged);

    ASSERT_TRUE(row("s39"));
    click(row("s39"));
    ASSERT_TRUE(app->selectedSong());
    EXPECT_EQ(app->selectedSong()->id, "s39");
    EXPECT_EQ(sidebarModel()->selectedSongId(), "s39");
    EXPECT_TRUE(row("s39")->property("selected").toBool());
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(list->property("contentY").toDouble(), scrolled);
    // A list view keeps only the rows near its visible part, so it has to go back to the top
    // before the first row can be looked at.
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    settle();
    EXPECT_FALSE(row("s0")->property("selected").toBool());
}

TEST_F(LibraryViewTest, WithoutATrashDeleteSongAsksFirst) {
    library({{"s1", "one"}, {"s2", "two"}});
    // No trash can be made in the data folder: a file stands in its place.
    writeFile(home.dataHome() + "/Trash", "not a folder");
    show("SidebarView", {260, 500});

    chooseFromMenu("s1", "deleteSong");
    QObject* alert = view->rootObject()->findChild<QObject*>(QStringLiteral("deleteSongAlert"));
    ASSERT_TRUE(alert);
    ASSERT_TRUE(waitFor([&] { return alert->property("opened").toBool(); }));
    // The dialog is a popup, so its parts are searched from its own content item rather than from
    // the view's root.
    auto inAlert = [&](const char* name) {
        return findItem(alert->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name));
    };
    EXPECT_TRUE(inAlert("alertMessage")->property("text").toString().contains("\"one\""));
    EXPECT_TRUE(QFileInfo(file("s1", "song.json")).isFile()); // nothing gone before the answer

    click(inAlert("deleteSongCancel"));
    EXPECT_FALSE(sidebarModel()->showDeleteConfirm());
    EXPECT_TRUE(QFileInfo(file("s1", "song.json")).isFile());
    // The same menu is opened again next, so the dialog has to be off the screen first.
    ASSERT_TRUE(waitFor([&] { return !alert->property("visible").toBool(); })); // faded out

    chooseFromMenu("s1", "deleteSong");
    ASSERT_TRUE(waitFor([&] { return alert->property("opened").toBool(); }));
    click(inAlert("deleteSongConfirm"));
    EXPECT_FALSE(QFileInfo::exists(folder("s1")));
    EXPECT_FALSE(findItem(view->contentItem(), "songRow_s1"));
    // The log line tells a removal for good from a move to the trash, which the missing folder
    // alone would not.
    EXPECT_TRUE(logs.hasLine("[AppState] 🗑️ Deleted: one (removed for good)"));
}

TEST_F(LibraryViewTest, LiveModeButtonShowsThePosition) {
    library({{"s1", "one"}});
    show("SidebarView", {260, 500});
    EXPECT_FALSE(find("navLive")->isVisible());
    PerformanceSetlist setlist;
    setlist.id = "set";
    setlist.name = "Friday";
    // Empty entries are enough, as only their number and the active position are shown.
    setlist.entries.resize(5);
    app->enterLiveMode(setlist);
    // The index counts from zero and the button from one, so 1 of five entries reads "2/5". With
    // no active entry the button shows the first position.
    app->setActiveSetlistEntryIndex(1);
    pumpEvents(std::chrono::milliseconds(30));
    EXPECT_TRUE(find("navLive")->isVisible());
    EXPECT_EQ(find("livePosition")->property("text").toString(), "2/5");
    app->setActiveSetlistEntryIndex(std::nullopt);
    EXPECT_EQ(find("livePosition")->property("text").toString(), "1/5");
    app->exitLiveMode();
    pumpEvents(std::chrono::milliseconds(30));
    EXPECT_FALSE(find("navLive")->isVisible());
}

TEST_F(LibraryViewTest, RowsShowInitialTempoAndRemoveArtwork) {
    // The song without an artist is written before library() starts the application, so both songs
    // are there from the beginning.
    Song solo = writeSong({.id = "s2"});
    solo.artist.clear();
    writeFile(file("s2", "song.json"), json::toBytes(json::pretty(solo.toJson())));
    library({{"s1", "\xC3\x89" "clair"}});
    QImage cover(64, 64, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ASSERT_TRUE(cover.save(file("s1", "cover.jpg")));
    show("SidebarView", {260, 400});
    // "Band · 120 BPM"; without an artist the row starts with the tempo.
    const std::pair<const char*, bool> rows[] = {{"s1", true}, {"s2", false}};
    for (const auto& [id, withArtist] : rows) {
        QQuickItem* shown = row(id);
        ASSERT_TRUE(shown) << id;
        EXPECT_EQ(findItem(shown, "artist")->isVisible(), withArtist) << id;
        EXPECT_EQ(findItem(shown, "artistDot")->isVisible(), withArtist) << id;
        EXPECT_EQ(findItem(shown, "bpm")->property("text").toString(), "120 BPM") << id;
    }
    grab("sidebar_rows.png");
    auto* r = row("s1");
    ASSERT_TRUE(r);
    // Only the text is compared here: the cover takes the initial's place on the row until the
    // artwork is removed further down.
    EXPECT_EQ(findItem(r, "initial")->property("text").toString(), QString::fromUtf8("\xC3\x89"));
    // A right-click on the artwork offers "Remove Artwork".
    click(r, Qt::RightButton, {20, r->height() / 2});
    QObject* art = r->findChild<QObject*>(QStringLiteral("artMenu_s1"));
    ASSERT_TRUE(art);
    ASSERT_TRUE(waitFor([&] { return art->property("opened").toBool(); }));
    QMetaObject::invokeMethod(art->findChild<QQuickItem*>(QStringLiteral("removeArtwork")), "triggered");
    pumpEvents(std::chrono::milliseconds(30));
    EXPECT_FALSE(QFileInfo::exists(file("s1", "cover.jpg")));
    EXPECT_TRUE(waitFor([&] { return findItem(row("s1"), "initial")->isVisible(); }));

    // Art stored from elsewhere (the song page's header) shows on the row at once.
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    ASSERT_TRUE(cover.save(&jpeg, "JPEG"));
    // The song is taken from the application's own list by id, because the cover is stored through
    // the library directly and not through the sidebar.
    const auto s1 = std::find_if(app->songs().begin(), app->songs().end(), [](const Song& s) { return s.id == "s1"; });
    ASSERT_NE(s1, app->songs().end());
    ASSERT_TRUE(app->library().saveCoverArt(*s1, jpeg.data()));
    EXPECT_TRUE(waitFor([&] { return !findItem(row("s1"), "initial")->isVisible(); }));
}

TEST_F(LibraryViewTest, EmptyLibraryInvitesAnImport) {
    start();
    show("EmptyLibraryView", {700, 500});
    grab("library_empty.png");
    click(find("emptyImport"));
    EXPECT_TRUE(app->showImport());
}

TEST_F(LibraryViewTest, SplashCompletesOnceAtTwoAndAHalfSecondsAndPlaysTheSound) {
    start();
    QTemporaryDir res;
    // The logo object is shared by the whole process, so the folder is set back at the end; later
    // tests would otherwise look in a directory that has been deleted.
    SonicLogo::shared().setResourceDir(QDir(res.path()).absolutePath());
    // A plain tone as the launch sound.
    audio::AudioBuffer tone(2, 4410);
    for (int i = 0; i < 4410; ++i) tone.channel(0)[i] = tone.channel(1)[i] = 0.5f * float(std::sin(i * 0.1));
    ASSERT_TRUE(audio::writeWavFile(QDir(res.path()).filePath("VellorLaunch.wav"), tone, kRate,
                                    audio::SampleFormat::Float32));
    // The sound survives a song load's clearing of the graph.
    app->engine().audioEngine().clearAll();

    auto* root = show("SplashView", {480, 400});
    ASSERT_TRUE(root);
    QSignalSpy completions(root, SIGNAL(complete()));
    EXPECT_TRUE(logs.contains("[SonicLogo] \xE2\x96\xB6\xEF\xB8\x8F Playing: VellorLaunch.wav"));

    seconds(0.12);
    EXPECT_LT(run->rec.peak(0, run->rec.frames()), 1e-6f);
    seconds(0.2);
    // The sound is due 0.15 seconds after the splash appears. The first check ends 300 frames
    // before that point and the second covers the 2000 frames after it, so a small shift of the
    // start does not matter.
    const auto start = std::llround(0.15 * kRate);
    EXPECT_LT(run->rec.peak(0, start - 300), 1e-6f);
    EXPECT_GT(run->rec.peak(start, 2000), 0.1f);

    // The title fades in after a pause.
    EXPECT_TRUE(waitFor([&] { return find("splashTitle")->opacity() == 1.0; })) << find("splashTitle")->opacity();
    EXPECT_EQ(find("splashVersion")->property("text").toString(), "v1.2.5");
    grab("library_splash.png");

    // The clock has moved 0.12 + 0.2 = 0.32 seconds so far. This step takes it to 2.49, just
    // before completion is due, and the next one to 2.51.
    clock.advanceSeconds(2.5 - 0.32 - 0.01);
    pumpEvents(std::chrono::milliseconds(20));
    EXPECT_EQ(completions.count(), 0);
    clock.advanceSeconds(0.02);
    pumpEvents(std::chrono::milliseconds(20));
    EXPECT_EQ(completions.count(), 1);
    SonicLogo::shared().setResourceDir(std::nullopt);
}

TEST(SonicLogoLookup, TriesNamesBeforeExtensionsAndSkipsWhatFailsToDecode) {
    LogCapture logs(true);
    audio::AudioBuffer tone(2, 100);
    // Files under "good" decode and those under "bad" do not. In the second case VellorLaunch.m4a
    // wins over launch-sound.wav because the name counts before the extension; in the third the
    // unreadable file is logged and the search goes on to the next name. The last case has one
    // unknown name and one unknown extension, so nothing is found.
    struct Case {
        std::vector<const char*> good, bad;
        const char* chosen; // empty: none
    } cases[] = {
        {{"launch-sound.mp3"}, {}, "launch-sound.mp3"},
        {{"VellorLaunch.m4a", "launch-sound.wav"}, {}, "VellorLaunch.m4a"},
        {{"Vellor-Launch.aif"}, {"VellorLaunch.wav"}, "Vellor-Launch.aif"},
        {{}, {"vellor-launch.wav"}, ""},
        {{"launch.wav", "VellorLaunch.flac"}, {}, ""},
    };
    for (const auto& c : cases) {
        // Lines logged by the case before would otherwise satisfy this one's checks.
        logs.clear();
        QTemporaryDir dir;
        // Sound files under any of the names: WAV data whatever the extension.
        for (const char* name : c.good) ASSERT_TRUE(audio::writeWavFile(QDir(dir.path()).filePath(name), tone, 44100));
        for (const char* name : c.bad) writeFile(QDir(dir.path()).filePath(name), "not audio at all");
        QString chosen;
        const auto found = SonicLogo::find(dir.path(), 44100, &chosen);
        EXPECT_EQ(chosen, QLatin1String(c.chosen));
        EXPECT_EQ(found != nullptr, *c.chosen != 0);
        if (!c.bad.empty()) {
            EXPECT_TRUE(logs.contains("[SonicLogo] Failed: ")) << c.chosen;
        }
        if (!*c.chosen) {
            EXPECT_TRUE(logs.hasLine("[SonicLogo] Launch sound not found in bundle"));
        }
    }
}

} // namespace
} // namespace vellor::library::test
