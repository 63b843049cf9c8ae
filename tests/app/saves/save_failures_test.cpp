// Saves on a library folder that cannot be written: a read-only disk and a
// full one, both real (a read-only bind mount and a small tmpfs, mounted in
// a mount namespace only this test process sees). Each save path says on
// screen why it failed, with the system's reason as a sentence, and keeps
// the edit for another try.
#include "app/editor/SongEditorModel.h"
#include "app/mixer/MixerTransportModel.h"
#include "app/setlists/SetlistScreenModel.h"
#include "platform/core/Paths.h"
#include "tests/app/state/AppStateRig.h"
#include "tests/app/state/SetlistStoreWait.h"

#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>

namespace vellor::test {
namespace {

// Before any thread starts: a mount namespace of this process, its mounts
// private, so what the tests mount is seen by nobody else and goes with the
// process.
const bool privateMounts = [] {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

class SaveFailures : public AppStateRig {
protected:
    void SetUp() override {
        if (!privateMounts) GTEST_SKIP() << "needs root and a mount namespace of its own";
    }
    void TearDown() override {
        screen.reset();
        transport.reset();
        songEditor.reset();
        AppStateRig::TearDown();
        if (!mounted.isEmpty()) ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
    }

    QString dataRoot() const { return home.dataHome() + QStringLiteral("/RazAzazoz"); }

    // The library, the setlists and everything else of the app's data on a
    // disk of `bytes` (before anything is written there).
    void smallDisk(qint64 bytes) {
        QDir().mkpath(dataRoot());
        const QByteArray options = "size=" + QByteArray::number(bytes);
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(dataRoot()).constData(), "tmpfs", 0, options.constData()), 0)
            << std::strerror(errno);
        mounted = dataRoot();
    }
    // Fills the disk to its last byte.
    void fill() {
        QFile filler(dataRoot() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QFile last(dataRoot() + QStringLiteral("/last"));
        ASSERT_TRUE(last.open(QIODevice::WriteOnly));
        while (last.write("x", 1) == 1 && last.flush()) {
        }
    }
    // The app's data, as it is now, read-only.
    void readOnly() {
        const QByteArray root = QFile::encodeName(dataRoot());
        ASSERT_EQ(::mount(root.constData(), root.constData(), nullptr, MS_BIND | MS_REC, nullptr), 0) << std::strerror(errno);
        mounted = dataRoot();
        ASSERT_EQ(::mount(nullptr, root.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }

    void startWithOneSong() {
        writeSong({"alpha", 120, 4, 4, {"vocals"}});
        start();
        select("alpha");
        songEditor = std::make_unique<editor::SongEditorModel>();
        songEditor->setApp(app.get());
        songEditor->setSongId(QStringLiteral("alpha"));
        ASSERT_TRUE(songEditor->hasSong());
        transport = std::make_unique<mixer::MixerTransportModel>();
        transport->setApp(app.get());
        screen = std::make_unique<setlists::SetlistScreenModel>();
        screen->setApp(app.get());
        ASSERT_TRUE(saveNow(screen->store(), PerformanceSetlist("Sunday")).ok());
        screen->reload();
        screen->store().waitUntilIdle();
    }

    struct Row {
        const char* path;
        std::function<void()> save;
        std::function<QString()> shown; // the text on screen
        std::function<bool()> kept;      // the edit is still there to retry
        QString says;                    // how the text begins
    };
    std::vector<Row> rows() {
        return {
            {"song editor Save",
             [&] {
                 songEditor->setTitle(QStringLiteral("Alpha (live)"));
                 songEditor->save();
             },
             [&] { return songEditor->saveError(); }, [&] { return songEditor->title() == "Alpha (live)"; },
             QStringLiteral("Could not save the song: ")},
            {"an effects edit",
             [&] {
                 app->setEffectsChain(lowsBy(6), QStringLiteral("vocals"));
                 clock.advanceSeconds(0.2);
             },
             [&] { return app->saveProblem(); },
             [&] { return app->effectsChain(QStringLiteral("vocals")) == lowsBy(6); },
             QStringLiteral("Effects changes to \"Song alpha\" were not saved: ")},
            {"a tapped tempo",
             [&] {
                 app->dismissSaveProblem();
                 for (int i = 0; i < 4; ++i) {
                     clock.advanceSeconds(0.4);
                     app->engine().tap();
                 }
             },
             [&] { return app->saveProblem(); }, [&] { return std::abs(app->engine().songManager().currentSong()->bpm - 150) < 0.5; },
             QStringLiteral("The new tempo of \"Song alpha\" was not saved: ")},
            {"the click's sync",
             [&] {
                 app->dismissSaveProblem();
                 app->nudgeBeatOffset(0.01);
             },
             [&] { return app->saveProblem(); }, [&] { return std::abs(app->activeBeatOffset() - 0.01) < 1e-9; },
             QStringLiteral("The click sync of \"Song alpha\" was not saved: ")},
            // One sentence, in the save banner (over the transport bar): the
            // effects chains SAVE MIX writes too fail the same way.
            {"SAVE MIX",
             [&] {
                 app->dismissSaveProblem();
                 app->engine().setVolume(QStringLiteral("vocals"), 0.5f);
                 transport->saveMixerSnapshot();
                 EXPECT_TRUE(waitFor([&] { return !app->saveProblem().isEmpty(); })); // written on a worker
             },
             [&] { return app->saveProblem(); },
             [&] { return !transport->showSaveConfirm() && app->engine().volume(QStringLiteral("vocals")) == 0.5f; },
             QStringLiteral("The mix of \"Song alpha\" was not saved: ")},
            {"New Setlist",
             [&] {
                 screen->setShowCreateSheet(true);
                 screen->setNewSetlistName(QStringLiteral("Friday Gig"));
                 screen->createSetlist();
                 screen->store().waitUntilIdle();
             },
             [&] { return screen->createError(); },
             [&] { return screen->showCreateSheet() && screen->newSetlistName() == "Friday Gig"; },
             QStringLiteral("The setlist was not created: ")},
        };
    }

    void expectEverySaveSays(const QString& reason) {
        for (const Row& row : rows()) {
            SCOPED_TRACE(row.path);
            row.save();
            EXPECT_EQ(row.shown(), row.says + reason) << row.shown().toStdString();
            EXPECT_TRUE(row.kept());
        }
    }

    QString mounted;
    std::unique_ptr<editor::SongEditorModel> songEditor;
    std::unique_ptr<setlists::SetlistScreenModel> screen;
    std::unique_ptr<mixer::MixerTransportModel> transport;
};

TEST_F(SaveFailures, EverySaveOnAReadOnlyLibrarySaysSo) {
    startWithOneSong();
    readOnly();
    expectEverySaveSays(QStringLiteral("The disk is read-only."));

    // Deleting a setlist, too; its card stays.
    screen->requestDelete(QString::fromStdString(screen->store().setlists()[0].id));
    screen->confirmDelete();
    screen->store().waitUntilIdle();
    EXPECT_EQ(screen->errorTitle(), "Delete Failed");
    EXPECT_EQ(screen->errorMessage(), "\"Sunday\" was not deleted: The disk is read-only.");
    EXPECT_EQ(screen->store().setlists().size(), 1u);

    // Writable again, and another program has rewritten song.json in place,
    // its size and modification time kept (touch -r): only its bytes and its
    // change time tell. Retry does not write the held tempo over it.
    ASSERT_EQ(::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH), 0) << std::strerror(errno);
    mounted.clear();
    const QByteArray record = QFile::encodeName(file("alpha", "song.json"));
    const QByteArray held = readFile(record);
    const QByteArray rewritten = QByteArray(held).replace("\"Band\"", "\"BAND\"");
    ASSERT_NE(rewritten, held);
    struct stat was {};
    ASSERT_EQ(::stat(record.constData(), &was), 0);
    {
        QFile inPlace(QString::fromLocal8Bit(record));
        ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
        ASSERT_EQ(inPlace.write(rewritten), rewritten.size());
    }
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, record.constData(), times, 0), 0);
    EXPECT_FALSE(app->retryFailedSaves());
    EXPECT_EQ(app->saveProblem(),
              "The new tempo of \"Song alpha\" was not saved: song.json has changed on disk since; Retry writes over it.");
    EXPECT_EQ(readFile(record), rewritten);
}

TEST_F(SaveFailures, EverySaveOnAFullDiskSaysSo) {
    smallDisk(4 * 1024 * 1024);
    startWithOneSong();
    fill();
    expectEverySaveSays(QStringLiteral("The disk is full."));

    // Room again: Retry writes what was kept, but not over a file another
    // program wrote meanwhile: that one waits for the next Retry. SAVE MIX's
    // sentence is put away first: pressing SAVE MIX again writes the mix.
    QFile::remove(dataRoot() + QStringLiteral("/filler"));
    app->dismissSaveProblem();
    writeFile(file("alpha", "beat_sync.json"), R"({"beatOffset":0.25})");
    EXPECT_FALSE(app->retryFailedSaves());
    EXPECT_EQ(app->saveProblem(), "The click sync of \"Song alpha\" was not saved: beat_sync.json has changed on disk "
                                  "since; Retry writes over it.");
    EXPECT_EQ(readFile(file("alpha", "beat_sync.json")), R"({"beatOffset":0.25})");
    EXPECT_TRUE(readFile(file("alpha", "effects.json")).contains("\"lowGain\":6")) << readFile(file("alpha", "effects.json")).toStdString();
    EXPECT_NEAR(Song::fromJson(json::parse(readFile(file("alpha", "song.json")))).bpm, 150, 0.5);
    EXPECT_TRUE(app->retryFailedSaves());
    EXPECT_EQ(app->saveProblem(), "") << app->saveProblem().toStdString();
    EXPECT_NEAR(songfiles::BeatSync::load(folder("alpha"))->beatOffset, 0.01, 1e-9);
}

// A tapped tempo that could not be saved is held while the library is read
// again and the song loads again, its stems longer than its record: the
// length goes into song.json and nothing else, and the held tempo stays
// held (the banner stays, Quit still asks), the song plays at it, and Retry
// writes it.
TEST_F(SaveFailures, AHeldTempoOutlivesTheLengthCorrectionOfItsSong) {
    writeSong({.id = "alpha", .stems = {"vocals"}, .stemSeconds = {{"vocals", 6}}});
    start();
    readOnly();
    select("alpha"); // the length cannot be corrected on this disk either
    for (int i = 0; i < 4; ++i) {
        clock.advanceSeconds(0.4);
        app->engine().tap();
    }
    const QString problem = "The new tempo of \"Song alpha\" was not saved: The disk is read-only.";
    ASSERT_EQ(app->saveProblem(), problem);
    const QStringList held{"The new tempo of \"Song alpha\""}; // its click sync with it
    ASSERT_EQ(app->heldSaves(), held);

    ASSERT_EQ(::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH), 0) << std::strerror(errno);
    mounted.clear();
    app->refreshLibrary();
    select("alpha");
    const auto onDisk = [&] { return Song::fromJson(json::parse(readFile(file("alpha", "song.json")))); };
    EXPECT_EQ(onDisk().duration, 6);
    EXPECT_EQ(onDisk().bpm, 120);
    EXPECT_EQ(app->saveProblem(), problem);
    EXPECT_EQ(app->heldSaves(), held);
    EXPECT_NEAR(app->selectedSong()->bpm, 150, 0.5);
    EXPECT_NEAR(app->engine().songManager().currentSong()->bpm, 150, 0.5);
    EXPECT_NEAR(app->engine().clickBpm(), 150, 0.5);

    EXPECT_TRUE(app->retryFailedSaves());
    EXPECT_EQ(app->saveProblem(), "");
    EXPECT_NEAR(onDisk().bpm, 150, 0.5);
    EXPECT_EQ(onDisk().duration, 6);
}

} // namespace
} // namespace vellor::test
