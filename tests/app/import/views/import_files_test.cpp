// The files step on screen: drops and the file dialog, the file card and
// the conversion note, stem rows, and the status panel per state.
#include "app/ui/FileChooserModel.h"
#include "app/ui/Palette.h"
#include "tests/app/import/views/ImportSheetRig.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QWheelEvent>

using namespace vellor;
using namespace vellor::importviews::test;
using Kind = AudioImportService::ImportState::Kind;
using State = AudioImportService::ImportState;

namespace {

// Drives the files step in a real window: a test opens the sheet at that step, then drops files,
// clicks or types, and reads the outcome both from the model and from the items on screen, found
// by object name. Loading is asynchronous, so loaded() has to stand between an action and the
// checks on its result. File requests go to the rig's scripted chooser, which answers at once,
// until a test sets the chooser to null and the sheet's own picker opens instead.
class ImportFilesTest : public ImportSheetRig {
protected:
    // Mode and step are set on the model, not by clicking through the sheet, so a test starts here
    // even where the step buttons would hold it back. The sheet must be shown first, because
    // model() reaches through the view model that show() finds.
    void toFiles(ImportMode mode) {
        show();
        model().setMode(mode);
        model().setStep(1);
        settle();
    }
    // The click goes to the window at the item's centre, so an item lying on top would receive it,
    // as with a real mouse.
    void clickWith(QQuickItem* item, Qt::KeyboardModifiers mods) {
        ASSERT_TRUE(item);
        QTest::mouseClick(view.get(), Qt::LeftButton, mods, centreOf(item));
        settle();
    }
    // Gives one "file=type" entry per stem in the model's order, so one comparison checks the
    // files, the types and their order.
    QStringList stemNames() {
        QStringList names;
        for (const StemFile& f : model().stemFiles()) names << QFileInfo(f.url).fileName() + "=" + rawValue(f.type);
        return names;
    }
};

} // namespace

// No type is given with a drop; it is taken from the file name, so Take-bass.wav becomes a bass
// stem.
TEST_F(ImportFilesTest, DroppedFilesAreLoadedOneByOne) {
    toFiles(ImportMode::stems);
    const QString vocals = audio("Take-vocals.wav"), bass = audio("Take-bass.wav");
    drop(find("stemsZone"), {vocals, bass});
    // Waits until no load runs and none is queued; checking earlier could see the first file
    // without the second.
    loaded();
    EXPECT_EQ(stemNames(), QStringList({"Take-vocals.wav=vocals", "Take-bass.wav=bass"}));
    EXPECT_EQ(text(findIn(find("stemRow1"), "stemName")), "Take-bass.wav");

    // A single-file zone: each dropped file replaces the one before.
    model().setMode(ImportMode::fullMix);
    settle();
    // Both files go through the single-file zone in the order of the drop, so the second is the
    // one left.
    drop(find("fileZone"), {audio("First.wav"), audio("Second.mp3", 3)});
    loaded();
    EXPECT_EQ(QFileInfo(model().fullMixPath()).fileName(), "Second.mp3");
    // Changing the mode and loading a full mix leave the two stems in the model.
    EXPECT_EQ(model().stemFiles().size(), 2u);
}

TEST_F(ImportFilesTest, TheDialogOffersTheAudioExtensionsInAnyCase) {
    toFiles(ImportMode::stems);
    const QString loud = audio("Vocals.WAV"), drums = audio("drums.flac");
    // The answer must be set before the click: the scripted chooser replies inside choose(), and
    // an empty answer counts as no reply at all.
    picker.answer = {loud, drums};
    click(find("stemsZone"));
    loaded();
    EXPECT_TRUE(picker.last.multiple);
    ASSERT_EQ(picker.last.nameFilters.size(), 8);
    // Matching is case sensitive on purpose of the check: the globs themselves have to cover
    // Vocals.WAV and b.Mp3, whatever the platform does with case.
    auto offered = [&](const QString& name) {
        for (const QString& glob : picker.last.nameFilters)
            if (QRegularExpression::fromWildcard(glob, Qt::CaseSensitive).match(name).hasMatch()) return true;
        return false;
    };
    for (const char* name : {"Vocals.WAV", "a.wav", "b.Mp3", "c.FLAC", "d.m4a", "e.AAC", "f.ogg", "g.WMA", "h.aiff"})
        EXPECT_TRUE(offered(QString::fromLatin1(name))) << name;
    // The bare name "wav" has no dot, so a glob that just looked for the letters at the end would
    // wrongly let it through.
    for (const char* name : {"notes.txt", "clip.mp4", "wav"}) EXPECT_FALSE(offered(QString::fromLatin1(name))) << name;
    EXPECT_EQ(stemNames(), QStringList({"Vocals.WAV=vocals", "drums.flac=drums"}));

    // One file only in the full-mix zone.
    model().setMode(ImportMode::fullMix);
    settle();
    picker.answer = {drums};
    click(find("fileZone"));
    loaded();
    EXPECT_FALSE(picker.last.multiple);
    EXPECT_EQ(model().fullMixPath(), drums);

}

// In the application the sheet's own picker answers: several files at once
// for the stems zone, one for the full mix, the filter in words.
TEST_F(ImportFilesTest, ThePickerChoosesSeveralStemsAtOnce) {
    toFiles(ImportMode::stems);
    const QString vocals = audio("Take-vocals.WAV"), bass = audio("Take-bass.flac"), drums = audio("Take-drums.wav");
    // The text file must be missing from the picker's list, while the folder made next must appear
    // in it.
    test::writeFile(home.path() + "/in/notes.txt", "not audio");
    QDir().mkpath(home.path() + "/in/older takes");
    // With no chooser set, the sheet falls back to its own picker, which is then driven through
    // its items and its model.
    vm->setFileChooser(nullptr);
    click(find("stemsZone"));
    QObject* sheetPicker = view->rootObject()->findChild<QObject*>(QStringLiteral("filePicker"));
    ASSERT_TRUE(sheetPicker);
    EXPECT_TRUE(waitFor([&] { return sheetPicker->property("opened").toBool(); }, std::chrono::seconds(5)));
    auto* pm = sheetPicker->property("pickerModel").value<ui::FileChooserModel*>();
    ASSERT_TRUE(pm);
    EXPECT_TRUE(pm->multiple());
    pm->setFolder(home.path() + "/in");
    settle();
    QStringList names;
    for (const auto& row : pm->rows()) names << row.name;
    // Folders come before files, and the files follow by name. This order fixes the numbers used
    // below: entry 1 is the bass, 2 the drums and 3 the vocals.
    EXPECT_EQ(names, QStringList({"older takes", "Take-bass.flac", "Take-drums.wav", "Take-vocals.WAV"}));
    EXPECT_EQ(text(find("pickerFilter")), "Audio files (WAV, MP3, FLAC, M4A, AAC, OGG, WMA, AIFF)");
    click(find("pickerEntry3"));
    // Starting from entry 3, Ctrl+click adds 1, adds 2 and takes 2 out again, which leaves entries
    // 1 and 3, two files.
    for (const char* row : {"pickerEntry1", "pickerEntry2", "pickerEntry2"}) clickWith(find(row), Qt::ControlModifier);
    EXPECT_EQ(text(find("pickerSelection")), "2 files selected");
    EXPECT_EQ(text(find("pickerAdd")), "Add 2 Files");
    grab("import_file_picker.png");
    click(find("pickerAdd"));
    loaded();
    // The stems arrive in the order of the list, not of the clicks: the vocals were picked first
    // but come second.
    EXPECT_EQ(stemNames(), QStringList({"Take-bass.flac=bass", "Take-vocals.WAV=vocals"}));
    // The picker has to be gone before the next click, which is meant for the sheet beneath it.
    EXPECT_TRUE(waitFor([&] { return !sheetPicker->property("visible").toBool(); }, std::chrono::seconds(5)));

    // The full-mix zone takes one file; the picker opens where files were last chosen.
    model().setMode(ImportMode::fullMix);
    settle();
    click(find("fileZone"));
    EXPECT_TRUE(waitFor([&] { return sheetPicker->property("opened").toBool(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(pm->multiple());
    EXPECT_EQ(pm->folder(), QDir(home.path() + "/in").absolutePath());
    // With one file allowed, the second plain click replaces the first pick, so just the drums
    // remain.
    click(find("pickerEntry1"));
    click(find("pickerEntry2"));
    EXPECT_EQ(pm->selectedPaths(), QStringList{drums});
    click(find("pickerAdd"));
    loaded();
    EXPECT_EQ(model().fullMixPath(), drums);
}

// Every entry of a large folder can be reached by dragging the list, by the
// keyboard (arrows, Page Down, End) and by the wheel, and the last one picked.
TEST_F(ImportFilesTest, EveryFileOfALargeFolderCanBeReachedAndPicked) {
    toFiles(ImportMode::fullMix);
    vm->setFileChooser(nullptr);
    QObject* sheetPicker = view->rootObject()->findChild<QObject*>(QStringLiteral("filePicker"));
    ASSERT_TRUE(sheetPicker);
    auto* pm = sheetPicker->property("pickerModel").value<ui::FileChooserModel*>();
    ASSERT_TRUE(pm);
    // Records each accepted choice with its paths, so a test can tell one acceptance from two.
    QSignalSpy chosen(pm, &ui::FileChooserModel::accepted);
    enum class Way { drag, keys, wheel };
    // The small folder can be walked page by page; the large one shows that reaching the end does
    // not depend on a short list.
    for (const int count : {15, 500}) {
        const QString folder = home.path() + QStringLiteral("/many%1").arg(count);
        QDir().mkpath(folder);
        // These entries are only listed, so four bytes will do. The last file is a copy of real
        // audio, since it is the one that gets picked and loaded.
        for (int i = 1; i < count; ++i) test::writeFile(folder + QStringLiteral("/take %1.wav").arg(i), "RIFF");
        // The highest number must be the last row, which needs numbers sorted by value: in plain
        // text order "take 9.wav" would follow "take 15.wav".
        const QString last = folder + QStringLiteral("/take %1.wav").arg(count);
        QFile::copy(audio("last.wav"), last);

        for (const Way way : {Way::drag, Way::keys, Way::wheel}) {
            SCOPED_TRACE(std::to_string(count) + " files, way " + std::to_string(int(way)));
            click(find("fileZone"));
            ASSERT_TRUE(waitFor([&] { return sheetPicker->property("opened").toBool(); }, std::chrono::seconds(5)));
            pm->setFolder(folder);
            settle();
            QQuickItem* list = find("pickerList");
            ASSERT_TRUE(list);
            // The folder holds nothing but the takes, so rows run from 0 to count - 1 and the last
            // row is the last take.
            ASSERT_EQ(list->property("count").toInt(), count);
            // Whether the row is wholly in the list's view.
            const auto inView = [&](int row) {
                // A row far outside the view may have no item at all, so one that is not found
                // counts as out of view.
                QQuickItem* entry = findItem(list, QStringLiteral("pickerEntry%1").arg(row));
                if (!entry || !entry->isVisible()) return false;
                const double top = entry->mapToItem(list, QPointF(0, 0)).y();
                // The row's top is measured in the list's own coordinates, with half a pixel of
                // slack at both edges for rounding.
                return top >= -0.5 && top + entry->height() <= list->height() + 0.5;
            };
            const auto atRest = [&] { return !list->property("moving").toBool(); };
            // Being at the end counts only once the list has stopped, so the loops below do not
            // break off in mid-movement.
            const auto atEnd = [&] { return list->property("atYEnd").toBool() && atRest(); };
            const QPoint centre = centreOf(list);
            switch (way) {
            case Way::drag: { // up, a list height at a time
                const QPoint bottom = list->mapToScene({list->width() / 2, list->height() - 6}).toPoint();
                const QPoint top = list->mapToScene({list->width() / 2, 6}).toPoint();
                // The turn limit ends the loop if the list does not move; the check after the
                // switch then reports the failure.
                for (int turn = 0; turn < count && !atEnd(); ++turn) {
                    QTest::mousePress(view.get(), Qt::LeftButton, {}, bottom);
                    // Eight moves with a short delay make this a drag rather than a click. In a
                    // list 300 high the pointer goes from 294 to 6, 36 pixels at a time.
                    for (int step = 1; step <= 8; ++step) QTest::mouseMove(view.get(), bottom + (top - bottom) * step / 8, 10);
                    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, top, 10);
                    pumpEvents(std::chrono::milliseconds(30));
                }
                break;
            }
            case Way::keys: { // the view follows the row the keys are on
                // The keys are sent to the window, so they reach the list only if opening the
                // picker has given it the focus.
                ASSERT_TRUE(list->hasActiveFocus());
                for (int i = 0; i < 3; ++i) key(Qt::Key_Down);
                // No row is current at first: the first Down lands on row 0, and three of them
                // reach row 2.
                EXPECT_EQ(pm->current(), 2);
                key(Qt::Key_PageDown);
                const int paged = pm->current();
                // How far a page goes depends on the height of the list, so the check asks only
                // that it moved on.
                EXPECT_GT(paged, 2);
                EXPECT_TRUE(waitFor([&] { return inView(paged); }));
                // End is tried on the large folder and repeated Page Down on the small one, so
                // both keys are covered without hundreds of key presses.
                if (count > 100) {
                    key(Qt::Key_End);
                } else {
                    for (int turn = 0; turn < count && pm->current() < count - 1; ++turn) key(Qt::Key_PageDown);
                }
                EXPECT_EQ(pm->current(), count - 1);
                break;
            }
            case Way::wheel: // a mouse wheel's notches over the list (the chooser lies over the import sheet)
                // The limit of two notches per entry keeps the loop finite. The negative vertical
                // angle turns the wheel towards the end of the list.
                for (int notch = 0; notch < 2 * count && !atEnd(); ++notch) {
                    QWheelEvent wheel(QPointF(centre), QPointF(view->mapToGlobal(centre)), QPoint(), QPoint(0, -120),
                                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QCoreApplication::sendEvent(view.get(), &wheel);
                    pumpEvents(std::chrono::milliseconds(20));
                }
                break;
            }
            // The way of scrolling no longer matters from here on: the list must come to rest with
            // its last row wholly visible.
            ASSERT_TRUE(waitFor([&] { return atRest() && inView(count - 1); }, std::chrono::seconds(5)));
            if (count == 15 && way == Way::drag) grab("import_file_picker_scrolled.png");
            // The last one picked: Enter twice from the keyboard, else a click and "Choose".
            if (way == Way::keys) {
                // The first Enter picks the current row and the second accepts the pick.
                key(Qt::Key_Return);
                key(Qt::Key_Return);
            } else {
                click(find(QStringLiteral("pickerEntry%1").arg(count - 1)));
                EXPECT_TRUE(inView(count - 1)); // choosing does not move the list
                click(find("pickerAdd"));
            }
            // Exactly one acceptance is expected each time. Taking the entry out below empties the
            // spy, so the next way starts again from zero.
            ASSERT_EQ(chosen.size(), 1);
            EXPECT_EQ(chosen.takeFirst().at(0).toStringList(), QStringList{last});
            // The next round clicks the zone under the picker, so the picker must have closed by
            // then.
            EXPECT_TRUE(waitFor([&] { return !sheetPicker->property("visible").toBool(); }, std::chrono::seconds(5)));
            loaded();
            EXPECT_EQ(model().fullMixPath(), last);
        }
    }
}

// Picking never moves the list: End and Enter pick the last file with it in
// view. A click picks one file; where several may be picked, Ctrl+click adds
// or takes out one and Shift+click picks the run from the last click, as
// desktop file dialogs do. The scroll bar shows without hovering.
TEST_F(ImportFilesTest, ThePickerPicksAsDesktopDialogsDo) {
    toFiles(ImportMode::stems);
    vm->setFileChooser(nullptr);
    const QString folder = home.path() + QStringLiteral("/session");
    QDir().mkpath(folder + QStringLiteral("/older takes")); // row 0
    // Two-digit numbers and the single folder at row 0 make row and take number agree: row 8 is
    // "take 08.wav".
    for (int i = 1; i <= 40; ++i) test::writeFile(folder + QStringLiteral("/take %1.wav").arg(i, 2, 10, QLatin1Char('0')), "RIFF");
    QObject* sheetPicker = view->rootObject()->findChild<QObject*>(QStringLiteral("filePicker"));
    ASSERT_TRUE(sheetPicker);
    auto* pm = sheetPicker->property("pickerModel").value<ui::FileChooserModel*>();
    ASSERT_TRUE(pm);
    const auto openPicker = [&](const char* zone) {
        click(find(zone));
        ASSERT_TRUE(waitFor([&] { return sheetPicker->property("opened").toBool(); }));
        pm->setFolder(folder);
        settle();
    };
    // Lists the selected rows by number, as "3 7", so an expected selection can be written as a
    // short string.
    const auto picked = [&] {
        QStringList rows;
        for (std::size_t i = 0; i < pm->rows().size(); ++i)
            if (pm->rows()[i].selected) rows << QString::number(i);
        return rows.join(' ');
    };

    openPicker("stemsZone");
    QQuickItem* list = find("pickerList");
    ASSERT_TRUE(list);
    // The same two checks as in the large-folder test: the list has stopped, and a row lies wholly
    // within it.
    const auto atRest = [&] { return !list->property("moving").toBool(); };
    const auto inView = [&](int row) {
        QQuickItem* entry = findItem(list, QStringLiteral("pickerEntry%1").arg(row));
        if (!entry || !entry->isVisible()) return false;
        const double top = entry->mapToItem(list, QPointF(0, 0)).y();
        return top >= -0.5 && top + entry->height() <= list->height() + 0.5;
    };
    // The content item is the bar's visible handle; its opacity is read while no pointer rests on
    // the list.
    auto* bar = qvariant_cast<QQuickItem*>(find("pickerScrollBar")->property("contentItem"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(waitFor([&] { return bar->opacity() > 0.5; })) << "the scroll bar hides until hovered";

    key(Qt::Key_End);
    ASSERT_TRUE(waitFor([&] { return atRest() && inView(40); }));
    // The scroll position is taken after End has come to rest, so a later difference can come only
    // from picking.
    const double atEnd = list->property("contentY").toDouble();
    key(Qt::Key_Return);
    EXPECT_EQ(text(find("pickerSelection")), "1 file selected");
    EXPECT_EQ(picked(), "40");
    EXPECT_EQ(list->property("contentY").toDouble(), atEnd) << "the list jumped away from the pick";
    EXPECT_TRUE(inView(40));
    grab("import_picker_end_enter.png");
    // Back to the top, because the cases below click rows 2 to 9 and need them in view. Row 40 is
    // still picked, and the first plain click has to replace it.
    key(Qt::Key_Home);
    ASSERT_TRUE(waitFor([&] { return atRest() && inView(0); }));

    const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    struct Click {
        int row;
        Qt::KeyboardModifiers mods;
    };
    struct Case {
        const char* name;
        const char* zone;
        std::vector<Click> clicks;
        const char* picked; // rows
    };
    // A Shift+click replaces the selection with the run from the last plain or Ctrl+click and
    // leaves that start where it is. From row 6, Shift on 2 gives 2 to 6, and Shift on 9 then
    // gives 6 to 9. After a click on 2 and Ctrl on 5, Shift on 7 gives 5 to 7 and drops row 2.
    const Case cases[] = {
        {"a click picks one", "stemsZone", {{3, {}}, {5, {}}}, "5"},
        {"ctrl+click adds and takes out", "stemsZone", {{3, {}}, {5, ctrl}, {7, ctrl}, {5, ctrl}}, "3 7"},
        {"shift+click picks the run", "stemsZone", {{4, {}}, {8, shift}}, "4 5 6 7 8"},
        {"a second shift+click runs from the same start", "stemsZone", {{6, {}}, {2, shift}, {9, shift}}, "6 7 8 9"},
        {"the run starts at the last ctrl+click", "stemsZone", {{2, {}}, {5, ctrl}, {7, shift}}, "5 6 7"},
        {"one file only: ctrl and shift pick one", "fileZone", {{3, {}}, {5, ctrl}, {8, shift}}, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picker stays open between cases of the same zone. That is harmless to the next case,
        // because each one begins with a plain click, which drops the earlier picks.
        if (!sheetPicker->property("visible").toBool()) {
            model().setMode(std::string(c.zone) == "stemsZone" ? ImportMode::stems : ImportMode::fullMix);
            settle();
            openPicker(c.zone);
        }
        const double top = list->property("contentY").toDouble();
        for (const Click& k : c.clicks) clickWith(find(QStringLiteral("pickerEntry%1").arg(k.row)), k.mods);
        EXPECT_EQ(picked(), c.picked);
        // Compared exactly, as all clicked rows are in view already and picking one gives the list
        // no reason to scroll.
        EXPECT_EQ(list->property("contentY").toDouble(), top);
        if (std::string(c.name) == "shift+click picks the run") {
            EXPECT_EQ(text(find("pickerAdd")), "Add 5 Files");
            grab("import_picker_run.png");
        }
        // Looks ahead to the next case and closes the picker when its zone differs, since one or
        // several files is settled when the picker opens. The test against the end of the array
        // must come first, or the last case would read past it.
        if (std::string(c.zone) == "stemsZone" && &c + 1 != std::end(cases) && std::string((&c + 1)->zone) != c.zone) {
            key(Qt::Key_Escape);
            ASSERT_TRUE(waitFor([&] { return !sheetPicker->property("visible").toBool(); }));
        }
    }
    // Enter on a picked file takes the picks.
    key(Qt::Key_Return);
    loaded();
    // The last case left row 8 picked and current, so a single Enter accepts it. The file holds
    // just four bytes, yet the model keeps its path.
    EXPECT_EQ(QFileInfo(model().fullMixPath()).fileName(), "take 08.wav");
}

// A file that is no audio (random bytes, text) named like audio is flagged
// in the files step as soon as it is chosen, and the step does not go on.
TEST_F(ImportFilesTest, FilesThatAreNoAudioAreFlaggedBeforeImport) {
    toFiles(ImportMode::fullMix);
    QByteArray noise(4096, '\0');
    // The formula gives the same bytes on each run, starting 13, 151. They stay within 0 to 250,
    // so the byte 255 that starts an MP3 frame does not occur.
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    const QString random = home.path() + "/in/Noise.mp3", words = home.path() + "/in/Notes.wav";
    test::writeFile(random, noise);
    test::writeFile(words, "These are the words of the song, not its sound.\n");

    drop(find("fileZone"), {random});
    loaded();
    EXPECT_EQ(text(find("fileFlag")), "not an audio file FFmpeg can read");
    EXPECT_TRUE(shown("fileFlag"));
    EXPECT_EQ(find("fileMark")->property("symbol").toString(), "exclamationmark.triangle.fill");
    EXPECT_FALSE(shown("conversionNote")); // nothing will be converted
    // The file has been taken and is shown, but the flag holds the step back.
    EXPECT_FALSE(find("importNext")->isEnabled());
    grab("import_not_audio.png");
    // Flagged only after the steps were passed (the probe took its time):
    // the import is held back too.
    model().setTitle("Noise");
    // Setting the step on the model passes the disabled button. With a title set, a missing one
    // cannot be what disables the import.
    model().setStep(3);
    settle();
    EXPECT_TRUE(shown("importSong"));
    EXPECT_FALSE(find("importSong")->isEnabled());
    model().setStep(1);
    settle();
    // A real file in its place: the tick and the length, and on it goes.
    drop(find("fileZone"), {audio("Song.mp3", 3)});
    loaded();
    EXPECT_FALSE(shown("fileFlag"));
    EXPECT_EQ(vm->durationText(), "0:03");
    EXPECT_TRUE(shown("conversionNote"));
    EXPECT_TRUE(find("importNext")->isEnabled());

    model().setMode(ImportMode::stems);
    settle();
    // One readable and one unreadable file in a single drop: the flag belongs to its own row, but
    // one flagged stem is enough to hold back the whole step.
    drop(find("stemsZone"), {audio("Song-bass.wav"), words});
    loaded();
    EXPECT_FALSE(findIn(find("stemRow0"), "stemFlag")->isVisible());
    EXPECT_EQ(text(findIn(find("stemRow1"), "stemFlag")), "not an audio file FFmpeg can read");
    EXPECT_FALSE(model().canAdvance());
    // Removing the flagged stem is all it takes to go on; the readable one stays.
    click(findIn(find("stemRow1"), "stemRemove"));
    EXPECT_TRUE(model().canAdvance());
}

TEST_F(ImportFilesTest, FullMixCardAndConversionNote) {
    toFiles(ImportMode::fullMix);
    EXPECT_FALSE(shown("fileCard"));
    // The fraction of a second is dropped: 65.4 s reads 1:05.
    drop(find("fileZone"), {audio("Artist - Blue Hour.mp3", 65.4)});
    loaded();
    EXPECT_EQ(text(find("fileName")), "Artist - Blue Hour.mp3");
    EXPECT_EQ(vm->durationText(), "1:05");
    EXPECT_EQ(text(find("conversionNoteText")), "Will convert MP3 → WAV (44.1kHz, 16-bit stereo)");
    // The detected values are set by hand, so the badges do not depend on an analysis. The badge
    // rounds 120.7 to 121, while the model holds the exact value.
    model().setDetectedBPM(120.7);
    model().setDetectedKey("Am");
    settle();
    EXPECT_EQ(text(find("tempoBadge")), "🎵 121 BPM");
    EXPECT_EQ(text(find("keyBadge")), "🔑 Am");
    grab("import_fullmix_mp3.png");

    // A URL import shows the card but never the note.
    model().setMode(ImportMode::youtube);
    // The file loaded as a full mix survives the change of mode, which is why the card is still
    // there.
    settle();
    EXPECT_TRUE(shown("fileCard"));
    EXPECT_TRUE(shown("urlEntry"));
    EXPECT_FALSE(shown("conversionNote"));
}

TEST_F(ImportFilesTest, StemRowsEditTheirOwnEntry) {
    toFiles(ImportMode::stems);
    // The stems are loaded through the model, without a drop, and finish() waits for that very
    // task to end.
    finish(model().loadStems({audio("a-vocals.wav"), audio("a-bass.wav"), audio("a-drums.wav")}));
    loaded();
    grab("import_stems.png");

    // Every later row moves up by one, so each must now show and edit the entry that took its
    // place.
    click(findIn(find("stemRow0"), "stemRemove"));
    EXPECT_EQ(stemNames(), QStringList({"a-bass.wav=bass", "a-drums.wav=drums"}));
    EXPECT_EQ(text(findIn(find("stemRow0"), "stemName")), "a-bass.wav");

    // The new first row retypes the entry it shows.
    QQuickItem* menu = findIn(find("stemRow0"), "stemType");
    EXPECT_EQ(menu->property("displayText").toString(), "Bass");
    // Emitting the signal stands for the user's choice but does not itself select an entry in the
    // menu, so the new text has to come back from the model.
    QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, 4));
    settle();
    EXPECT_EQ(stemNames(), QStringList({"a-bass.wav=piano", "a-drums.wav=drums"}));
    EXPECT_EQ(menu->property("displayText").toString(), "Piano/Keys");

    // An id that is gone edits nothing.
    const QString gone = model().stemFiles().front().id;
    vm->removeStem(gone);
    vm->setStemType(gone, 0);
    vm->removeStem(gone);
    EXPECT_EQ(stemNames(), QStringList({"a-drums.wav=drums"}));
}

TEST_F(ImportFilesTest, StatusPanelFollowsTheServiceAndTheModel) {
    // The URL mode is used because the download, its Cancel button and the address field all
    // belong to it.
    toFiles(ImportMode::youtube);
    EXPECT_FALSE(shown("statusPanel"));
    struct Case {
        State state;
        const char* kind;
        const char* text;
        bool cancel;
    };
    // Downloading is the one state that offers Cancel. It comes last because the checks after the
    // loop go on from it, with its progress of 0.42.
    const std::vector<Case> cases = {
        {State::idle(), "", "", false},
        {State{Kind::checking, 0, {}}, "checking", "Checking tools...", false},
        {State::converting("Converting to WAV..."), "converting", "Converting to WAV...", false},
        {State::separating(0.3, "Separating..."), "separating", "Separating...", false},
        {State::complete("/tmp/x/song.wav"), "complete", "Ready: song.wav", false},
        {State::error("Download failed: boom"), "error", "Download failed: boom", false},
        {State::downloading(0.42, "Downloading... 42%"), "downloading", "Downloading... 42%", true},
    };
    for (const Case& c : cases) {
        // The state is set on the service directly, so no tool runs and the panel must follow the
        // change by itself.
        service().setState(c.state);
        settle();
        EXPECT_EQ(vm->statusKind(), c.kind) << c.kind;
        EXPECT_EQ(vm->statusText(), c.text) << c.kind;
        EXPECT_EQ(shown("statusPanel"), std::string(c.kind) != "") << c.kind;
        EXPECT_EQ(shown("statusCancel"), c.cancel) << c.kind;
    }
    EXPECT_EQ(find("statusProgress")->property("value").toDouble(), 0.42);
    EXPECT_EQ(vm->statusColor(), vellor::ui::toColor(vellor::ui::palette::systemBlue));
    grab("import_downloading.png");

    // While the model reads a file its row comes first, without Cancel.
    model().setIsAnalyzing(true);
    model().setStatusMessage("Reading audio...");
    settle();
    EXPECT_EQ(vm->statusKind(), "analyzing");
    EXPECT_FALSE(shown("statusCancel"));
    model().setIsAnalyzing(false);
    settle();

    click(find("statusCancel"));
    // Cancelling returns the service to idle, and the panel goes with it.
    EXPECT_EQ(service().state().kind, Kind::idle);
    EXPECT_FALSE(shown("statusPanel"));

    // The entry: an empty field offers nothing; blanks are not downloaded.
    EXPECT_FALSE(shown("urlClear"));
    EXPECT_FALSE(find("urlDownload")->isEnabled());
    model().setUrlText("   ");
    settle();
    // The click must change nothing: the blanks stay in the field and no download or error
    // appears. The clear button works on them all the same.
    click(find("urlDownload"));
    EXPECT_EQ(model().urlText(), "   ");
    EXPECT_FALSE(shown("statusPanel"));
    click(find("urlClear"));
    EXPECT_EQ(model().urlText(), "");

    // A refused address stays in view over an idle service and over a
    // stale error of the service, until the next file.
    model().setUrlText("ftp://example.com/song");
    // The refusal is recorded in the model, not in the service, so the service can change state
    // underneath it.
    click(find("urlDownload"));
    const QString refused = model().downloadError();
    ASSERT_FALSE(refused.isEmpty());
    // In both rounds the panel has to show the model's message: idle may not hide it, and the
    // service's own error may not replace it.
    for (const State& s : {State::idle(), State::error("stale")}) {
        service().setState(s);
        settle();
        EXPECT_EQ(vm->statusKind(), "error");
        EXPECT_EQ(text(find("statusText")), refused);
    }
    // With the service idle, only the refusal could keep the panel open, so its absence at the end
    // shows that loading a file cleared it.
    service().setState(State::idle());
    model().setMode(ImportMode::fullMix);
    drop(find("fileZone"), {audio("Next.wav")});
    loaded();
    EXPECT_FALSE(shown("statusPanel"));
}
