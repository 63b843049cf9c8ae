// The setlist library screen: cards and their texts, create, delete, the
// manual order by dragging, archive export and import.
#include "tests/app/setlists/SetlistScreenRig.h"

#include "platform/core/Paths.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <tuple>

namespace vellor::setlists::test {
namespace {

// Every file below a folder with its bytes.
std::map<QString, QByteArray> snapshot(const QString& dir) {
    // Keys are paths relative to the folder and the map sorts them, so two snapshots compare equal
    // exactly when the same files hold the same bytes, whatever order the directory was walked in.
    // Hidden files count too, so a leftover dot file shows up as a difference; an empty folder
    // does not.
    std::map<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out[QDir(dir).relativeFilePath(it.filePath())] = readFile(it.filePath());
    }
    return out;
}

// Tests here follow one order: songs are written to disk, start() runs, setlists are stored, then
// showScreen() brings up the cards. song(id) is asked for after start(), once the song's files
// exist, and the setlists that need it are built from the result.
class SetlistLibraryTest : public SetlistScreenRig {
protected:
    // Three setlists A (newest), B, C (oldest), stored a second apart.
    void storeABC() {
        // A newly stored setlist goes to the top, so storing C, B, A gives the shown order A, B,
        // C.
        for (const char* name : {"C", "B", "A"}) storeSetlist(PerformanceSetlist(name));
    }
};

TEST_F(SetlistLibraryTest, CardsShowTheirFactsAndTheScreenIsGrabbed) {
    // The two lengths add up to the duration checked on the card: 245 + 61 = 306 seconds, shown as
    // 5:06.
    const Song one = writeSong({.id = "one", .bpm = 128, .seconds = 245});
    const Song two = writeSong({.id = "two", .bpm = 96, .seconds = 61});
    start();
    PerformanceSetlist friday("Friday Night Set", {songEntry(song("one")), songEntry(song("two"))},
                              TransitionMode::autoAdvance);
    PerformanceSetlist single("Acoustic Hour", {songEntry(song("one"))}, TransitionMode::immediate);
    PerformanceSetlist empty("Rehearsal");
    // Stored in reverse of the expected card order, since the last one stored is shown first.
    for (auto* s : {&empty, &single, &friday}) storeSetlist(*s);

    showScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(text(find("setlistCount")), "3 setlists");
    EXPECT_EQ(cardNames(), QStringList({"Friday Night Set", "Acoustic Hour", "Rehearsal"}));
    // The rows can be read by position, in the order of the cards, as well as by setlist id. The
    // value is a copy, so its id stays usable below while the screen changes.
    const auto first = screen->cardRows().at(0).value<SetlistCardRow>();
    EXPECT_EQ(first.entryCount, "2");
    EXPECT_EQ(first.songsText, "2 songs");
    EXPECT_EQ(first.durationText, "5:06");
    EXPECT_EQ(first.transitionText, "Auto-Advance");
    EXPECT_EQ(screen->cardRows().at(1).value<SetlistCardRow>().songsText, "1 songs");
    EXPECT_FALSE(find("emptyState")->isVisible());
    grab("setlists_library.png");

    // A click shows at once that its card opens, until the editor is there
    // (the file's read waits its turn on the store's worker, behind a drop's
    // writes).
    const auto openingCards = [&] {
        // Walks the whole item tree of the window and, for each visible marker, returns the name
        // of the card it sits in, found through the marker's parent. The list therefore also
        // proves that no second card is marked.
        QStringList names;
        // A std::function rather than a plain lambda, because the body calls itself by name for
        // the children.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == "cardOpening" && item->isVisible())
                names << text(findItem(item->parentItem(), QStringLiteral("cardName")));
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(view->contentItem());
        return names;
    };
    EXPECT_TRUE(openingCards().isEmpty());
    // The call returns before the editor exists. The id, the marker and the picture must be
    // checked before the waitFor below, because the marker is gone once the editor has arrived.
    screen->openSetlist(first.setlistId);
    EXPECT_EQ(screen->openingSetlistId(), first.setlistId);
    EXPECT_EQ(openingCards(), QStringList{"Friday Night Set"});
    const QImage opening = view->grabWindow();
    ASSERT_TRUE(opening.save(QDir(outputDir()).filePath("setlists_card_opening.png")));
    ASSERT_TRUE(waitFor([&] { return editor() != nullptr; }));
    EXPECT_TRUE(screen->openingSetlistId().isEmpty());
    EXPECT_TRUE(openingCards().isEmpty());
}

TEST_F(SetlistLibraryTest, EmptyStoreShowsTheEmptyStateAndCountsArePlural) {
    start();
    showScreen();
    EXPECT_EQ(screen->countText(), "0 setlists");
    EXPECT_TRUE(find("emptyState")->isVisible());
    EXPECT_EQ(text(find("emptyTitle")), "No Setlists Yet");
    grab("setlists_empty.png");
    click(find("createFirstButton"));
    EXPECT_TRUE(screen->showCreateSheet());

    // Seven are stored, S0 to S6, and six are deleted below, so the count passes from 7 to 1 and
    // reaches the singular text.
    for (int i = 0; i < 7; ++i) storeSetlist(PerformanceSetlist("S" + std::to_string(i)));
    reload();
    EXPECT_EQ(screen->countText(), "7 setlists");
    // front() is read anew on each pass, as the list shrinks by one each time. The count text must
    // follow these deletions without another reload().
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(deleteNow(screen->store(), screen->store().setlists().front()).ok());
    EXPECT_EQ(screen->countText(), "1 setlist");
}

// The screen shows the store the application keeps: a setlist changed on
// disk by another program since (renamed and given a song, removed, added)
// shows as it now is the next time the screen is shown.
TEST_F(SetlistLibraryTest, SetlistsChangedOnDiskShowAtTheNextShow) {
    writeSong({.id = "one", .bpm = 128, .seconds = 245});
    start();
    storeABC();
    showScreen();
    ASSERT_EQ(cardNames(), QStringList({"A", "B", "C"}));

    // The file is named after the id, not the name, so renaming a setlist leaves its path as it
    // was.
    const auto fileOf = [](const PerformanceSetlist& s) {
        return paths::setlistsDir() + "/" + QString::fromStdString(s.id) + ".json";
    };
    // A copy of the middle setlist: changing it leaves the store's own list alone, and the change
    // reaches the screen through the file written below.
    PerformanceSetlist b = screen->store().setlists()[1];
    b.name = "B renamed";
    b.entries.push_back(songEntry(song("one")));
    writeFile(fileOf(b), QByteArray::fromStdString(b.toFileText()));
    // The store has not read the disk again yet, so index 2 is still C here.
    ASSERT_TRUE(QFile::remove(fileOf(screen->store().setlists()[2])));
    storeSetlist(PerformanceSetlist("D"));

    showScreen();
    // D is new and comes first, C is gone, and B keeps its place behind A although its file was
    // written last. B's duration now comes from its one song: 245 seconds is 4:05.
    EXPECT_EQ(cardNames(), QStringList({"D", "A", "B renamed"}));
    EXPECT_EQ(screen->cardRows().at(2).value<SetlistCardRow>().durationText, "4:05");
}

TEST_F(SetlistLibraryTest, CreateTrimsTheNameAndCancelKeepsIt) {
    start();
    showScreen();
    screen->setShowCreateSheet(true);
    settle();
    QQuickItem* field = find("newSetlistName");
    field->forceActiveFocus();
    // Spaces alone are kept in the field as typed, but they do not count as a name, so the button
    // stays disabled.
    type("   ");
    settle();
    EXPECT_EQ(screen->newSetlistName(), "   ");
    EXPECT_FALSE(find("createButton")->isEnabled());

    // The field still holds the three spaces and typing adds to them, so the draft becomes "
    // Friday " with spaces on both sides. Cancelling closes the sheet, creates nothing and keeps
    // this draft untrimmed.
    type("Friday ");
    click(find("createCancel"));
    EXPECT_FALSE(screen->showCreateSheet());
    EXPECT_TRUE(screen->store().setlists().empty());
    screen->setShowCreateSheet(true);
    settle();
    EXPECT_EQ(text(find("newSetlistName")), "   Friday ");

    // Trimming happens on creation: "   Friday " is stored as "Friday". The draft is cleared at
    // that point, unlike after a cancel.
    click(find("createButton"));
    EXPECT_FALSE(screen->showCreateSheet());
    EXPECT_EQ(screen->newSetlistName(), "");
    ASSERT_EQ(screen->store().setlists().size(), 1u);
    // A reference into the store's list, good only while the list is not changed; nothing below
    // changes it.
    const PerformanceSetlist& made = screen->store().setlists().front();
    EXPECT_EQ(made.name, "Friday");
    EXPECT_EQ(made.transitionMode, TransitionMode::manual);
    EXPECT_EQ(made.gapSeconds, 5.0);
    EXPECT_EQ(screen->editor(), nullptr); // its editor does not open
}

TEST_F(SetlistLibraryTest, DeleteAsksFirst) {
    start();
    const PerformanceSetlist keep = storeSetlist(PerformanceSetlist("Keep"));
    // The quotes in the name check that the alert puts it into its message as it is, without
    // escaping.
    const PerformanceSetlist gone = storeSetlist(PerformanceSetlist("Old \"Set\""));
    showScreen();
    // Asking opens the alert and removes nothing yet; both setlists must still be there after the
    // cancel.
    screen->requestDelete(QString::fromStdString(gone.id));
    settle();
    EXPECT_TRUE(isOpen("deleteAlert"));
    EXPECT_EQ(text(inPopup("deleteAlert", "alertMessage")), "Delete \"Old \"Set\"\"? This cannot be undone.");
    click(find("deleteCancel"));
    EXPECT_EQ(screen->store().setlists().size(), 2u);

    screen->requestDelete(QString::fromStdString(gone.id));
    settle();
    click(find("deleteConfirm"));
    EXPECT_FALSE(screen->showDeleteConfirm());
    EXPECT_EQ(cardNames(), QStringList({"Keep"}));
    // The setlist has to leave the disk as well as the list, or it would be back the next time the
    // folder is read.
    EXPECT_FALSE(QFileInfo::exists(paths::setlistsDir() + "/" + QString::fromStdString(gone.id) + ".json"));
}

TEST_F(SetlistLibraryTest, DraggingMovesCardsLiveAndTheOrderHoldsAfterReopening) {
    start();
    storeABC();
    showScreen();
    ASSERT_EQ(cardNames(), QStringList({"A", "B", "C"}));

    // Taken once before the drag, so ids[0] goes on meaning A while the rows change places below.
    const QStringList ids = screen->cardRows().keys(); // A, B, C
    // Storing the three setlists may have logged saves of its own; clearing the log makes the
    // counts below cover the drag alone.
    logs.clear();
    screen->startDrag(ids[0]);
    EXPECT_TRUE(screen->cardRows().at(0).value<SetlistCardRow>().dimmed);
    screen->dragEntered(ids[0]); // its own card: nothing
    EXPECT_EQ(cardNames(), QStringList({"A", "B", "C"}));
    // The dragged card takes the place of the card it enters. A entering B turns A, B, C into B,
    // A, C, and A entering C then gives B, C, A.
    screen->dragEntered(ids[1]);
    EXPECT_EQ(cardNames(), QStringList({"B", "A", "C"}));
    screen->dragEntered(ids[2]);
    EXPECT_EQ(cardNames(), QStringList({"B", "C", "A"}));
    // Moving cards changes the shown order only; nothing is written until the drop.
    EXPECT_EQ(logs.count("Saved setlist"), 0);
    screen->drop();
    settle();
    // The drop saves all three setlists, one after another in the new order from top to bottom.
    EXPECT_EQ(logs.count("[SetlistManager] 💾 Saved setlist: "), 3);
    const int b = logs.indexOf("Saved setlist: B"), c = logs.indexOf("Saved setlist: C"), a = logs.indexOf("Saved setlist: A");
    // indexOf gives -1 for a missing line. Checking b alone is enough, since b < c < a then forces
    // the other two to be found as well.
    EXPECT_TRUE(b >= 0 && b < c && c < a);
    EXPECT_TRUE(screen->draggedSetlistId().isEmpty());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(screen->cardRows().at(i).value<SetlistCardRow>().dimmed);

    // A drag that ends off the cards only undims.
    screen->startDrag(ids[1]);
    // No card was entered, so the order stays B, C, A, which the reopened screen confirms.
    screen->endDrag();
    EXPECT_TRUE(screen->draggedSetlistId().isEmpty());

    showScreen(); // reopened: read from disk again
    EXPECT_EQ(cardNames(), QStringList({"B", "C", "A"}));
    screen->setNewSetlistName("New");
    // A new setlist goes above a manually arranged order, and the second showScreen() checks that
    // it also holds there after being read back.
    screen->createSetlist();
    settle();
    EXPECT_EQ(cardNames(), QStringList({"New", "B", "C", "A"}));
    showScreen();
    EXPECT_EQ(cardNames(), QStringList({"New", "B", "C", "A"}));
}

TEST_F(SetlistLibraryTest, DraggingACardWithThePointer) {
    start();
    storeABC();
    showScreen();
    ASSERT_EQ(cardNames(), QStringList({"A", "B", "C"}));
    QQuickItem* list = find("cardList");
    // The list's item type has no public C++ class in Qt Quick, so its itemAtIndex is called by
    // name. It gives null for a card the list has not created, so the three cards must be within
    // the part the list has built.
    const auto cardAt = [&](int i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        return item;
    };
    // Both points are worked out before the press, because the cards change places during the drag
    // and index 2 would then mean another card.
    const QPoint from = cardAt(0)->mapToScene({40, 40}).toPoint();
    const QPoint to = cardAt(2)->mapToScene({40, 40}).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    // Twelve small moves with events handled between them let the drag begin and pass over B on
    // its way to C; one jump could miss the middle card. At step 12 the formula gives exactly the
    // end point.
    for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(view.get(), from + (to - from) * step / 12);
        pumpEvents(std::chrono::milliseconds(20));
    }
    // Checked before the release: the cards move while the button is still down, and the release
    // then keeps that order.
    EXPECT_EQ(cardNames(), QStringList({"B", "C", "A"}));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    settle();
    EXPECT_TRUE(screen->draggedSetlistId().isEmpty());
    showScreen();
    EXPECT_EQ(cardNames(), QStringList({"B", "C", "A"}));
}

TEST_F(SetlistLibraryTest, ExportThenImportBringsTheSetlistAndItsSongsBack) {
    writeSong({.id = "one", .bpm = 128, .seconds = 3});
    start();
    PerformanceSetlist set("Gig: 2/3", {songEntry(song("one"))});
    storeSetlist(set);
    showScreen();
    const QString id = QString::fromStdString(set.id);
    // The colon and the slash of the name become hyphens in the file name: "Gig: 2/3" gives "Gig-
    // 2-3". The dialog's message still shows the real name.
    const QString temp = paths::tempDir() + "/Gig- 2-3.setlist.zip";

    // Cancelled: the temporary archive goes, nothing is shown.
    screen->exportSetlist(id);
    ASSERT_TRUE(waitFor([&] { return !screen->busy(); }));
    ASSERT_EQ(dialogs.prompts.size(), 1u);
    EXPECT_EQ(dialogs.prompts[0].title, "Export Setlist");
    EXPECT_EQ(dialogs.prompts[0].message, "Save \"Gig: 2/3\" setlist with 1 songs");
    EXPECT_EQ(dialogs.prompts[0].proposedName, "Gig- 2-3.setlist.zip");
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_FALSE(screen->showError());

    // Saved, then saved again over the same file.
    const QString target = scratch.filePath("Gig.setlist.zip");
    // With a foreign file in place the first round must already overwrite, and the second
    // overwrites the archive of the first.
    writeFile(target, "an older file");
    for (int round = 0; round < 2; ++round) {
        dialogs.answers.push_back(target);
        screen->exportSetlist(id);
        // The export goes on after the call returns, so the screen is busy at once and a second
        // request can meet the first still running.
        EXPECT_TRUE(screen->busy());
        screen->exportSetlist(id); // refused while the first runs
        ASSERT_TRUE(waitFor([&] { return !screen->busy(); }));
        EXPECT_FALSE(screen->showError()) << screen->errorMessage().toStdString();
        EXPECT_TRUE(logs.contains("[SetlistManager] ✅ Exported to: " + target.toStdString()));
        EXPECT_FALSE(QFileInfo::exists(temp));
        // Zip archives begin with the letters PK, so this tells the archive from the older text
        // that was there.
        EXPECT_TRUE(readFile(target).startsWith("PK"));
    }
    // One prompt from the cancelled export and one from each round. The refused calls asked
    // nothing, or there would be five.
    EXPECT_EQ(dialogs.prompts.size(), 3u);

    // Imported into a library that lost the song.
    QDir(folder("one")).removeRecursively();
    app->refreshLibrary();
    ASSERT_TRUE(app->songs().empty());
    dialogs.answers.push_back(target);
    screen->importSetlist();
    ASSERT_TRUE(waitFor([&] { return !screen->busy(); }));
    settle(); // its editor opens on the file as written
    EXPECT_FALSE(screen->showError()) << screen->errorMessage().toStdString();
    ASSERT_EQ(app->songs().size(), 1u); // refreshed
    EXPECT_EQ(app->songs()[0].id, "one");
    // The store held this setlist already: the import comes beside it,
    // named apart, and the stored one is untouched.
    EXPECT_EQ(cardNames(), QStringList({"Gig: 2/3 (imported)", "Gig: 2/3"}));
    ASSERT_NE(editor(), nullptr);
    // The editor opens on the imported copy, which has an id of its own, and not on the stored
    // setlist it was exported from.
    EXPECT_EQ(editor()->setlist().id, screen->store().setlists().front().id);
    EXPECT_NE(editor()->setlist().id, set.id);
    showScreen();
    EXPECT_EQ(screen->cardRows().keys().front(), QString::fromStdString(screen->store().setlists().front().id));
}

// A song deleted from the library after it joined a setlist: the export
// goes on without it, and its notice names what is missing.
TEST_F(SetlistLibraryTest, ExportNamesTheSongsItLeftOut) {
    writeSong({.id = "kept", .seconds = 3});
    writeSong({.id = "gone", .seconds = 3});
    writeSong({.id = "lost", .seconds = 3});
    start();
    // The entries are made while the songs are still in the library. "gone" is used twice and the
    // dummy entry has no song, so the notice counts two missing songs, not three or four, and
    // names "Song gone" once.
    const PerformanceSetlist set(
        "Friday", {songEntry(song("kept")), songEntry(song("gone")), songEntry(song("gone")),
                   SetlistEntry::dummy("Intro", "", 90, TimeSignature::common, true, {}, {}, ""),
                   songEntry(song("lost"))});
    storeSetlist(set);
    // The setlist is stored first and the songs are removed afterwards, so its entries point to
    // songs that the refreshed library no longer has.
    QDir(folder("gone")).removeRecursively();
    QDir(folder("lost")).removeRecursively();
    app->refreshLibrary();
    showScreen();

    const QString target = scratch.filePath("Friday.setlist.zip");
    dialogs.answers.push_back(target);
    screen->exportSetlist(QString::fromStdString(set.id));
    ASSERT_TRUE(waitFor([&] { return !screen->busy(); }));
    EXPECT_TRUE(readFile(target).startsWith("PK"));
    EXPECT_EQ(screen->exportedHeading(), "Setlist Exported Without 2 Songs");
    EXPECT_EQ(screen->exportedMessage(),
              "Saved to " + target +
                  "\n\nNot in the library, so not in the archive: \"Song gone\", \"Song lost\". Their entries are in "
                  "the setlist, but the archive holds no audio for them.");
    settle();
    ASSERT_TRUE(isOpen("exportedAlert"));
    EXPECT_EQ(text(inPopup("exportedAlert", "alertHeading")), screen->exportedHeading());
    EXPECT_EQ(text(inPopup("exportedAlert", "alertMessage")), screen->exportedMessage());
    grab("setlists_export_left_out.png");
    // The notice is closed before the next export brings up its own.
    click(inPopup("exportedAlert", "exportedOk"));

    // With every song there again, the notice is the plain one.
    writeSong({.id = "gone", .seconds = 3});
    writeSong({.id = "lost", .seconds = 3});
    dialogs.answers.push_back(target);
    screen->exportSetlist(QString::fromStdString(set.id));
    ASSERT_TRUE(waitFor([&] { return !screen->busy(); }));
    EXPECT_EQ(screen->exportedHeading(), "Setlist Exported");
    EXPECT_EQ(screen->exportedMessage(), "Saved to " + target);
}

// The export's own save dialog, confirmed in each way a musician would: the
// archive lands at the file the dialog shows, or the reason is shown and the
// temporary archive kept.
TEST_F(SetlistLibraryTest, TheSaveDialogPutsTheArchiveWhereItShowsHoweverConfirmed) {
    writeSong({.id = "one", .bpm = 128, .seconds = 3});
    start();
    const PerformanceSetlist set = storeSetlist(PerformanceSetlist("Dialog Set", {songEntry(song("one"))}));
    showScreen();
    screen->setDialogs(nullptr);
    auto* asked = qobject_cast<QuickArchiveDialogs*>(screen->property("dialogs").value<QObject*>());
    ASSERT_NE(asked, nullptr);
    SaveDialogModel& box = asked->saveDialog();
    const QString home = QDir::homePath();
    // The first row types this folder's name, so the folder has to exist before the dialog is
    // asked to open it.
    QDir().mkpath(home + "/Music");
    const QString temp = paths::tempDir() + "/Dialog Set.setlist.zip";
    // Another file system where there is one (/dev/shm is a tmpfs on most systems).
    QTemporaryDir otherDisk(QFileInfo("/dev/shm").isWritable() ? "/dev/shm/vellor-export-XXXXXX" : scratch.filePath("other-XXXXXX"));
    // A plain rename does not work from one file system to another, so saving there checks that
    // the archive arrives by other means. The folder is removed with this object at the end of the
    // test.
    ASSERT_TRUE(otherDisk.isValid());

    // Selects the whole proposed name first, so the typed text replaces it instead of being added
    // to it. The ASSERT leaves only this lambda, not the test.
    auto retype = [&](const QString& text) {
        QQuickItem* field = inPopup("saveDialog", "saveName");
        ASSERT_TRUE(field);
        field->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        type(text.toUtf8().constData());
    };
    auto pressReturn = [&] {
        QTest::keyClick(view.get(), Qt::Key_Return);
        settle();
    };
    // The confirm steps run later, inside the loop, and use the test's locals by reference. An
    // empty destination selects the failure checks there.
    struct Row {
        const char* how;
        std::function<void()> confirm;
        QString destination; // empty: the export fails
        QString reason;      // the start of the shown reason when it fails
    };
    const Row rows[] = {
        {"a folder's name and Return opens it; a name without .zip and Return saves there",
         [&] {
             retype("Music");
             pressReturn();
             // Return on a folder's name goes into the folder instead of saving, so the request
             // stays open and the next name is taken relative to Music: "Friday" becomes
             // Music/Friday.zip.
             EXPECT_EQ(box.folder(), home + "/Music");
             EXPECT_EQ(asked->request(), "export"); // still open, the proposed name back
             EXPECT_EQ(box.fileName(), "Dialog Set.setlist.zip");
             retype("Friday");
             pressReturn();
         },
         home + "/Music/Friday.zip", {}},
        {"the proposed name and the Save button",
         [&] { click(inPopup("saveDialog", "saveButton")); }, home + "/Dialog Set.setlist.zip", {}},
        {"a full path on another file system and Return",
         [&] {
             // A full path wins over the folder the dialog is showing, which is still the home
             // folder here.
             retype(otherDisk.filePath("Gig.setlist.zip"));
             pressReturn();
         },
         otherDisk.filePath("Gig.setlist.zip"), {}},
        {"a folder that cannot be written and the Save button",
         [&] {
             // On Linux /sys is the kernel's own file system, where ordinary files cannot be
             // created, not even by root.
             retype("/sys/Gig.setlist.zip");
             click(inPopup("saveDialog", "saveButton"));
         },
         {}, "The archive could not be saved there: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        screen->exportSetlist(QString::fromStdString(set.id));
        // The request appears once the archive has been built, which is why the temporary file can
        // be checked before the dialog is answered.
        ASSERT_TRUE(waitFor([&] { return asked->request() == "export"; }));
        ASSERT_TRUE(isOpen("saveDialog"));
        EXPECT_EQ(text(inPopup("saveDialog", "saveButton")), "Save");
        // Each export starts in the home folder again, even after the first row left the dialog in
        // Music.
        EXPECT_EQ(box.folder(), home);
        EXPECT_TRUE(QFileInfo(temp).isFile());
        row.confirm();
        EXPECT_TRUE(asked->request().isEmpty());
        if (!row.destination.isEmpty()) {
            EXPECT_TRUE(readFile(row.destination).startsWith("PK")) << row.destination.toStdString();
            // A successful save leaves no temporary archive behind. The next row builds it again
            // under the same name.
            EXPECT_FALSE(QFileInfo::exists(temp));
            EXPECT_TRUE(logs.contains("[SetlistManager] ✅ Exported to: " + row.destination.toStdString()));
            EXPECT_FALSE(screen->showError()) << screen->errorMessage().toStdString();
            ASSERT_TRUE(isOpen("exportedAlert"));
            EXPECT_EQ(text(inPopup("exportedAlert", "alertMessage")), "Saved to " + row.destination);
            // Compares addresses to pick out the first row, so one picture is taken rather than
            // one for each success.
            if (&row == &rows[0]) grab("setlist_export_done.png");
            // Closing the notice also clears the saved path; the next row needs both gone to tell
            // its own result apart.
            click(inPopup("exportedAlert", "exportedOk"));
            EXPECT_TRUE(screen->exportedTo().isEmpty());
        } else {
            EXPECT_TRUE(screen->errorMessage().startsWith(row.reason)) << screen->errorMessage().toStdString();
            // The message gives the path of the temporary archive, so the user can still fetch it
            // after the failed save.
            EXPECT_TRUE(screen->errorMessage().contains("kept at " + temp)) << screen->errorMessage().toStdString();
            EXPECT_TRUE(readFile(temp).startsWith("PK")); // kept for the user
            EXPECT_TRUE(logs.contains("[SetlistManager] ❌ Export failed: Could not write /sys/Gig.setlist.zip: "));
            EXPECT_EQ(text(inPopup("errorAlert", "alertHeading")), "Export Failed");
            ASSERT_TRUE(isOpen("errorAlert"));
            EXPECT_EQ(text(inPopup("errorAlert", "alertMessage")), screen->errorMessage());
            EXPECT_TRUE(screen->exportedTo().isEmpty());
            click(inPopup("errorAlert", "errorOk"));
        }
    }
}

TEST_F(SetlistLibraryTest, TheScreensFileDialogsAnswerTheStore) {
    start();
    storeSetlist(PerformanceSetlist("Dialog Set"));
    showScreen();
    screen->setDialogs(nullptr);
    auto* asked = qobject_cast<QuickArchiveDialogs*>(screen->property("dialogs").value<QObject*>());
    ASSERT_NE(asked, nullptr);

    screen->importSetlist();
    // The import asks for its file at once, while the export further down first builds its archive
    // and has to be waited for.
    EXPECT_EQ(asked->request(), "import");
    EXPECT_TRUE(waitFor([&] { return popup("openDialog")->property("visible").toBool(); }));
    // Cancelling ends the import within the call: the screen is no longer busy and the store still
    // holds its one setlist.
    asked->cancel();
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(screen->store().setlists().size(), 1u);

    // Escape in the export's save dialog cancels it: the temporary archive goes.
    screen->exportSetlist(QString::fromStdString(screen->store().setlists()[0].id));
    ASSERT_TRUE(waitFor([&] { return asked->request() == "export"; }));
    ASSERT_TRUE(isOpen("saveDialog"));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return asked->request().isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(paths::tempDir() + "/Dialog Set.setlist.zip"));
    EXPECT_TRUE(screen->exportedTo().isEmpty());
}

TEST_F(SetlistLibraryTest, BrokenArchivesShowTheirReasonAndChangeNothing) {
    // Gives the songs folder some content, so the comparison below would also notice a changed or
    // deleted song and not just an added one.
    writeSong({.id = "one"});
    start();
    storeSetlist(PerformanceSetlist("Kept"));
    showScreen();
    // Taken after the screen is shown, so files written while starting or showing do not count as
    // changes made by an import.
    const auto setlistsBefore = snapshot(paths::setlistsDir());
    const auto songsBefore = snapshot(songsDir());

    const QString noJson = scratch.filePath("nojson.zip");
    writeFile(scratch.filePath("pack/readme.txt"), "hello");
    QProcess zip;
    // Running zip inside the folder stores readme.txt at the top of the archive without a folder
    // in front. The result is a sound archive that merely lacks setlist.json, unlike the second
    // one.
    zip.setWorkingDirectory(scratch.filePath("pack"));
    zip.start("/usr/bin/zip", {"-q", noJson, "readme.txt"});
    // Waits up to 30 seconds. It also gives false when the program could not be started, which
    // stops the test here.
    ASSERT_TRUE(zip.waitForFinished(30000));
    const QString notZip = scratch.filePath("broken.zip");
    writeFile(notZip, "not a zip at all");

    // The log keeps the store's reason; the alert says it in a sentence.
    const std::tuple<QString, QString, QString> cases[] = {
        {noJson, "No setlist.json found in ZIP", "This archive holds no setlist: there is no setlist.json at its top."},
        {notZip, "Unzip failed: ", "This file is not a setlist archive, or it is damaged."},
    };
    for (const auto& [archive, reason, shown] : cases) {
        dialogs.answers.push_back(archive);
        screen->importSetlist();
        ASSERT_TRUE(waitFor([&] { return !screen->busy(); }));
        EXPECT_EQ(screen->errorMessage(), shown);
        // The second reason is only the start of the logged line; what follows it is left open.
        EXPECT_TRUE(logs.contains("[SetlistManager] ❌ Import failed: " + reason.toStdString()));
        settle();
        EXPECT_TRUE(isOpen("errorAlert"));
        EXPECT_EQ(text(inPopup("errorAlert", "alertHeading")), "Import Failed");
        EXPECT_EQ(text(inPopup("errorAlert", "alertMessage")), screen->errorMessage());
        EXPECT_EQ(screen->editor(), nullptr);
        // The alert is closed before the next archive, so the isOpen check of that round cannot be
        // met by this one.
        click(find("errorOk"));
        EXPECT_FALSE(screen->showError());
        // Names and bytes are both compared, so a half-unpacked file or a rewritten setlist would
        // fail here. Checking inside the loop ties a change to the archive that caused it.
        EXPECT_EQ(snapshot(paths::setlistsDir()), setlistsBefore);
        EXPECT_EQ(snapshot(songsDir()), songsBefore);
    }
}

} // namespace
} // namespace vellor::setlists::test
