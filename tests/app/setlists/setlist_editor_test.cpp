// The setlist editor sheet with its entry rows and the add-songs sheet.
#include "tests/app/setlists/SetlistScreenRig.h"

#include "app/window/WindowModule.h"
#include "platform/core/Paths.h"

#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

namespace vellor::setlists::test {
namespace {

// What a change made outside shows of a setlist: its name, its entries in
// their order, their notes.
struct Outline {
    std::string name;
    std::vector<std::string> order;
    std::map<std::string, std::string> notes;
    bool operator==(const Outline&) const = default;
};
Outline outlineOf(const PerformanceSetlist& s) {
    Outline o{s.name, {}, {}};
    for (const SetlistEntry& e : s.entries) {
        o.order.push_back(e.id);
        o.notes[e.id] = e.notes;
    }
    return o;
}
void PrintTo(const Outline& o, std::ostream* out) {
    *out << o.name << " [";
    for (const auto& id : o.order) *out << id << ": " << o.notes.at(id) << "; ";
    *out << "]";
}
PerformanceSetlist onDisk(const QString& file) { return PerformanceSetlist::fromJson(json::parse(readFile(file))); }

// Changes another program makes to a setlist file. `sameBytes`: the file
// written again as it was, and its permissions changed: no change of what it
// holds. `syncedDuringWrite`: a sync tool's copy with a new name renamed into
// place, landing while the store writes the file (between its new file's
// write and rename).
enum class Outside { renamed, noteAdded, reordered, rewrittenInPlace, sameBytes, syncedDuringWrite };

std::int64_t nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// A sync tool's `round`th copy of the file ("Synced 1", ...), written aside
// and renamed into place. Any thread: it may land while the store writes.
void syncInto(const QString& file, int round) {
    json::Json j = json::parse(readFile(file));
    j["name"] = "Synced " + std::to_string(round);
    const QString aside = file + ".sync";
    writeFile(aside, json::toBytes(json::pretty(j)));
    ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(file).constData()), 0);
}

// The `round`th change (1, 2, ...) of that kind to the file. Made once the
// clock has passed the file's change time, so that the file's times move
// (they tick coarsely). A rewrite in place keeps the inode and the size and
// puts the modification time back (as `touch -r` does): only the change
// time tells it.
void changeOutside(const QString& file, Outside how, int round) {
    if (how == Outside::syncedDuringWrite) return syncInto(file, round);
    const QByteArray path = QFile::encodeName(file);
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    ASSERT_TRUE(clockPastChangeTime(file));
    const std::string mark = std::to_string(round);
    json::Json j = json::parse(readFile(file));
    switch (how) {
    case Outside::sameBytes:
        writeFile(file, readFile(file));
        ASSERT_EQ(::chmod(path.constData(), 0600), 0);
        return;
    case Outside::syncedDuringWrite: break; // made above
    case Outside::renamed: j["name"] = "Renamed " + mark; break;
    case Outside::noteAdded: j["entries"].back()["notes"] = "note " + mark; break;
    case Outside::reordered: {
        // The last entry moves to the front.
        json::Json moved = json::Json::array({j["entries"].back()});
        for (std::size_t i = 0; i + 1 < j["entries"].size(); ++i) moved.push_back(j["entries"][i]);
        j["entries"] = moved;
        break;
    }
    case Outside::rewrittenInPlace: {
        // "Friday" becomes "Fr1day", "Fr2day": the same length.
        j["name"] = "Fr" + mark + "day";
        const QByteArray bytes = json::toBytes(json::pretty(j));
        ASSERT_EQ(bytes.size(), before.st_size);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        struct stat after {};
        ASSERT_EQ(::stat(path.constData(), &after), 0);
        ASSERT_EQ(std::tie(after.st_ino, after.st_size), std::tie(before.st_ino, before.st_size));
        ASSERT_EQ(nanoseconds(after.st_mtim), nanoseconds(before.st_mtim));
        return;
    }
    }
    writeFile(file, json::toBytes(json::pretty(j)));
}

class SetlistEditorTest : public SetlistScreenRig {
protected:
    // A library of three songs and a stored setlist "Friday" of `entries`.
    void startWith(std::vector<SetlistEntry> extra = {}) {
        writeSong({.id = "alpha", .bpm = 128.6, .seconds = 245});
        writeSong({.id = "beta", .bpm = 96, .seconds = 190});
        writeSong({.id = "gamma", .bpm = 140, .seconds = 201});
        start();
        std::vector<SetlistEntry> entries{songEntry(song("alpha")), songEntry(song("beta")), songEntry(song("gamma"))};
        for (auto& e : extra) entries.push_back(std::move(e));
        setlist = storeSetlist(PerformanceSetlist("Friday", std::move(entries)));
        showScreen();
        screen->openSetlist(QString::fromStdString(setlist.id));
        settle();
        ASSERT_NE(editor(), nullptr);
    }
    QString setlistFile() const { return paths::setlistsDir() + "/" + QString::fromStdString(setlist.id) + ".json"; }
    QStringList positionsAndTitles() {
        QStringList out;
        for (int i = 0; i < editor()->entryRows().count(); ++i)
            out << entryRowAt(i).position + " " + entryRowAt(i).title;
        return out;
    }
    QQuickItem* rowItem(int i) {
        QQuickItem* list = find("entryList");
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        EXPECT_NE(item, nullptr) << i;
        return item;
    }

    PerformanceSetlist setlist;
};

TEST_F(SetlistEditorTest, EditsStayInTheSheetUntilSaved) {
    startWith();
    const QByteArray before = readFile(setlistFile());
    EXPECT_EQ(editor()->countText(), "3 songs");
    EXPECT_EQ(editor()->durationText(), "10:36");

    editor()->setName("Saturday");
    editor()->setNotes(0, "capo 2");
    editor()->setBpmText(1, "100");
    editor()->setCountInChoice(2, 0);
    editor()->setTransitionIndex(1);
    EXPECT_EQ(readFile(setlistFile()), before);
    EXPECT_EQ(cardNames(), QStringList({"Friday"}));

    editor()->saveAndClose();
    settle();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(cardNames(), QStringList({"Saturday"}));
    SetlistManager store;
    store.loadSetlists();
    ASSERT_EQ(store.setlists().size(), 1u);
    const PerformanceSetlist& saved = store.setlists()[0];
    EXPECT_EQ(saved.name, "Saturday");
    EXPECT_EQ(saved.entries[0].notes, "capo 2");
    EXPECT_EQ(saved.entries[1].bpmOverride, 100.0);
    EXPECT_EQ(saved.entries[2].countInBars, 0); // "Off" is 0 bars
    EXPECT_EQ(saved.transitionMode, TransitionMode::autoAdvance);
}

TEST_F(SetlistEditorTest, EscapeKeepsTheSheetAndClosingAsksAboutUnsavedEdits) {
    startWith();
    const QByteArray before = readFile(setlistFile());
    QSignalSpy mayClose(screen, &SetlistScreenModel::closeMayProceed);

    // Nothing edited: the window may close at once.
    EXPECT_FALSE(screen->holdClose());

    // Escape with an edit pending: the sheet stays, the edit with it.
    editor()->setNotes(0, "capo 2");
    QTest::keyClick(view.get(), Qt::Key_Escape);
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(isOpen("editorSheet"));
    EXPECT_EQ(editor()->setlist().entries[0].notes, "capo 2");
    EXPECT_TRUE(editor()->hasUnsavedEdits());

    // The window closing asks; "Cancel" goes back to editing.
    EXPECT_TRUE(screen->holdClose());
    ASSERT_TRUE(isOpen("askToSaveAlert"));
    EXPECT_EQ(text(inPopup("askToSaveAlert", "alertMessage")),
              "Save the changes to \"Friday\" before closing? Without saving they are lost.");
    click(inPopup("askToSaveAlert", "askCancel"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_FALSE(editor()->askToSave());
    EXPECT_EQ(mayClose.count(), 0);

    // "Don't Save": closed, the file untouched, the window may go.
    EXPECT_TRUE(screen->holdClose());
    ASSERT_TRUE(isOpen("askToSaveAlert"));
    click(inPopup("askToSaveAlert", "askDontSave"));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(readFile(setlistFile()), before);
    EXPECT_EQ(mayClose.count(), 1);

    // "Save": stored, then closed.
    screen->openSetlist(QString::fromStdString(setlist.id));
    settle();
    ASSERT_NE(editor(), nullptr);
    editor()->setNotes(1, "segue");
    EXPECT_TRUE(screen->holdClose());
    ASSERT_TRUE(isOpen("askToSaveAlert"));
    click(inPopup("askToSaveAlert", "askSave"));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(mayClose.count(), 2);
    SetlistManager store;
    store.loadSetlists();
    ASSERT_EQ(store.setlists().size(), 1u);
    EXPECT_EQ(store.setlists()[0].entries[1].notes, "segue");

    // Nothing edited: Escape closes the sheet.
    screen->openSetlist(QString::fromStdString(setlist.id));
    settle();
    ASSERT_NE(editor(), nullptr);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(SetlistEditorTest, MovingAndRemovingRenumbersTheRows) {
    startWith({SetlistEntry("delta", "Song delta", "Band", 120, 100, "")});
    editor()->moveEntry(2, 0);
    EXPECT_EQ(positionsAndTitles(), QStringList({"1 Song gamma", "2 Song alpha", "3 Song beta", "4 Song delta"}));

    // The remove button of the expanded second row, then the context menu of the first.
    settle();
    click(find("expandButton", rowItem(1)));
    click(find("removeButton", rowItem(1)));
    EXPECT_EQ(positionsAndTitles(), QStringList({"1 Song gamma", "2 Song beta", "3 Song delta"}));
    click(find("rowMouse", rowItem(0)), Qt::RightButton);
    click(find("removeItem"));
    EXPECT_EQ(positionsAndTitles(), QStringList({"1 Song beta", "2 Song delta"}));

    editor()->removeEntry(0);
    editor()->removeEntry(0);
    settle();
    EXPECT_TRUE(find("entriesEmpty")->isVisible());
    EXPECT_FALSE(find("goLiveButton")->isEnabled());
    click(find("emptyAddSongs"));
    EXPECT_NE(editor()->addSongs(), nullptr);
}

TEST_F(SetlistEditorTest, GapIsReadInTheUsersLocaleAndHeldToItsRange) {
    startWith();
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::pair<const char*, double> cases[] = {
        {"0", 0.0}, {"2,5", 2.5}, {"7", 7.0}, {"abc", 7.0}, {"inf", 7.0}, {"nan", 7.0}, {"-3", -3.0}, {"1e300", 300.0},
    };
    for (const auto& [typed, want] : cases) {
        editor()->setGapText(QString::fromUtf8(typed));
        EXPECT_EQ(editor()->setlist().gapSeconds, want) << typed;
    }
    EXPECT_FALSE(logs.contains("gapSeconds -3")) << "a negative gap is kept as written";
    EXPECT_TRUE(logs.hasLine("[SetlistEditor] ⚠️ Gap field of \"Friday\": gapSeconds 1e+300 is out of range (at most 300), held at 300"));
    editor()->setGapText("2,5");
    EXPECT_EQ(editor()->gapText(), "2,5");
    QLocale::setDefault(saved);

    EXPECT_FALSE(editor()->showGap());
    editor()->setTransitionIndex(1);
    EXPECT_TRUE(editor()->showGap());

    // Typed into the field: a gap past the range shows as held, one within it
    // (a negative one too) as typed.
    settle();
    QQuickItem* field = find("gapField");
    field->forceActiveFocus();
    field->setProperty("text", "");
    type("1000");
    EXPECT_EQ(text(field), "300");
    EXPECT_EQ(editor()->setlist().gapSeconds, 300.0);
    field->setProperty("text", "");
    type("-3");
    EXPECT_EQ(text(field), "-3");
    EXPECT_EQ(editor()->setlist().gapSeconds, -3.0);
    field->setProperty("text", "");
    type("12");
    EXPECT_EQ(text(field), "12");
    EXPECT_EQ(editor()->setlist().gapSeconds, 12.0);

    editor()->setTransitionIndex(2);
    EXPECT_FALSE(editor()->showGap());
    EXPECT_EQ(editor()->setlist().gapSeconds, 12.0);
}

// A setlist file written before its song was edited shows the library's
// record of the song, and keeps its file until the setlist is saved again,
// which writes the record; an entry of a song the library lacks shows and
// keeps its own copies.
TEST_F(SetlistEditorTest, StaleCopiesShowTheLibrarysSongAndAMissingSongKeepsItsCopy) {
    writeSong({.id = "alpha", .bpm = 110, .seconds = 200});
    start();
    setlist = storeSetlist(PerformanceSetlist(
        "Friday", {SetlistEntry("alpha", "Old Title", "Old Band", 96.13, 100, ""),
                   SetlistEntry("gone", "Lost Song", "Nobody", 90, 180, "")}));
    const QByteArray stored = readFile(setlistFile());
    showScreen();
    screen->openSetlist(QString::fromStdString(setlist.id));
    settle();
    ASSERT_NE(editor(), nullptr);

    struct Row {
        const char* title;
        const char* artist;
        const char* tempo;
        const char* original;
        const char* duration;
    };
    const Row rows[] = {{"Song alpha", "Band", "110 BPM", "original: 110", "3:20"},
                        {"Lost Song", "Nobody", "90 BPM", "original: 90", "3:00"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto row = entryRowAt(i);
        EXPECT_EQ(row.title, rows[i].title);
        EXPECT_EQ(row.subtitle, rows[i].artist);
        EXPECT_EQ(row.tempoText, rows[i].tempo);
        EXPECT_EQ(row.originalText, rows[i].original);
        EXPECT_EQ(row.durationText, rows[i].duration);
    }
    EXPECT_EQ(readFile(setlistFile()), stored);
    EXPECT_FALSE(editor()->hasUnsavedEdits());

    editor()->saveAndClose();
    settle();
    ASSERT_EQ(editor(), nullptr);
    const auto saved = PerformanceSetlist::fromJson(json::parse(readFile(setlistFile())));
    ASSERT_EQ(saved.entries.size(), 2u);
    const SetlistEntry& alpha = saved.entries[0];
    EXPECT_EQ(std::tie(alpha.songTitle, alpha.songArtist, alpha.songBpm, alpha.songDuration),
              std::make_tuple("Song alpha", "Band", 110.0, std::optional<double>(200)));
    const SetlistEntry& gone = saved.entries[1];
    EXPECT_EQ(std::tie(gone.songTitle, gone.songArtist, gone.songBpm, gone.songDuration),
              std::make_tuple("Lost Song", "Nobody", 90.0, std::optional<double>(180)));
}

// A song saved eight times over (a tapped tempo, the song editor's Save)
// while 300 setlists name it: not one setlist file is written, and the live
// set, the setlist editor and the phones' setlist show each new tempo. The
// setlists' own saves (SAVE MIX on stage, the editor's Save) write the last.
TEST_F(SetlistEditorTest, ASongSavedEightTimesWritesNoSetlistAndEveryReaderShowsItsTempo) {
    writeSong({.id = "alpha", .bpm = 100, .seconds = 200});
    start();
    std::vector<PerformanceSetlist> sets;
    std::vector<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < 300; ++i) {
        sets.push_back(storeSetlist(PerformanceSetlist("Set " + std::to_string(i), {songEntry(song("alpha"))})));
        const QString file = paths::setlistsDir() + "/" + QString::fromStdString(sets.back().id) + ".json";
        files.emplace_back(file, readFile(file));
    }
    showScreen();
    screen->openSetlist(QString::fromStdString(sets[0].id));
    settle();
    ASSERT_NE(editor(), nullptr);
    select("alpha");
    app->startCompanionServer();
    auto p = phone();
    app->enterLiveMode(sets[1]);
    const auto phonesBpm = [&] {
        for (auto m = p->received.rbegin(); m != p->received.rend(); ++m)
            if (m->value("type", "") == "setlist" && !(*m)["entries"].empty())
                return (*m)["entries"][0].value("bpm", 0.0);
        return 0.0;
    };

    for (int i = 0; i < 8; ++i) {
        const double bpm = 101 + i;
        SCOPED_TRACE(bpm);
        if (i % 2 == 0) {
            app->setSongTempo(bpm);
        } else {
            Song edited = song("alpha");
            edited.bpm = bpm;
            ASSERT_TRUE(app->saveEditedSong(song("alpha"), edited));
        }
        EXPECT_EQ(app->activeSetlist()->entries[0].songBpm, bpm);
        EXPECT_EQ(entryRowAt(0).tempoText, QString::number(bpm) + " BPM");
        EXPECT_TRUE(waitFor([&] { return phonesBpm() == bpm; }, kNetWait)) << phonesBpm();
    }
    for (const auto& [file, bytes] : files) ASSERT_EQ(readFile(file), bytes) << file.toStdString();
    EXPECT_FALSE(editor()->hasUnsavedEdits());

    const auto storedBpm = [&](const PerformanceSetlist& s) {
        const QString file = paths::setlistsDir() + "/" + QString::fromStdString(s.id) + ".json";
        return PerformanceSetlist::fromJson(json::parse(readFile(file))).entries[0].songBpm;
    };
    std::optional<Status> mixed;
    ASSERT_TRUE(app->saveMix([&](Status saved) { mixed = std::move(saved); }));
    ASSERT_TRUE(waitFor([&] { return mixed.has_value(); }));
    ASSERT_TRUE(*mixed);
    EXPECT_EQ(storedBpm(sets[1]), 108);
    editor()->saveAndClose();
    settle();
    EXPECT_EQ(storedBpm(sets[0]), 108);
    EXPECT_EQ(storedBpm(sets[2]), 100);
}

// A setlist whose file would be larger than a setlist file is read at is not
// saved: the sheet says why, and the file and the list stay as they were; one
// that fits is saved and reads back.
TEST_F(SetlistEditorTest, ASetlistTooLargeToReadBackIsNotSaved) {
    startWith();
    const QByteArray before = readFile(setlistFile());
    screen->store().setMaxFileBytes(before.size() + 100);
    editor()->setNotes(0, QString(200, u'n'));

    editor()->saveAndClose();
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->saveError().startsWith("Could not save setlist: Could not write " + setlistFile() +
                                                 ": it would be "))
        << editor()->saveError().toStdString();
    EXPECT_TRUE(editor()->saveError().endsWith("that can be read back; the file on disk was left as it was"));
    EXPECT_EQ(readFile(setlistFile()), before);
    EXPECT_EQ(screen->store().setlists()[0].entries[0].notes, "");

    editor()->setNotes(0, "capo 2");
    editor()->saveAndClose();
    settle();
    ASSERT_EQ(editor(), nullptr);
    reload();
    ASSERT_EQ(screen->store().setlists().size(), 1u);
    EXPECT_EQ(screen->store().setlists()[0].entries[0].notes, "capo 2");
}

// After a save that was not made the sheet can still be left: when the
// store refused the copy, and when "Overwrite Setlist?" was answered
// "Cancel". Escape and "Cancel" ask whether to discard the edits (Escape
// there answers Cancel); "Discard" leaves the file as it was.
TEST_F(SetlistEditorTest, AnUnsavedCopyCanBeLeftByDiscardingTheEdits) {
    startWith();
    enum class NotSaved { refused, notOverwritten };
    for (const auto& [how, what] : {std::pair{NotSaved::refused, "refused by the store"},
                                    std::pair{NotSaved::notOverwritten, "not written over a file changed on disk"}}) {
        SCOPED_TRACE(what);
        if (!editor()) {
            screen->openSetlist(QString::fromStdString(setlist.id));
            settle();
            ASSERT_NE(editor(), nullptr);
        }
        const QString notes(200, u'n');
        editor()->setNotes(0, notes);
        if (how == NotSaved::refused) screen->store().setMaxFileBytes(readFile(setlistFile()).size() + 100);
        else changeOutside(setlistFile(), Outside::renamed, 1);
        const QByteArray before = readFile(setlistFile());
        settle();
        EXPECT_FALSE(find("cancelButton")->isVisible());
        click(find("saveButton"));
        if (how == NotSaved::notOverwritten) {
            ASSERT_TRUE(isOpen("askOverwriteAlert"));
            click(inPopup("askOverwriteAlert", "overwriteCancel"));
            EXPECT_FALSE(isOpen("askOverwriteAlert"));
        }
        ASSERT_NE(editor(), nullptr);
        ASSERT_TRUE(find("cancelButton")->isVisible());

        // Escape asks; Escape again answers Cancel: back to the edits.
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(isOpen("askToSaveAlert"));
        EXPECT_EQ(text(inPopup("askToSaveAlert", "alertHeading")), "Discard Changes?");
        EXPECT_EQ(text(inPopup("askToSaveAlert", "alertMessage")),
                  "The changes to \"Friday\" could not be saved. Close without saving? They are lost.");
        EXPECT_FALSE(inPopup("askToSaveAlert", "askSave")->isVisible());
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_FALSE(isOpen("askToSaveAlert"));
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(editor()->setlist().entries[0].notes, notes.toStdString());

        // The sheet's "Cancel" asks the same; "Discard" closes it.
        click(find("cancelButton"));
        ASSERT_TRUE(isOpen("askToSaveAlert"));
        click(inPopup("askToSaveAlert", "askDontSave"));
        EXPECT_EQ(editor(), nullptr);
        EXPECT_EQ(readFile(setlistFile()), before);
        screen->store().setMaxFileBytes(SetlistManager::kMaxFileBytes);
    }
}

TEST_F(SetlistEditorTest, FailedSaveKeepsTheSheetOpenWithTheReason) {
    startWith();
    QFile::remove(setlistFile());
    QDir().mkpath(setlistFile() + "/blocked");
    editor()->setNotes(0, "keep me");

    // The file is not what the sheet read: the sheet asks before it writes.
    editor()->saveAndClose();
    settle();
    ASSERT_TRUE(editor()->askOverwrite());
    editor()->answerOverwrite();
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_TRUE(editor()->saveError().startsWith("Could not save setlist: ")) << editor()->saveError().toStdString();
    EXPECT_EQ(editor()->setlist().entries[0].notes, "keep me");
    EXPECT_TRUE(find("saveError")->isVisible());
    EXPECT_TRUE(QFileInfo(setlistFile() + "/blocked").isDir());
    EXPECT_EQ(screen->store().setlists()[0].entries[0].notes, "");

    // Go Live still goes live with the working copy, and says why it was not saved.
    editor()->goLive();
    settle();
    ASSERT_TRUE(editor()->askOverwrite());
    editor()->answerOverwrite();
    settle();
    EXPECT_TRUE(logs.contains("[SetlistEditor] ❌ Could not save setlist: "));
    ASSERT_TRUE(app->activeSetlist().has_value());
    EXPECT_EQ(app->activeSetlist()->entries[0].notes, "keep me");
}

// A setlist file changed by another program while the app holds a copy of
// it (a name changed, a note added, the entries reordered, a rewrite in
// place with the same size and time stamp, the same bytes written again, a
// sync tool's copy renamed into place while the app writes the file), then
// written by the app: the editor's save from a card opened during the
// screen's look at the folder, Go Live without an edit, SAVE MIX on stage, a
// card drop. No change made outside is lost: SAVE MIX's mix goes into the
// entry performed wherever it now stands, and the editor asks before it
// writes its copy over a file changed since it opened, and only then.
TEST_F(SetlistEditorTest, NoWriteLosesAChangeMadeOutside) {
    writeSong({.id = "alpha", .bpm = 128, .seconds = 245});
    writeSong({.id = "beta", .bpm = 96, .seconds = 190});
    writeSong({.id = "gamma", .bpm = 140, .seconds = 201});
    start();
    storeSetlist(PerformanceSetlist("Other"));
    showScreen();

    enum class Write { editorSave, goLive, saveMix, drop };
    const std::pair<Outside, const char*> changes[] = {{Outside::renamed, "renamed"},
                                                       {Outside::noteAdded, "a note added"},
                                                       {Outside::reordered, "reordered"},
                                                       {Outside::rewrittenInPlace, "rewritten in place"},
                                                       {Outside::sameBytes, "the same bytes written again"},
                                                       {Outside::syncedDuringWrite, "synced during the write"}};
    const std::pair<Write, const char*> writes[] = {{Write::editorSave, "editor save"},
                                                    {Write::goLive, "Go Live without an edit"},
                                                    {Write::saveMix, "SAVE MIX"},
                                                    {Write::drop, "a card drop"}};
    for (const auto& [how, changeName] : changes) {
        for (const auto& [write, writeName] : writes) {
            SCOPED_TRACE(std::string(changeName) + ", then " + writeName);
            setlist = storeSetlist(PerformanceSetlist(
                "Friday", {songEntry(song("alpha")), songEntry(song("beta")), songEntry(song("gamma"))}));
            const std::string alphaEntry = setlist.entries[0].id;
            const QString file = setlistFile();
            reload(); // the store holds the setlist as its file does
            // The outline the change gives. A sync during the write lands
            // at the store's next replace of the file, unless `now`.
            const auto changed = [&, how = how](int round, bool now = false) -> Outline {
                if (how != Outside::syncedDuringWrite || now) {
                    changeOutside(file, how, round);
                    return outlineOf(onDisk(file));
                }
                PerformanceSetlist synced = onDisk(file);
                synced.name = "Synced " + std::to_string(round);
                app->setlistStore().setBeforeReplace([file, round, pending = true](const QString& at) mutable {
                    if (at == file && std::exchange(pending, false)) syncInto(file, round);
                });
                return outlineOf(synced);
            };

            switch (write) {
            case Write::editorSave: {
                const Outline first = changed(1, true);
                // The card is opened while the screen looks at the folder again.
                screen->reload();
                screen->openSetlist(QString::fromStdString(setlist.id));
                settle();
                ASSERT_NE(editor(), nullptr);
                EXPECT_EQ(outlineOf(editor()->setlist()), first);
                const auto& entries = editor()->setlist().entries;
                const auto alpha = std::find_if(entries.begin(), entries.end(),
                                                [&](const SetlistEntry& e) { return e.id == alphaEntry; });
                editor()->setNotes(int(alpha - entries.begin()), "edited");
                Outline mine = first;
                mine.notes[alphaEntry] = "edited";

                const Outline second = changed(2);
                if (how == Outside::sameBytes) {
                    // Nothing changed in the file: saved without a question.
                    editor()->saveAndClose();
                    settle();
                    EXPECT_EQ(editor(), nullptr);
                    EXPECT_EQ(outlineOf(onDisk(file)), mine);
                    break;
                }
                // Changed again since it opened: the save asks; "Cancel" writes nothing.
                editor()->saveAndClose();
                settle();
                ASSERT_TRUE(editor() && editor()->askOverwrite());
                editor()->answerKeepEditing();
                settle();
                EXPECT_EQ(outlineOf(onDisk(file)), second);
                editor()->saveAndClose();
                settle();
                ASSERT_TRUE(editor() && editor()->askOverwrite());
                editor()->answerOverwrite();
                settle();
                EXPECT_EQ(editor(), nullptr);
                EXPECT_EQ(outlineOf(onDisk(file)), mine);
                break;
            }
            case Write::goLive: {
                screen->openSetlist(QString::fromStdString(setlist.id));
                settle();
                ASSERT_NE(editor(), nullptr);
                const Outline now = changed(1);
                editor()->goLive();
                settle();
                ASSERT_TRUE(app->activeSetlist().has_value());
                EXPECT_EQ(outlineOf(*app->activeSetlist()), now);
                EXPECT_EQ(outlineOf(onDisk(file)), now);
                app->exitLiveMode();
                break;
            }
            case Write::saveMix: {
                app->enterLiveMode(setlist);
                ASSERT_EQ(app->makeEntryCurrent(0), EntryLoad::song);
                const Outline now = changed(1);
                app->engine().setVolume(QStringLiteral("bass"), 0.3f);
                const MixerSnapshot mix = app->captureMixerSnapshot();
                std::optional<Status> saved;
                ASSERT_TRUE(app->saveMix([&](Status result) { saved = std::move(result); }));
                ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
                ASSERT_TRUE(*saved) << saved->error().toStdString();
                const PerformanceSetlist stored = onDisk(file);
                EXPECT_EQ(outlineOf(stored), now);
                for (const SetlistEntry& e : stored.entries)
                    EXPECT_EQ(e.mixerSnapshot, e.id == alphaEntry ? std::optional(mix) : std::nullopt) << e.songId;
                app->exitLiveMode();
                break;
            }
            case Write::drop: {
                const Outline now = changed(1);
                const QStringList ids = screen->cardRows().keys();
                screen->startDrag(ids[0]);
                screen->dragEntered(ids[1]);
                screen->drop();
                settle();
                EXPECT_EQ(outlineOf(onDisk(file)), now);
                break;
            }
            }
        }
    }
}

TEST_F(SetlistEditorTest, GoLiveOpensTheLiveScreenOnTheFirstEntry) {
    startWith();
    app->setCurrentView(AppState::AppView::setlist);
    editor()->setBpmText(0, "131");
    click(find("goLiveButton"));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(app->isLiveMode());
    ASSERT_TRUE(app->activeSetlist().has_value());
    EXPECT_EQ(app->activeSetlist()->id, setlist.id);
    EXPECT_EQ(app->activeSetlist()->entries[0].bpmOverride, 131.0);
    EXPECT_EQ(app->activeSetlistEntryIndex(), 0);
    EXPECT_EQ(window::WindowLogic().detailScreen(int(app->currentView()), app->selectedSong().has_value(),
                                                 app->isDummyMode(), app->activeSetlist().has_value()),
              "live");
    SetlistManager store;
    store.loadSetlists();
    EXPECT_EQ(store.setlists()[0].entries[0].bpmOverride, 131.0);
}

TEST_F(SetlistEditorTest, RowsShowTheirEntryAndTheEditorIsGrabbed) {
    SetlistEntry dummy = SetlistEntry::dummy("Count Me In", "", 92, {3, 4}, true, "Am", {}, "start soft");
    dummy.songDuration = 100; // not shown, and not counted
    SetlistEntry mixed("beta", "Song beta", "Band", 96, 190, "");
    mixed.mixerSnapshot = MixerSnapshot{};
    mixed.bpmOverride = 120.7;
    mixed.countInBars = 4;
    startWith({dummy, mixed});
    editor()->setTransitionIndex(1);

    const auto plain = entryRowAt(0);
    EXPECT_EQ(plain.position, "1");
    EXPECT_EQ(plain.subtitle, "Band");
    EXPECT_EQ(plain.tempoText, "129 BPM"); // 128.6, rounded
    EXPECT_EQ(plain.durationText, "4:05");
    EXPECT_FALSE(plain.tempoOverridden || plain.hasNotes || plain.hasMix || plain.isDummy);
    const auto clickOnly = entryRowAt(3);
    EXPECT_EQ(clickOnly.subtitle, "Click track");
    EXPECT_EQ(clickOnly.timeSignatureText, "3/4");
    EXPECT_EQ(clickOnly.keyText, "Am");
    EXPECT_EQ(clickOnly.durationText, "");
    const auto over = entryRowAt(4);
    EXPECT_EQ(over.tempoText, "121 BPM");
    EXPECT_EQ(over.bpmFillText, "121");
    EXPECT_EQ(over.originalText, "original: 96");
    EXPECT_EQ(over.countInChoice, 3);

    settle();
    const QColor orange = find("entryTempo", rowItem(4))->property("color").value<QColor>();
    const QColor grey = find("entryTempo", rowItem(0))->property("color").value<QColor>();
    EXPECT_NE(orange, grey);
    EXPECT_GT(orange.red(), orange.blue());
    EXPECT_TRUE(find("clickOnlyBadge", rowItem(3))->isVisible());
    EXPECT_FALSE(find("clickOnlyBadge", rowItem(0))->isVisible());
    EXPECT_TRUE(find("notesMarker", rowItem(3))->isVisible());
    EXPECT_TRUE(find("mixMarker", rowItem(4))->isVisible());
    EXPECT_FALSE(find("mixMarker", rowItem(0))->isVisible());
    EXPECT_FALSE(find("entryDuration", rowItem(3))->isVisible());

    // Expanding fills the fields and reports nothing: 120.7 stays.
    click(find("expandButton", rowItem(4)));
    EXPECT_EQ(text(find("bpmField", rowItem(4))), "121");
    EXPECT_EQ(editor()->setlist().entries[4].bpmOverride, 120.7);
    EXPECT_EQ(editor()->setlist().entries[4].countInBars, 4);
    EXPECT_EQ(text(find("originalTempo", rowItem(4))), "original: 96");
    EXPECT_EQ(editor()->countText(), "5 songs");
    EXPECT_EQ(text(find("summaryCount")), "5 songs");
    EXPECT_TRUE(find("gapControl")->isVisible());
    EXPECT_EQ(text(find("gapField")), "5");
    grab("setlists_editor.png");

    // Typing in the tempo field overrides; "Reset" takes the override away.
    QQuickItem* field = find("bpmField", rowItem(4));
    field->forceActiveFocus();
    field->setProperty("text", "");
    type("140x");
    settle();
    EXPECT_EQ(editor()->setlist().entries[4].bpmOverride, std::nullopt);
    EXPECT_EQ(text(find("bpmField", rowItem(4))), "140x");
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(editor()->setlist().entries[4].bpmOverride, 140.0);
    EXPECT_EQ(text(find("entryTempo", rowItem(4))), "140 BPM");
    click(find("resetBpm", rowItem(4)));
    EXPECT_EQ(editor()->setlist().entries[4].bpmOverride, std::nullopt);
    EXPECT_EQ(text(find("bpmField", rowItem(4))), "");
    EXPECT_EQ(text(find("entryTempo", rowItem(4))), "96 BPM");
}

TEST_F(SetlistEditorTest, AddSongsAppendsTheSelectionInLibraryOrder) {
    startWith();
    editor()->removeEntry(2); // gamma leaves the set; alpha and beta stay
    editor()->openAddSongs();
    settle();
    AddSongsModel* add = editor()->addSongs();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(text(find("selectedCount")), "0 selected");
    EXPECT_FALSE(find("addSongsAdd")->isEnabled());

    const auto row = [&](int i) { return add->songRows().at(i).value<LibrarySongRow>(); };
    ASSERT_EQ(add->songRows().count(), 3);
    EXPECT_TRUE(row(0).inSet);
    EXPECT_FALSE(row(2).inSet);
    EXPECT_EQ(row(0).tempoText, "129 BPM");

    click(find("song_gamma"));
    click(find("song_alpha"), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(add->selectedText(), "2 selected");
    click(find("song_beta"), Qt::LeftButton, Qt::ShiftModifier); // alpha..beta
    EXPECT_EQ(add->selectedText(), "2 selected");
    EXPECT_TRUE(row(0).selected && row(1).selected && !row(2).selected);
    click(find("song_gamma"), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier); // beta..gamma added
    EXPECT_EQ(text(find("selectedCount")), "3 selected");
    EXPECT_TRUE(find("addSongsAdd")->isEnabled());
    grab("setlists_add_songs.png");

    click(find("addSongsCancel"));
    EXPECT_EQ(editor()->addSongs(), nullptr);
    EXPECT_EQ(editor()->setlist().entries.size(), 2u);

    editor()->openAddSongs();
    settle();
    add = editor()->addSongs();
    EXPECT_EQ(add->selectedText(), "0 selected");
    add->clickRow(2, Qt::NoModifier);
    add->clickRow(0, Qt::ControlModifier);
    click(find("addSongsAdd"));
    EXPECT_EQ(editor()->addSongs(), nullptr);
    const auto& entries = editor()->setlist().entries;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2].songId, "alpha"); // library order, a second alpha
    EXPECT_EQ(entries[3].songId, "gamma");
    EXPECT_NE(entries[2].id, entries[0].id);
    EXPECT_EQ(entries[3].songBpm, 140);
    EXPECT_EQ(entries[3].songDuration, 201);
    EXPECT_TRUE(entries[3].notes.empty() && !entries[3].isDummy && entries[3].clickEnabled && !entries[3].bpmOverride &&
                !entries[3].countInBars && !entries[3].mixerSnapshot);
    EXPECT_EQ(positionsAndTitles().last(), "4 Song gamma");
}

} // namespace
} // namespace vellor::setlists::test
