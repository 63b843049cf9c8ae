// The editors' rules without a screen: the trim editor's times, the stem an
// analysis reads, and the section rows as typed, added and deleted.
#include "app/editor/EditorLogic.h"
#include "app/editor/SectionListModel.h"
#include "tests/app/editor/EditorRig.h"

#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace vellor::editor::test {
namespace {

using vellor::test::writeFile;

// Cases whose tenth would round up show the cut: 125.99 gives "2:05.9", where rounding would give
// "2:06.0". Minutes are not carried into hours, so 6000 seconds reads "100:00.0", and NaN and both
// infinities read as zero.
TEST(TrimTime, MinutesSecondsAndTenthsTruncated) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00.0"},         {65.37, "1:05.3"}, {125.99, "2:05.9"}, {6000, "100:00.0"},
        {50, "0:50.0"},        {150, "2:30.0"},   {100, "1:40.0"},    {std::nan(""), "0:00.0"},
        {INFINITY, "0:00.0"},  {-INFINITY, "0:00.0"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(trimTime(seconds), QString::fromLatin1(text)) << seconds;
}

// The result is an index into allKeys(), or -1 when the stored text matches none. The root letter
// may be in either case, but a lone m after it may not: "Dm" is minor while "CM" is major. A bare
// root such as "g" means major, and a trailing blank is ignored.
TEST(KeyChoice, StoredShortFormsPickTheirKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"D", "D major"},      {"Eb minor", "Eb minor"}, {"Dm", "D minor"},    {"f# min", "F# minor"},
        {"Bb maj", "Bb major"}, {"A minor ", "A minor"}, {"CM", "C major"},    {"g", "G major"},
        {"H-Moll", nullptr},   {"D dorian", nullptr},   {"", nullptr},        {"X", nullptr}};
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(keyChoice(QString::fromUtf8(stored)), shown ? allKeys().indexOf(QString::fromLatin1(shown)) : -1)
            << stored;
}

// The third case shows that the order is not alphabetical: with drums, other and bass present,
// other.wav is chosen. Matching is case-sensitive for the extension too, so Guitar.WAV alone
// yields nothing.
TEST(AnalysisStem, PreferredNamesFirstThenTheFirstLowerCaseWav) {
    struct Case {
        QStringList files;
        const char* chosen; // null: none
    };
    const Case cases[] = {
        {{"drums.wav", "vocals.wav"}, "vocals.wav"},
        {{"bass.wav", "drums.wav"}, "bass.wav"},
        {{"drums.wav", "other.wav", "bass.wav"}, "other.wav"},
        {{"piano.m4a", "guitar.wav"}, "guitar.wav"},
        {{"Guitar.WAV"}, nullptr},
        {{"VOCALS.WAV"}, nullptr},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh package for each case keeps one case's files from being found by the next.
        QTemporaryDir package;
        QDir().mkpath(package.filePath("stems"));
        // Four bytes are enough, because the choice rests on the file's name and kind and not on
        // playable audio.
        for (const QString& f : c.files) writeFile(QDir(package.filePath("stems")).filePath(f), "RIFF");
        const auto chosen = analysisStem(package.path());
        SCOPED_TRACE(c.files.join(", ").toStdString());
        if (c.chosen)
            EXPECT_EQ(chosen, QDir(package.filePath("stems")).filePath(QString::fromLatin1(c.chosen)));
        else
            EXPECT_EQ(chosen, std::nullopt);
    }
    // Unlike the empty case in the table, this package has no stems folder at all. Both functions
    // must take that as "none" and not as an error.
    QTemporaryDir noStems;
    EXPECT_EQ(analysisStem(noStems.path()), std::nullopt);
    EXPECT_TRUE(wavStems(noStems.path()).isEmpty());
}

TEST(AnalysisStem, AFifoOrALinkOutOfThePackageIsLeftOutAndNamed) {
    QTemporaryDir outside;
    writeFile(outside.filePath("secret.wav"), "RIFF");
    // Both kinds of entry bear the most preferred name, so a check of the name alone would choose
    // them.
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link out");
        QTemporaryDir package;
        QDir().mkpath(package.filePath("stems"));
        const QString vocals = package.filePath("stems/vocals.wav");
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(vocals).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(outside.filePath("secret.wav"), vocals));
        // The capture has to exist before the call, since the warning is logged while
        // analysisStem() runs.
        LogCapture logs{true};
        QString refusal;
        // Returns at once (a FIFO is never opened for reading).
        EXPECT_EQ(analysisStem(package.path(), &refusal), std::nullopt);
        EXPECT_EQ(refusal, fifo ? "vocals.wav left out: not a regular file"
                                : "vocals.wav left out: a link that leaves the song's folder");
        EXPECT_TRUE(logs.contains("⚠️ Left out"));
        // A regular stem beside it is taken.
        writeFile(package.filePath("stems/bass.wav"), "RIFF");
        // The refused vocals.wav is still in place here, so this shows that it is passed over and
        // does not end the search.
        EXPECT_EQ(analysisStem(package.path()), package.filePath("stems/bass.wav"));
    }
}

QStringList names(const SectionListModel& m) {
    QStringList out;
    for (const auto& r : m.rows()) out << r.name;
    return out;
}

// Reads through data() and a role, as a view does, so the tests see the model's formatted text and
// not the raw number in the row.
QString cell(const SectionListModel& m, int row, SectionListModel::Role role) {
    return m.data(m.index(row), role).toString();
}

// A new section starts one bar after the end of the last row and spans eight bars; in an empty
// list it covers bars 1 to 8.
TEST(SectionRows, AddingFollowsTheLastRowAndCountsVerses) {
    SectionListModel rows;
    rows.addSection();
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows.rows()[0].name, "verse 1");
    EXPECT_EQ(rows.rows()[0].startBar, 1);
    EXPECT_EQ(rows.rows()[0].endBar, 8);
    EXPECT_EQ(cell(rows, 0, SectionListModel::BarCountTextRole), "8");

    // The last row by position, not the largest end; "Verse 2" is no verse.
    rows.replace({{"verse 1", 1, 64, 1}, {"Verse 2", 33, 40, 1}});
    rows.addSection();
    // Only the lower-case "verse 1" counts, so the new name is "verse 2". Its start is 40 + 1 =
    // 41; going by the largest end, 64, would have given 65.
    EXPECT_EQ(names(rows), (QStringList{"verse 1", "Verse 2", "verse 2"}));
    EXPECT_EQ(rows.rows()[2].startBar, 41);
    EXPECT_EQ(rows.rows()[2].endBar, 48);
}

TEST(SectionRows, TypedBarsFollowTheLocaleAndSaturate) {
    // In German the dot groups thousands and the comma marks decimals, so "1.234" below means
    // 1234. The scope must outlive every typed or formatted number in the test.
    LocaleScope german("de_DE");
    SectionListModel rows;
    // The repeat count of 3 is deliberate: the loop at the end of the test expects 1 for this row
    // too.
    rows.replace({{"intro", 1, 8, 3}});
    const QString id = rows.rows()[0].id;

    rows.setStartText(id, "1.234"); // grouping
    EXPECT_EQ(rows.rows()[0].startBar, 1234);
    EXPECT_EQ(cell(rows, 0, SectionListModel::StartTextRole), "1.234");
    EXPECT_EQ(cell(rows, 0, SectionListModel::BarCountTextRole), "0"); // end before start

    rows.setStartText(id, "abc"); // not a number: unchanged
    EXPECT_EQ(rows.rows()[0].startBar, 1234);

    rows.setStartText(id, "9");
    rows.setEndText(id, "2147483647");
    // Both ends count, so this is 2147483647 - 9 + 1. The section added next starts one past the
    // 32-bit maximum, which shows that bars are held in 64 bits.
    EXPECT_EQ(cell(rows, 0, SectionListModel::BarCountTextRole), "2147483639");
    rows.addSection();
    EXPECT_EQ(rows.rows()[1].startBar, 2147483648LL);
    EXPECT_EQ(rows.rows()[1].endBar, 2147483655LL);

    const QString last = rows.rows()[1].id;
    rows.setEndText(last, "99999999999999999999999");
    EXPECT_EQ(rows.rows()[1].endBar, std::numeric_limits<std::int64_t>::max());
    // With the end at the 64-bit maximum and the start far below zero, the true count would not
    // fit in 64 bits, so the shown count is held at the maximum.
    rows.setStartText(last, "-99999999999999999999999");
    EXPECT_EQ(cell(rows, 1, SectionListModel::BarCountTextRole),
              QString::number(std::numeric_limits<std::int64_t>::max()));
    // The bar after the maximum does not exist, so the new row's start and end both stay at the
    // maximum and it counts one bar instead of wrapping to a negative number.
    rows.addSection();
    EXPECT_EQ(rows.rows()[2].startBar, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(rows.rows()[2].endBar, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(cell(rows, 2, SectionListModel::BarCountTextRole), "1");

    // Every saved section has repeat count 1.
    for (const auto& s : rows.toSections()) EXPECT_EQ(s.repeatCount, 1);
}

TEST(SectionRows, DeletingByIdKeepsTheOthersAndTheirParity) {
    SectionListModel rows;
    rows.replace({{"intro", 1, 8, 1}, {"Chorus A", 9, 16, 2}, {"outro", 17, 24, 1}});
    // This is a copy, so the removed row's id and the later rows' values are still at hand after
    // the model changes.
    const auto before = rows.rows();
    rows.remove(before[0].id);
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.rows()[0], before[1]);
    EXPECT_EQ(rows.rows()[1], before[2]);
    // Parity follows the current position: "Chorus A" moved from row 1 to row 0 and so is no
    // longer odd.
    EXPECT_FALSE(rows.data(rows.index(0), SectionListModel::OddRole).toBool());
    EXPECT_TRUE(rows.data(rows.index(1), SectionListModel::OddRole).toBool());
    rows.remove(before[0].id); // gone already: nothing happens
    EXPECT_EQ(rows.count(), 2);

    // A name outside the offered ones is the picker's first item, selected.
    const QStringList choices = rows.data(rows.index(0), SectionListModel::NameChoicesRole).toStringList();
    EXPECT_EQ(choices.size(), 17);
    EXPECT_EQ(choices.front(), "Chorus A");
    EXPECT_EQ(rows.data(rows.index(0), SectionListModel::NameIndexRole).toInt(), 0);
    // "outro" is an offered name, so nothing is put in front of its choices and its index is the
    // plain one in sectionNames().
    EXPECT_EQ(rows.data(rows.index(1), SectionListModel::NameIndexRole).toInt(), sectionNames().indexOf("outro"));
    // An empty name adds no item of its own: the picker offers just the standard names with none
    // selected.
    rows.setName(rows.rows()[0].id, "");
    EXPECT_EQ(rows.data(rows.index(0), SectionListModel::NameChoicesRole).toStringList(), sectionNames());
    EXPECT_EQ(rows.data(rows.index(0), SectionListModel::NameIndexRole).toInt(), -1);
}

} // namespace
} // namespace vellor::editor::test
