// A song package swapped, while the song is loaded, for a link to a folder
// outside the library: the library's read refuses such a package, and so
// does every write into it. Each writer of the package's files is refused,
// tells the user why where that write's failures show, and nothing is
// written or removed outside the library.
#include "app/editor/SongEditorModel.h"
#include "app/editor/TrimEditorModel.h"
#include "app/live/LivePerformanceModel.h"
#include "app/live/NotesPanelModel.h"
#include "app/mixer/MixerTransportModel.h"
#include "platform/core/AtomicFile.h"
#include "tests/app/state/AppStateRig.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

#include <cstring>
#include <functional>
#include <map>

namespace vellor::test {
namespace {

// The reason that each refused write has to give, whatever words the message begins with.
const QString kOutside = QStringLiteral("The song's folder lies outside the library");

// Every entry below `folder`, by its path there, with a digest of what it holds.
std::map<std::string, std::string> filesBelow(const QString& folder) {
    std::map<std::string, std::string> files;
    // Hidden and system entries are listed too, so a leftover temporary or a dangling link counts
    // as a change. Links are not followed into the folders they point to.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A file stands for its contents and anything else for its mere presence. An entry that is
        // added, removed, renamed or altered therefore makes two of these maps differ, and the
        // map's own sorting makes the order of the listing irrelevant.
        files[QDir(folder).relativeFilePath(path).toStdString()] =
            it.fileInfo().isFile() ? QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex().toStdString()
                                   : "folder";
    }
    return files;
}

// Holds the models that write into a package, each created by the test after the app has started.
// They are handed a plain pointer to the app, so their lifetime has to end inside the app's.
class PackageOutsideLibrary : public AppStateRig {
protected:
    void TearDown() override {
        // The models go before the rig takes down the app they point to, and the notes panel goes
        // before the live model it was given. Resetting one that a test did not create does
        // nothing.
        notes.reset();
        live.reset();
        trimEditor.reset();
        songEditor.reset();
        transport.reset();
        AppStateRig::TearDown();
    }

    std::unique_ptr<editor::SongEditorModel> songEditor;
    std::unique_ptr<editor::TrimEditorModel> trimEditor;
    std::unique_ptr<mixer::MixerTransportModel> transport;
    std::unique_ptr<live::LivePerformanceModel> live;
    std::unique_ptr<live::NotesPanelModel> notes;
};

TEST_F(PackageOutsideLibrary, EveryWriteIntoThePackageIsRefusedAndSaysWhy) {
    writeSong({"alpha", 120, 4, 4, {"vocals"}});
    writeFile(file("alpha", "cover.jpg"), "\xFF\xD8 cover");
    // Puts a trim.json in the package, so that the trim editor's removal further down has a file
    // to remove.
    ASSERT_TRUE((TrimSettings{1, 2}).save(folder("alpha")).ok());
    writeFile(file("alpha", "lyrics.txt"), "First line");
    writeFile(file("alpha", "notes.pdf"), "%PDF-1.4 chart");
    start();
    app->enterLiveMode(PerformanceSetlist("Friday", {SetlistEntry("alpha", "Song alpha", "Band", 120, 4, "")},
                                          TransitionMode::manual, 5));
    // The song is loaded by way of the setlist entry, as on stage, and the assertions below make
    // sure that it really is the selected one.
    app->setActiveSetlistEntryIndex(0);
    live = std::make_unique<live::LivePerformanceModel>();
    live->setApp(app.get());
    live->appear();
    ASSERT_TRUE(app->selectedSong());
    ASSERT_EQ(app->selectedSong()->id, "alpha");
    notes = std::make_unique<live::NotesPanelModel>();
    notes->setApp(app.get());
    notes->setLive(live.get());
    songEditor = std::make_unique<editor::SongEditorModel>();
    songEditor->setApp(app.get());
    songEditor->setSongId(QStringLiteral("alpha"));
    trimEditor = std::make_unique<editor::TrimEditorModel>();
    trimEditor->setApp(app.get());
    trimEditor->setSongId(QStringLiteral("alpha"));
    // The editor loads in the background, and it has to finish while the package is still a real
    // folder.
    ASSERT_TRUE(waitFor([&] { return !trimEditor->isLoading(); }));
    transport = std::make_unique<mixer::MixerTransportModel>();
    transport->setApp(app.get());
    // A copy taken before the swap, for the writers that are handed a song and do not use the
    // selected one.
    const Song alpha = song("alpha");
    // The files to import lie outside both the package and the outside folder, so they play no
    // part in the comparison of what changed.
    const QString picked = scratch.filePath(QStringLiteral("picked"));
    writeFile(picked + "/keys.wav", readFile(file("alpha", "stems/vocals.wav")));
    writeFile(picked + "/words.txt", "Other words");
    writeFile(picked + "/chart.pdf", "%PDF-1.4 another chart");

    // The package goes, a link to a folder outside the library in its place.
    QTemporaryDir outside;
    const QString away = outside.filePath(QStringLiteral("alpha.vellor"));
    // The real package itself is moved out, so the link leads to a complete package with the same
    // files. A write that simply followed the path would succeed, and the comparison below would
    // show it.
    ASSERT_TRUE(QDir().rename(folder("alpha"), away));
    ASSERT_TRUE(QFile::link(away, folder("alpha")));
    const auto before = filesBelow(outside.path());

    struct Writer {
        const char* name;
        std::function<QString()> write; // what the user is told
        QString says;                   // how that begins
    };
    const auto banner = [&] { return app->saveProblem(); };
    const auto markers = [&](double in, double out) {
        // For 0.25 and 0.75, In is pressed at 350 and dragged to 250, and Out is pressed at 650
        // and dragged to 750. Each press starts 100 away from its target, so the drag covers a
        // real distance.
        trimEditor->pressMarker(editor::TrimEditorModel::In, in * 1000 + 100);
        trimEditor->moveMarker(in * 1000, 1000);
        trimEditor->releaseMarker();
        trimEditor->pressMarker(editor::TrimEditorModel::Out, out * 1000 - 100);
        trimEditor->moveMarker(out * 1000, 1000);
        trimEditor->releaseMarker();
    };
    // The order matters, because the writers share one app: the retry needs the tempo and click
    // writes held from the two entries before it, and the trim removal follows a trim save.
    const Writer writers[] = {
        {"a tapped tempo (song.json)",
         [&] {
             // Four taps 0.4 s apart make 150 beats per minute, a tempo that differs from the
             // song's 120 and so has to be saved.
             for (int i = 0; i < 4; ++i) {
                 clock.advanceSeconds(0.4);
                 app->engine().tap();
             }
             return banner();
         },
         "The new tempo of \"Song alpha\" was not saved: "},
        {"a click offset (beat_sync.json)",
         [&] {
             // Clears the tempo's message first, so that the banner read below belongs to the
             // click offset.
             app->dismissSaveProblem();
             app->nudgeBeatOffset(0.01);
             return banner();
         },
         "The click sync of \"Song alpha\" was not saved: "},
        {"Retry of the held writes",
         [&] {
             // Dismissing hid the tempo's message but did not drop its held write: the retry fails
             // on it again and brings the message back.
             EXPECT_FALSE(app->retryFailedSaves());
             return banner();
         },
         "The new tempo of \"Song alpha\" was not saved: "},
        {"an effects edit (effects.json)",
         [&] {
             app->setEffectsChain(lowsBy(6), QStringLiteral("vocals"));
             // The effects are not written during the call; the write falls due once the clock has
             // moved on.
             clock.advanceSeconds(0.2);
             return banner();
         },
         "Effects changes to \"Song alpha\" were not saved: "},
        {"SAVE MIX (mix.json)",
         [&] {
             app->dismissSaveProblem();
             transport->saveMixerSnapshot();
             // Waits for the mix's own wording and not for just any banner, so a message from
             // another write cannot end the wait early.
             EXPECT_TRUE(waitFor([&] { return banner().startsWith("The mix of"); })); // written on a worker
             return banner();
         },
         "The mix of \"Song alpha\" was not saved: "},
        {"the song editor's Save",
         [&] {
             songEditor->setTitle(QStringLiteral("Alpha (live)"));
             songEditor->save();
             return songEditor->saveError();
         },
         "Could not save the song: "},
        {"the trim editor's Save (trim.json)",
         [&] {
             markers(0.25, 0.75);
             trimEditor->saveTrim();
             return trimEditor->saveError();
         },
         "Could not save trim: "},
        {"the trim editor's removal of trim.json",
         [&] {
             // A reset trim is saved by deleting the file, which is a different path from the
             // write above and has to be refused as well.
             trimEditor->resetTrim();
             trimEditor->saveTrim();
             return trimEditor->saveError();
         },
         "Could not save trim: "},
        {"the stems' new order", [&] { return app->saveStemOrder(alpha, {"vocals"}).error(); }, ""},
        {"a stem added", [&] { return app->addStem(alpha, "keys", "Keys", picked + "/keys.wav").error(); }, ""},
        {"a stem deleted", [&] { return app->deleteStem(QStringLiteral("vocals")).error(); }, ""},
        {"cover art saved", [&] { return app->library().saveCoverArt(alpha, "\xFF\xD8 new").error(); }, ""},
        {"cover art removed", [&] { return app->library().deleteCoverArt(alpha).error(); }, ""},
        {"lyrics imported (lyrics.txt)",
         [&] {
             notes->importLyrics(QUrl::fromLocalFile(picked + "/words.txt"));
             return notes->importError();
         },
         "The lyrics are shown but were not saved: "},
        {"a chart imported (notes.pdf)",
         [&] {
             notes->importPdf(QUrl::fromLocalFile(picked + "/chart.pdf"));
             // The refusal is already known when the call returns, so no import is left running
             // and the error can be read at once.
             EXPECT_FALSE(notes->importingPdf());
             return notes->importError();
         },
         "Failed to save PDF: "},
        {"the notes panel's delete",
         [&] {
             notes->clearNotes();
             return notes->importError();
         },
         "The notes were not removed: "},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const QString told = w.write();
        // The beginning tells the user which change was lost, and the shared sentence tells why.
        EXPECT_TRUE(told.startsWith(w.says) && told.contains(kOutside)) << told.toStdString();
        // Compared after each writer and not once at the end, so the trace names the one that
        // reached outside.
        EXPECT_EQ(filesBelow(outside.path()), before);
    }
    // The link is still a link: no writer replaced it with a real folder to make room for its
    // file.
    EXPECT_TRUE(QFileInfo(folder("alpha")).isSymLink());
    // The one rule of the library's read, too.
    app->refreshLibrary();
    EXPECT_TRUE(logs.contains("⚠️ Skipped alpha.vellor: the package folder lies outside the library"));
}

// The package swapped for a link out of the library between two steps of a
// write, at each step in turn (the real folder renamed beside it in the
// library): nothing is written, set aside or left outside, and no
// temporary stays behind, in the package or out of it.
TEST_F(PackageOutsideLibrary, APackageSwappedForALinkMidWriteGetsNothingOutside) {
    writeSong({"alpha", 120, 4, 4, {"vocals"}});
    start();
    select("alpha");
    QTemporaryDir outside;
    const QString decoy = outside.filePath(QStringLiteral("decoy"));
    ASSERT_TRUE(QDir().mkpath(decoy));
    // What a write would take for the package's own files.
    writeFile(decoy + "/song.json", readFile(file("alpha", "song.json")));
    // Unreadable on purpose: a write that followed the link would set this file aside, and the
    // changed name would show in the comparison.
    writeFile(decoy + "/beat_sync.json", "not JSON");
    const auto before = filesBelow(outside.path());
    // Beside the package in the same folder, so the swap is a plain rename that can be undone
    // after each round.
    const QString away = folder("alpha") + QStringLiteral(".away");

    bool swapped = false;
    // Undoes the swap: removing a link leaves its target alone, and then the real folder takes its
    // name back. Without a swap, when the step did not occur in that write, there is nothing to
    // undo.
    const auto restore = [&] {
        if (!swapped) return;
        ASSERT_TRUE(QFile::remove(folder("alpha")));
        ASSERT_TRUE(QDir().rename(away, folder("alpha")));
        swapped = false;
    };
    const auto temporaries = [&](const QString& where) {
        // Hidden entries are included, so a temporary with a leading dot is found too.
        return QDir(where).entryList({QStringLiteral("*.vellor-save-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    struct Writer {
        const char* name;
        std::function<void()> write;
    };
    // Grows with each call and is shared by the three writers, so each round asks for a new value
    // and none is skipped as already saved.
    double offset = 0;
    const Writer writers[] = {
        {"a click offset (beat_sync.json)", [&] { app->nudgeBeatOffset(offset += 0.01); }},
        {"a controller's offset (beat_sync.json, on a worker)",
         [&] {
             int written = 0;
             const auto told = QObject::connect(&app->engine(), &VellorEngine::songFileWritten, [&] { ++written; });
             app->engine().setClickBeatOffset(offset += 0.01);
             // The controller's offset is saved only after a delay, so the clock is moved on by
             // exactly that much.
             clock.advance(VellorEngine::kRemoteSaveDelay);
             // The signal has to arrive for refused writes as well, and waiting for it keeps the
             // worker from still being busy when the hook is removed and the folder restored.
             EXPECT_TRUE(waitFor([&] { return written > 0; }));
             // The connection holds a reference to the local counter, so it must not outlive this
             // call.
             QObject::disconnect(told);
         }},
        {"a new tempo (song.json, then beat_sync.json)", [&] { app->engine().setSongTempo(100 + (offset += 1)); }},
    };
    for (const Writer& w : writers) {
        // Each writer is interrupted at each of the five steps, with a fresh swap every time.
        for (const char* step : {"opened", "set aside", "temporary", "written", "placing"}) {
            SCOPED_TRACE(std::string(w.name) + ", swapped at: " + step);
            // A file that cannot be read in the package, so that it is set aside.
            writeFile(file("alpha", "beat_sync.json"), "not JSON either");
            setWriteStepHook([&, step](const char* now) {
                // Swaps at the first occurrence only. A write of two files passes the same steps
                // twice, and a second rename would fail because the folder has already gone.
                if (swapped || std::strcmp(now, step) != 0) return;
                ASSERT_TRUE(QDir().rename(folder("alpha"), away));
                ASSERT_TRUE(QFile::link(decoy, folder("alpha")));
                swapped = true;
            });
            w.write();
            // The hook goes before the folder is restored, so that no later write can trigger
            // another swap.
            setWriteStepHook({});
            restore();
            // Checked with the real folder back in place, so the search for temporaries in "alpha"
            // below looks into the package itself and not through the link into the decoy.
            EXPECT_EQ(filesBelow(outside.path()), before);
            EXPECT_EQ(temporaries(folder("alpha")), QStringList());
            EXPECT_EQ(temporaries(decoy), QStringList());
        }
    }
}

} // namespace
} // namespace vellor::test
