// The stage screen's derived texts, the visual click's beat cells, and notes
// cut into pieces that no layout of any size or shape can make long.
#include "app/live/LiveText.h"
#include "app/live/NotesPieces.h"
#include "app/ui/ChannelDisplay.h"
#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellor::live {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LiveText, TimesCountInOffsetsTempoAndPosition) {
    EXPECT_EQ(ui::formatTime(90.7), "1:30");
    EXPECT_EQ(ui::formatTime(3600), "60:00");
    EXPECT_EQ(ui::formatTime(kNaN), "0:00");
    EXPECT_EQ(ui::formatTime(-3), "0:00");

    const std::pair<int, int> cycle[] = {{0, 1}, {1, 2}, {2, 4}, {4, 0}, {3, 2}, {-1, 2}, {8, 2}};
    for (auto [from, to] : cycle) EXPECT_EQ(nextCountInBars(from), to) << from;
    EXPECT_EQ(countInFace(0), "OFF");
    EXPECT_EQ(countInFace(3), "3");
    EXPECT_EQ(countInHelp(0), "Count-in bars: off");
    EXPECT_EQ(countInHelp(1), "Count-in bars: 1 bar");
    EXPECT_EQ(countInHelp(4), "Count-in bars: 4 bars");

    const std::pair<double, const char*> offsets[] = {{0, "+0"}, {0.01, "+10"}, {-0.02, "-20"}, {-0.0001, "0"}};
    for (auto [s, text] : offsets) EXPECT_EQ(beatOffsetText(s), text) << s;

    EXPECT_EQ(clickBpmText(std::nullopt), "BPM");
    EXPECT_EQ(clickBpmText(100.1), "100.1");
    EXPECT_FALSE(clickBpmDiffers(120.04, 120));
    EXPECT_TRUE(clickBpmDiffers(120.1, 120));
    EXPECT_TRUE(clickBpmDiffers(119.9, 120));
    EXPECT_FALSE(clickBpmDiffers(std::nullopt, 120));

    EXPECT_EQ(positionText(2, 12), "3 / 12");
    EXPECT_EQ(positionText(0, 0), "1 / 0");
    const std::pair<double, const char*> gaps[] = {{2.3, "3"}, {3.0, "3"}, {0.05, "1"}, {0, "0"}, {-0.1, "0"}};
    for (auto [s, text] : gaps) EXPECT_EQ(gapText(s), text) << s;
    EXPECT_EQ(ui::wholeBpmText(127.9, {}), "128");
    EXPECT_EQ(ui::wholeBpmText(kNaN, {}), "");
    EXPECT_EQ(shownBeats(0), 4);
    EXPECT_EQ(shownBeats(-2), 4);
    EXPECT_EQ(shownBeats(6), 6);
}

TEST(LiveText, BeatCellsLightTheCurrentBeatOnlyWhileRunning) {
    struct Case {
        int beat, active;
        bool running, pulse;
        bool lit, accent;
        double dot, scale;
    };
    const Case cases[] = {
        {1, 1, true, true, true, true, 22, 1.4},     // downbeat, pulse up
        {1, 1, true, false, true, true, 22, 1.15},   // downbeat, pulse down
        {2, 2, true, true, true, false, 16, 1.4},
        {2, 1, true, true, false, false, 16, 1.0},   // another beat
        {1, 1, false, true, false, true, 22, 1.0},   // stopped or paused: nothing lit
        {3, 5, true, true, false, false, 16, 1.0},   // a beat past the bar lights nothing
    };
    for (const auto& c : cases) {
        const BeatCell cell = beatCell(c.beat, c.active, c.running, c.pulse);
        EXPECT_EQ(cell.lit, c.lit) << c.beat << "/" << c.active;
        EXPECT_EQ(cell.accent, c.accent);
        EXPECT_EQ(cell.dot, c.dot);
        EXPECT_EQ(cell.dotScale, c.scale);
    }
    const BeatCell up = beatCell(1, 1, true, true);
    EXPECT_EQ(up.glow, 36);
    EXPECT_EQ(up.highlight, 8);
    EXPECT_EQ(up.glowOpacity, 0.8);
    EXPECT_EQ(up.highlightScale, 1.2);
    const BeatCell down = beatCell(2, 2, true, false);
    EXPECT_EQ(down.glow, 28);
    EXPECT_EQ(down.glowOpacity, 0.3);
    EXPECT_EQ(down.highlightScale, 0.8);
}

// Every piece is short in characters and lines and holds few emoji and
// marks, and the pieces give back the text: a line cut in pieces joins
// without a break, lines between pieces with one.
TEST(LiveText, NotesPiecesBoundEveryLayoutAndKeepOrdinaryNotesWhole) {
    const QString lyrics = QStringLiteral("[Verse 1]\nWoke up to the sound 🚂 of the midnight train\n\n[Chorus]\nCarry me home\n");
    QString word(1024 * 1024, QLatin1Char('a'));
    word.replace(kNotesPieceCost - 1, 2, QStringLiteral("🎸")); // a surrogate pair across the first cut
    QString lines;
    while (lines.size() < 1024 * 1024) lines += QStringLiteral("Verse two: drop the capo and watch the singer\n");
    QString prose;
    while (prose.size() < 3 * kNotesPieceCost) prose += QStringLiteral("keep the groove steady here ");
    const QString blankLines(5000, QLatin1Char('\n'));
    QString emoji;
    for (int n = 1; n <= 4000; ++n) {
        const char32_t c = 0x1F300 + n % 0x350;
        emoji += QString::fromUcs4(&c, 1) + (n % 8 ? "" : " ");
    }
    QString marks; // 40 words of 10,000 combining marks
    for (int w = 0; w < 40; ++w) {
        marks += (w ? QStringLiteral(" a") : QStringLiteral("a"));
        for (int m = 0; m < 10000; ++m) marks += QChar(0x0300 + (w + m) % 0x70);
    }
    // One grapheme: a letter under 11,000,000 marks from outside the basic
    // plane (U+1D167), costing more than an int can count.
    constexpr qsizetype kHeavyMarks = 11'000'000;
    QString heavy(1 + 2 * kHeavyMarks, Qt::Uninitialized);
    heavy[0] = QLatin1Char('a');
    for (qsizetype m = 0; m < kHeavyMarks; ++m) {
        heavy[1 + 2 * m] = QChar::highSurrogate(0x1D167);
        heavy[2 + 2 * m] = QChar::lowSurrogate(0x1D167);
    }
    QString family; // emoji of several characters: a family, a flag, a skin tone
    while (family.size() < 20000) family += QStringLiteral("👨‍👩‍👧 🏳️‍🌈 👍🏽 ");
    struct Case {
        const char* name;
        QString text;
        QString joiner; // between the pieces
        int pieces;     // 0: more than one
    };
    const Case cases[] = {
        {"ordinary lyrics", lyrics, "", 1},
        {"a word of a megabyte", word, "", 0},
        {"a megabyte of lines", lines, "\n", 0},
        {"one long line of words", prose, "", 0},
        {"blank lines only", blankLines, "\n", 0},
        {"4,000 emoji", emoji, "", 0},
        {"words of 10,000 combining marks", marks, "", 0},
        {"a letter under 11,000,000 marks outside the basic plane", heavy, "", 0},
        {"emoji of many characters", family, "", 0},
        {"nothing", QString(), "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList pieces = notesPieces(c.text);
        if (c.pieces > 0) {
            EXPECT_EQ(pieces.size(), c.pieces);
        } else if (c.pieces == 0) {
            EXPECT_GT(pieces.size(), 1);
        } else {
            EXPECT_TRUE(pieces.isEmpty());
        }
        EXPECT_EQ(pieces.join(c.joiner), c.text);
        for (const QString& piece : pieces) {
            ASSERT_LE(piece.size(), kNotesPieceCost);
            ASSERT_LT(piece.count(QLatin1Char('\n')), kNotesPieceLines);
            ASSERT_FALSE(!piece.isEmpty() && piece.back().isHighSurrogate());
            ASSERT_FALSE(!piece.isEmpty() && piece.front().isLowSurrogate());
            qsizetype wide = 0, marked = 0;
            for (const char32_t ch : piece.toUcs4()) {
                wide += ch > 0xFFFF;
                marked += QChar::category(ch) == QChar::Mark_NonSpacing;
            }
            ASSERT_LE(wide, kNotesPieceCost / kNotesEmojiCost);
            ASSERT_LE(marked, kNotesPieceCost / kNotesMarkCost);
        }
    }
    // A long line of words is cut after a space, never inside a word; an
    // emoji of several characters stays whole.
    for (const QString& piece : notesPieces(prose).mid(0, 2)) EXPECT_TRUE(piece.endsWith(QLatin1Char(' ')));
    for (const QString& piece : notesPieces(family)) EXPECT_TRUE(piece.endsWith(QLatin1Char(' ')));
}

// A long text is cut on a worker: the list is empty until its pieces come,
// and a text set meanwhile wins over them.
TEST(LiveText, NotesPiecesCutALongTextAwayFromTheCaller) {
    NotesPieces model;
    const QString big(NotesPieces::kCutAtOnce + 1, QLatin1Char('x'));
    model.setText(big);
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_TRUE(test::waitFor([&] { return model.rowCount() > 0; }));
    QStringList pieces;
    for (int row = 0; row < model.rowCount(); ++row) pieces.append(model.piece(row));
    EXPECT_EQ(pieces.join(QString()), big);

    model.setText(big + QLatin1Char('y'));
    model.setText(QStringLiteral("Capo 2"));
    test::pumpEvents(std::chrono::milliseconds(300));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0), model.roleNames().key("piece")).toString(), "Capo 2");
}

// A selection runs across pieces: a drag over lines 122 to 129 of a lyric
// of 700 lines (a few lines a piece, for their emoji) copies those lines whole, and
// Select All copies the whole text.
TEST(LiveText, ASelectionAcrossPiecesCopiesTheTextWhole) {
    QStringList lines;
    for (int n = 1; n <= 700; ++n) lines.append(QStringLiteral("Line %1: carry me home 🚂🎸🥁").arg(n));
    const QString lyric = lines.join(QLatin1Char('\n'));
    NotesPieces model;
    model.setText(lyric);
    ASSERT_GT(model.rowCount(), 1);
    const auto lineAt = [&](int line) { // the piece holding a line, and where it starts in it
        const qsizetype at = lyric.indexOf(lines[line - 1] + QLatin1Char('\n'));
        for (int row = 0; row < model.rowCount(); ++row) {
            const NotesSpan span = model.spans()[row];
            if (at >= span.start && at < span.start + span.length) return std::pair(row, int(at - span.start));
        }
        return std::pair(-1, 0);
    };
    const auto [firstRow, firstAt] = lineAt(122);
    const auto [lastRow, lastAt] = lineAt(130);
    ASSERT_LT(firstRow, lastRow);
    model.press(firstRow, firstAt);
    model.drag(lastRow, lastAt - 1); // the end of line 129
    const QString expected = lines.mid(121, 8).join(QLatin1Char('\n'));
    EXPECT_EQ(model.selectedText(), expected);
    // Each piece shows its part: the first from the press to its end, the
    // last from its start.
    const QHash<int, QByteArray> roles = model.roleNames();
    const auto part = [&](int row, const char* role) { return model.data(model.index(row), roles.key(role)).toInt(); };
    EXPECT_EQ(part(firstRow, "selectedFrom"), firstAt);
    EXPECT_EQ(part(firstRow, "selectedTo"), model.spans()[firstRow].length);
    EXPECT_EQ(part(lastRow, "selectedFrom"), 0);
    EXPECT_EQ(part(lastRow, "selectedTo"), lastAt - 1);
    model.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    model.selectAll();
    model.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lyric);
    // A new text selects nothing.
    model.setText(QStringLiteral("Capo 2"));
    EXPECT_TRUE(model.selectedText().isEmpty());
}

} // namespace
} // namespace vellor::live
