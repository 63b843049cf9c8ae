// Imports started from the sheet: the library refreshed once after each,
// the sheet closed only by a success of its own presentation.
#include "tests/app/import/views/ImportSheetRig.h"

using namespace vellor;
using namespace vellor::importviews::test;

namespace {

class ImportRunTest : public ImportSheetRig {
protected:
    // Stems mode at the review step with these files, titled `title`.
    void ready(const QStringList& stems, const QString& title) {
        finish(model().loadStems(stems));
        loaded();
        model().setTitle(title);
        model().setStep(3);
        settle();
    }
    bool importEnded() {
        return pumpUntil([&] { return logs.count("[AppState] Refreshed library") > 0 && !model().isProcessing(); });
    }
    QStringList packages() const {
        return QDir(songsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

TEST_F(ImportRunTest, SuccessRefreshesOnceAndCloses) {
    show();
    ready({audio("Lights-vocals.wav"), audio("Lights-drums.wav")}, "Lights");
    click(find("importSong"));
    ASSERT_TRUE(importEnded());
    EXPECT_EQ(model().statusMessage(), "Song imported successfully!");
    EXPECT_EQ(logs.count("[AppState] Refreshed library"), 1);
    EXPECT_FALSE(app->showImport());
    EXPECT_TRUE(waitFor([&] { return !isShown(); }));
    ASSERT_EQ(app->songs().size(), 1u);
    EXPECT_EQ(app->songs().front().title, "Lights");
    // The new song is the one the musician sees next.
    ASSERT_TRUE(app->selectedSong().has_value());
    EXPECT_EQ(app->selectedSong()->id, app->songs().front().id);
}

TEST_F(ImportRunTest, AFailedImportStaysOpenWithItsReason) {
    show();
    // A stem that went away after it was chosen.
    const QString gone = audio("Broken-bass.mp3");
    ready({audio("Broken-vocals.wav"), gone}, "Broken");
    ASSERT_TRUE(QFile::remove(gone));
    click(find("importSong"));
    ASSERT_TRUE(importEnded());

    EXPECT_TRUE(model().statusMessage().startsWith("Error: ")) << model().statusMessage().toStdString();
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(app->showImport());
    EXPECT_EQ(text(find("navMessage")), model().statusMessage().simplified());
    EXPECT_TRUE(packages().isEmpty()) << packages().join(" ").toStdString();
    EXPECT_TRUE(app->songs().empty());
    // The entries are kept, and Import is offered again.
    EXPECT_EQ(model().stemFiles().size(), 2u);
    EXPECT_EQ(model().title(), "Broken");
    EXPECT_TRUE(shown("importSong"));
    EXPECT_TRUE(find("importSong")->isEnabled());
    grab("import_failed.png");
}

TEST_F(ImportRunTest, AWarningStaysOpenWithoutASecondImport) {
    // No Demucs, and an analysis server that does not answer: the mix
    // becomes a single stem, and the status says why.
    show(QStringLiteral("http://127.0.0.1:19601"));
    model().setMode(ImportMode::fullMix);
    finish(model().loadFullMix(audio("Solo.wav")));
    loaded();
    model().setStep(3);
    settle();
    click(find("importSong"));
    ASSERT_TRUE(importEnded());

    EXPECT_TRUE(model().statusMessage().startsWith("⚠️ Stem separation failed (server: "))
        << model().statusMessage().toStdString();
    EXPECT_TRUE(model().statusMessage().endsWith("). Song imported as single track."));
    EXPECT_FALSE(find("navMessage")->property("truncated").toBool()); // the reason in full
    grab("import_separation_failed.png");
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(text(find("navMessage")), model().statusMessage());
    EXPECT_EQ(app->songs().size(), 1u);
    // The song is in the library: the sheet does not offer to import it twice.
    EXPECT_FALSE(shown("importSong"));
    EXPECT_FALSE(shown("importNext"));
    click(find("importBack"));
    click(find("importNext"));
    EXPECT_FALSE(shown("importSong"));
}

TEST_F(ImportRunTest, AnOldImportLeavesANewerSheetOpen) {
    show();
    // A stem to convert: the import waits for FFmpeg and then for the clock.
    ready({audio("Early-vocals.mp3", 5)}, "Early");
    click(find("importSong"));
    EXPECT_TRUE(model().isProcessing());
    const std::shared_ptr<ImportViewModel> first = vm->sharedModel();

    closeSheet();
    open();
    EXPECT_NE(vm->model(), first.get());
    model().setTitle("Second");
    ASSERT_TRUE(pumpUntil([&] { return !first->isProcessing(); }));
    EXPECT_EQ(first->statusMessage(), "Song imported successfully!");
    EXPECT_EQ(logs.count("[AppState] Refreshed library"), 1);
    EXPECT_TRUE(app->showImport());
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(model().title(), "Second");
    EXPECT_EQ(app->songs().size(), 1u);
}

// An import that ends during a live set leaves the stage, the engine and the
// phones on the set's entry; the new song waits for the set's end.
TEST_F(ImportRunTest, AnImportDuringALiveSetWaitsForTheSetsEnd) {
    writeSong({"a"});
    app->refreshLibrary();
    app->startCompanionServer();
    const auto ph = phone();
    app->enterLiveMode(PerformanceSetlist("Friday Gig", {SetlistEntry("a", "Song a", "Band", 120, 4, "")}));
    ASSERT_EQ(app->makeEntryCurrent(0), EntryLoad::song);
    show();
    ready({audio("Lights-vocals.wav"), audio("Lights-drums.wav")}, "Lights");
    click(find("importSong"));
    ASSERT_TRUE(importEnded());
    settle();
    EXPECT_EQ(app->selectedSong()->id, "a");
    EXPECT_EQ(app->engine().songManager().currentSong()->id, "a");
    ASSERT_TRUE(app->waitingSong());
    EXPECT_EQ(app->waitingSong()->title, "Lights");
    for (const auto& m : ph->received) EXPECT_NE(m.value("title", ""), "Lights");

    app->exitLiveMode();
    EXPECT_EQ(app->selectedSong()->title, "Lights");
    EXPECT_EQ(app->engine().songManager().currentSong()->title, "Lights");
}
