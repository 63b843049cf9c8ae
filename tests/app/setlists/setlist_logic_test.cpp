/*
 * Checks the logic behind the setlist screens and the save dialog: count texts, tempo and gap
 * parsing, card and entry order, archive placement, typed save names, pasted song lists and played
 * lengths. Tables of inputs and expected results are run through one function at a time, with the
 * input streamed into the failure message. The archive and dialog tests work on real files in a
 * temporary folder, and their steps build on what earlier steps left there, so their order
 * matters. Two small helpers let an expected card order read as a list of letters.
 */
#include "app/setlists/SaveDialogModel.h"
#include "app/setlists/SetlistLogic.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

using namespace vellor;
using namespace vellor::setlists;
using vellor::test::readFile;
using vellor::test::writeFile;

namespace {

// Id and name are the same string, so ids handed to the ordering functions can be compared
// directly with the names read back by names().
PerformanceSetlist named(const char* name) {
    PerformanceSetlist s(name);
    s.id = name; // ids that read well in the expectations
    return s;
}

// Keeps order and duplicates, so one comparison checks both which setlists came back and where
// they stand.
QStringList names(const std::vector<PerformanceSetlist>& list) {
    QStringList out;
    for (const auto& s : list) out << QString::fromStdString(s.name);
    return out;
}

} // namespace

TEST(SetlistTexts, PluralsAndLabels) {
    EXPECT_EQ(setlistCountText(0), "0 setlists");
    EXPECT_EQ(setlistCountText(1), "1 setlist");
    EXPECT_EQ(setlistCountText(7), "7 setlists");
    EXPECT_EQ(songsText(1), "1 songs");
    EXPECT_EQ(songsText(0), "0 songs");
    EXPECT_EQ(transitionLabel(TransitionMode::autoAdvance), "Auto-Advance");
    EXPECT_EQ(countInChoice(std::nullopt), 2); // "2 bars"
    EXPECT_EQ(countInChoice(0), 0);
    // The result is a position among the choices, not a bar count: 4 bars sits at position 3, and
    // 3 bars, which is not offered, gives -1.
    EXPECT_EQ(countInChoice(4), 3);
    EXPECT_EQ(countInChoice(3), -1);
    EXPECT_EQ(countInBars(0), 0); // "Off" is 0 bars, not absent
    EXPECT_EQ(trimmedName(" \t Friday Night \t"), "Friday Night");
    // Spaces and tabs are trimmed at both ends, but a line break is kept.
    EXPECT_EQ(trimmedName("\nA\n"), "\nA\n");
}

// The whole text must be a finite number with a dot as decimal sign: outer spaces, trailing
// letters and a comma are refused, and 1e999 is refused because it overflows a double. Signs and
// exponents pass, so -4 comes back as it is and no range is checked here.
TEST(SetlistTexts, TempoOverrideIsReadStrictly) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"120", 120.0}, {"98.5", 98.5}, {"-4", -4.0}, {"1e2", 100.0}, {"0", 0.0},
        {"", std::nullopt}, {" 120", std::nullopt}, {"120 ", std::nullopt}, {"1,5", std::nullopt},
        {"140x", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e999", std::nullopt},
    };
    // Comparing optionals keeps "0" (a value of 0.0) apart from "" (no value).
    for (const auto& [text, want] : cases) EXPECT_EQ(parseTempoOverride(QString::fromUtf8(text)), want) << text;
}

// The decimal sign comes from the locale passed in, so the same value is typed "2,5" in German and
// "2.5" in English. Negative gaps are accepted.
TEST(SetlistTexts, GapFollowsTheLocale) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::tuple<QLocale, const char*, std::optional<double>> cases[] = {
        {german, "0", 0.0},        {german, "2,5", 2.5},          {german, "-3", -3.0},
        {english, "2.5", 2.5},     {german, "abc", std::nullopt}, {german, "inf", std::nullopt},
        {german, "nan", std::nullopt}, {english, "", std::nullopt},
    };
    for (const auto& [locale, text, want] : cases)
        EXPECT_EQ(parseGap(QString::fromUtf8(text), locale), want) << text << " " << locale.name().toStdString();
    EXPECT_EQ(gapText(5.0, german), "5");
    EXPECT_EQ(gapText(2.5, german), "2,5");
    // No grouping sign is written, although German would otherwise show 1.500.
    EXPECT_EQ(gapText(1500, german), "1500");
}

TEST(SetlistOrder, StoredOrderWithNewOnesOnTop) {
    // Loaded newest first: N (new), C, B, A; the user's order was B, A, C, and X is gone.
    const std::vector<PerformanceSetlist> loaded{named("N"), named("C"), named("B"), named("A")};
    EXPECT_EQ(names(applyCardOrder(loaded, {"B", "X", "A", "C"})), QStringList({"N", "B", "A", "C"}));
    // Without a stored order each setlist counts as new, so the loaded order comes back unchanged.
    EXPECT_EQ(names(applyCardOrder(loaded, {})), QStringList({"N", "C", "B", "A"}));
}

TEST(SetlistOrder, DraggedCardTakesTheHoveredPlace) {
    const QStringList ids{"A", "B", "C"};
    // The dragged id takes the index the hovered one had before the move. Going down it therefore
    // ends up behind the hovered card (A onto C gives B, C, A), going up in front of it (C onto A
    // gives C, A, B).
    EXPECT_EQ(moveOnEnter(ids, "A", "B"), QStringList({"B", "A", "C"}));
    EXPECT_EQ(moveOnEnter(ids, "A", "C"), QStringList({"B", "C", "A"}));
    EXPECT_EQ(moveOnEnter(ids, "C", "A"), QStringList({"C", "A", "B"}));
    // No value means there is nothing to move: a card over itself, no dragged id, or an id that is
    // not in the list.
    EXPECT_EQ(moveOnEnter(ids, "A", "A"), std::nullopt);
    EXPECT_EQ(moveOnEnter(ids, "", "B"), std::nullopt);
    EXPECT_EQ(moveOnEnter(ids, "Z", "B"), std::nullopt);
    // The id list leads: the unknown Z is skipped and the second B adds no second copy.
    EXPECT_EQ(names(inOrder({named("A"), named("B")}, {"B", "Z", "A", "B"})), QStringList({"B", "A"}));
}

TEST(SetlistOrder, EntryMoveLandsInFrontOfTheDestination) {
    // Titles tell the entries apart here, since they are all built with the same id.
    const auto titles = [](const std::vector<SetlistEntry>& list) {
        QStringList out;
        for (const auto& e : list) out << QString::fromStdString(e.songTitle);
        return out;
    };
    // The destination counts positions before the entry is taken out. Moving 0 to 2 puts a in
    // front of c, giving b, a, c, d, and 4, the list's size, means the end. Moving 1 to 1 or 1 to
    // 2 changes nothing but still succeeds.
    const std::tuple<int, int, QStringList> cases[] = {
        {2, 0, {"c", "a", "b", "d"}}, {0, 2, {"b", "a", "c", "d"}}, {0, 4, {"b", "c", "d", "a"}},
        {1, 1, {"a", "b", "c", "d"}}, {1, 2, {"a", "b", "c", "d"}},
    };
    for (const auto& [from, to, want] : cases) {
        std::vector<SetlistEntry> list;
        for (const char* t : {"a", "b", "c", "d"}) list.emplace_back("id", t, "", 120, 60, "");
        EXPECT_TRUE(moveEntry(list, from, to));
        EXPECT_EQ(titles(list), want) << from << "->" << to;
    }
    // With two entries the last valid source is 1, while the destination may equal the size, so 3
    // is the first one refused.
    std::vector<SetlistEntry> list(2);
    EXPECT_FALSE(moveEntry(list, 2, 0));
    EXPECT_FALSE(moveEntry(list, 0, 3));
}

TEST(SetlistArchivePlacement, NewFileAndReplacedFileAndRefusedFolder) {
    QTemporaryDir dir;
    const QString archive = dir.filePath("made.setlist.zip");
    const QString target = dir.filePath("out/Set.setlist.zip");
    QDir().mkpath(dir.filePath("out"));

    writeFile(archive, "first");
    ASSERT_TRUE(placeArchive(archive, target).ok());
    EXPECT_EQ(readFile(target), "first");
    // The archive is moved, not copied, which is why the next step has to write it again.
    EXPECT_FALSE(QFileInfo::exists(archive));

    writeFile(archive, "second");
    ASSERT_TRUE(placeArchive(archive, target).ok());
    EXPECT_EQ(readFile(target), "second");

    // A folder in the way: refused, the folder and the archive stay, no stray copy.
    const QString folder = dir.filePath("out/Busy.setlist.zip");
    // The subfolder makes the target a folder with content, and its survival shows that the
    // refused placement did not clear it away.
    QDir().mkpath(folder + "/inside");
    writeFile(archive, "third");
    const Status placed = placeArchive(archive, folder);
    EXPECT_FALSE(placed.ok());
    EXPECT_TRUE(placed.error().contains(folder)) << placed.error().toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/inside").isDir());
    EXPECT_EQ(readFile(archive), "third");
    // The two entries are Set.setlist.zip from the steps above and the Busy folder. Hidden files
    // are listed too, so a temporary copy with a leading dot would be counted.
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST(SaveDialog, ATypedNameMeansOneFileOrOneFolder) {
    QTemporaryDir dir;
    // The home folder is an argument, so "~" resolves inside the temporary folder and not in the
    // home of whoever runs the test.
    const QString home = dir.filePath("home"), here = dir.filePath("here");
    QDir().mkpath(home + "/Music");
    QDir().mkpath(here + "/Sets");
    using Kind = SaveTarget::Kind;
    // A name that leads to an existing folder means that folder. Anything else is a file whose
    // parent must exist, and it gets .zip unless it ends so in any letter case. A trailing slash
    // insists on a folder, so "Missing/" is an error and not Missing.zip.
    const struct {
        const char* typed;
        Kind kind;
        QString path;
    } cases[] = {
        {"Friday", Kind::file, here + "/Friday.zip"},
        {"Friday.setlist.zip", Kind::file, here + "/Friday.setlist.zip"},
        {"  Friday.ZIP ", Kind::file, here + "/Friday.ZIP"},
        {"Sets", Kind::folder, here + "/Sets"},
        {"Sets/Friday", Kind::file, here + "/Sets/Friday.zip"},
        {"../here/Sets/./Friday.zip", Kind::file, here + "/Sets/Friday.zip"},
        {"~", Kind::folder, home},
        {"~/Music/Gig", Kind::file, home + "/Music/Gig.zip"},
        {"~/Music/", Kind::folder, home + "/Music"},
        {"", Kind::error, {}},
        {"Nowhere/Friday.zip", Kind::error, {}},
        {"Missing/", Kind::error, {}},
    };
    for (const auto& c : cases) {
        const SaveTarget t = resolveSaveTarget(here, QString::fromUtf8(c.typed), home);
        EXPECT_EQ(t.kind, c.kind) << c.typed;
        EXPECT_EQ(t.path, c.path) << c.typed;
        EXPECT_EQ(t.error.isEmpty(), c.kind != Kind::error) << c.typed;
    }
    const QString absolute = dir.filePath("elsewhere.zip");
    // An absolute path ignores the current folder, and the file itself need not exist yet.
    EXPECT_EQ(resolveSaveTarget(here, absolute, home).path, absolute);
    EXPECT_EQ(resolveSaveTarget(here, "Nowhere/Friday.zip", home).error, "There is no folder " + here + "/Nowhere.");
}

TEST(SaveDialog, AnExistingFileIsReplacedOnlyOnceConfirmed) {
    QTemporaryDir dir;
    writeFile(dir.filePath("Friday.zip"), "older");
    QDir().mkpath(dir.filePath("Sets"));
    SaveDialogModel box;
    box.start(dir.path(), "Friday.zip");
    EXPECT_EQ(box.folder(), dir.path());
    ASSERT_EQ(box.entries().size(), 2);
    // Folders come before files, otherwise Friday.zip would precede Sets.
    EXPECT_EQ(box.entries()[0].value<FolderEntry>().name, "Sets");
    EXPECT_TRUE(box.entries()[0].value<FolderEntry>().isFolder);
    EXPECT_FALSE(box.entries()[1].value<FolderEntry>().isFolder);

    // The first accept returns no path and asks instead; the second one, with the name unchanged,
    // counts as the answer and returns it.
    EXPECT_EQ(box.accept(), std::nullopt);
    EXPECT_EQ(box.notice(), "Friday.zip already exists. Replace it?");
    EXPECT_EQ(box.acceptLabel(), "Replace");
    EXPECT_EQ(box.accept(), dir.filePath("Friday.zip"));

    // A new name asks anew; a name that cannot be saved says why and stays.
    box.setFileName("Nowhere/x");
    EXPECT_EQ(box.acceptLabel(), "Save");
    EXPECT_EQ(box.accept(), std::nullopt);
    EXPECT_TRUE(box.notice().startsWith("There is no folder ")) << box.notice().toStdString();
    box.openFolder("Sets");
    EXPECT_EQ(box.folder(), dir.filePath("Sets"));
    box.goUp();
    EXPECT_EQ(box.folder(), dir.path());
}

TEST(SongList, LinesAreCutAtEveryLineEndAndTrimmed) {
    const std::pair<QString, QStringList> cases[] = {
        {"One | A\nTwo\n\n   \n\tThree | C  ", {"One | A", "Two", "Three | C"}},
        {"Solo", {"Solo"}},
        {"One\r\nTwo\r\n", {"One", "Two"}},
        {"One\rTwo\r\rThree", {"One", "Two", "Three"}},
        {" \t\n\r\n \n", {}},
        {"", {}},
    };
    // \r\n, \n and a lone \r each end a line, and lines that are blank after trimming are dropped.
    for (const auto& [text, lines] : cases) EXPECT_EQ(songLines(text), lines) << text.toStdString();

    // A long paste is not cut short, and the last line end adds no empty song.
    QString many;
    for (int i = 1; i <= 201; ++i) many += QStringLiteral("Song %1 | Band\r\n").arg(i);
    EXPECT_EQ(songLines(many).size(), 201);
}

// Bars at the very start are skipped, so "||Name" has the title Name, and later bars stay in the
// artist. A blank between two bars does count as a part, so "| |Name" has an empty title. A line
// of nothing but bars is kept whole as the title.
TEST(SongList, TitleAndArtistAreSplitAtTheFirstBar) {
    const std::pair<const char*, SongLine> cases[] = {
        {"Hold On | The Band", {"Hold On", "The Band"}},
        {"Title|Artist", {"Title", "Artist"}},
        {"Title | Artist | Live", {"Title", "Artist | Live"}},
        {"Just A Title", {"Just A Title", ""}},
        {"Title |", {"Title", ""}},
        {"| Name", {"Name", ""}},
        {"||Name", {"Name", ""}},
        {"|||", {"|||", ""}},
        {"| |Name", {"", "Name"}},
        {"\tTabbed\t|\tArtist\t", {"Tabbed", "Artist"}},
    };
    for (const auto& [line, want] : cases) {
        const SongLine got = splitSongLine(QString::fromUtf8(line));
        EXPECT_EQ(got.title, want.title) << line;
        EXPECT_EQ(got.artist, want.artist) << line;
    }
}

TEST(PlayedLength, ATrimmedSongCountsWhatItPlays) {
    const TrimLookup trims = [](const std::string& id) -> std::optional<TrimSettings> {
        if (id == "cut") return TrimSettings{5.0, 20.0};
        if (id == "long") return TrimSettings{0.0, 500.0}; // past the song's end
        return std::nullopt;
    };
    SetlistEntry cut("cut", "Cut", "", 120, 42.0, "");
    SetlistEntry whole("whole", "Whole", "", 120, 42.0, "");
    SetlistEntry longer("long", "Long", "", 120, 42.0, "");
    // Shares the id of the trimmed song, so the 30 second override has to win over the 15 seconds
    // the trim would give.
    SetlistEntry overridden("cut", "Cut", "", 120, 42.0, "");
    overridden.durationOverride = 30.0;
    const auto click = SetlistEntry::dummy("Click", "", 90, TimeSignature::common, true, {}, {}, "");
    // The trim runs from 5 to 20 seconds, which leaves 15 of the 42.
    EXPECT_DOUBLE_EQ(playedSeconds(cut, trims), 15.0);
    EXPECT_DOUBLE_EQ(playedSeconds(whole, trims), 42.0);
    EXPECT_DOUBLE_EQ(playedSeconds(longer, trims), 42.0);
    EXPECT_DOUBLE_EQ(playedSeconds(overridden, trims), 30.0);
    EXPECT_DOUBLE_EQ(playedSeconds(click, trims), 0.0);
    // With an empty lookup no trim is known, and the full length counts.
    EXPECT_DOUBLE_EQ(playedSeconds(cut, {}), 42.0);
    // 15 + 42 + 0 seconds: the click entry has no length of its own and adds nothing.
    EXPECT_EQ(playedDurationText(PerformanceSetlist("Set", {cut, whole, click}), trims), "0:57");
}
