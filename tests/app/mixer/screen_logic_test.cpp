// The mixer screen's rules without a window: strip widths, drag reordering,
// the kept stem order, stem names and keys, the count-in cycle and texts, the
// count-in overlay's beat, and the tap-tempo series.
#include "app/mixer/ChannelRowLogic.h"
#include "app/mixer/TransportLogic.h"
#include "app/ui/StemNaming.h"
#include "app/ui/StemOrder.h"
#include "platform/core/Text.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellor::mixer {
namespace {

// The stems' names and order, shared with the song page.
using ui::isAcceptedStemFile;
using ui::defaultStemName;
using ui::stemDisplayName;
using ui::stemKey;
using ui::nameMatchesExistingStem;
using ui::stemSummaryText;
using ui::moveOnDragEnter;
using ui::arrangedNames;
using ui::deleteStemMessage;

// Keys the instruments by name, so a name given twice leaves one entry.
Song songWith(std::initializer_list<const char*> names) {
    Song s;
    s.id = "s";
    for (const char* n : names) s.instruments[n].name = n;
    return s;
}

QStringList list(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << QString::fromLatin1(n);
    return out;
}

// The expected numbers fit this rule: a strip takes rowWidth / (stems + 2) but at least 64, and an
// infinite row falls back to 64. The click-only strip is 1.5 times the strip, capped at (rowWidth
// - 1) / 2 and then raised to at least 120, so the floor wins over the cap in a row of width 0.
TEST(ChannelRow, StripWidths) {
    struct Row { double rowWidth; int stems; double width, clickOnly; };
    const double inf = std::numeric_limits<double>::infinity();
    // 1000 / (3 + 2) = 200, and 200 * 1.5 = 300. 300 / 5 = 60 is raised to 64, whose 96 is raised
    // to 120. With one stem 333.3 * 1.5 = 500 passes the cap, 999 / 2 = 499.5.
    for (const Row& r : {Row{1000, 3, 200, 300}, Row{300, 3, 64, 120}, Row{1200, 4, 200, 300},
                         Row{1200, 10, 100, 150}, Row{600, 10, 64, 120}, Row{1000, 1, 1000.0 / 3, 499.5},
                         Row{941, 0, 470.5, 470}, Row{0, 0, 64, 120}, Row{inf, 2, 64, 120}}) {
        EXPECT_DOUBLE_EQ(stripWidth(r.rowWidth, r.stems), r.width) << r.rowWidth << " / " << r.stems;
        EXPECT_DOUBLE_EQ(clickOnlyStripWidth(stripWidth(r.rowWidth, r.stems), r.rowWidth), r.clickOnly) << r.rowWidth;
    }
}

// The dragged name takes the index the entered name had, and the names between shift by one.
// Dragging left therefore puts it before the entered name, dragging right puts it after. A name
// dragged onto itself, or an unknown name on either side, changes nothing.
TEST(ChannelRow, DragEnterMovesTheDraggedNameIntoTheEnteredPlace) {
    const QStringList start = list({"bass", "drums", "guitar", "other", "piano", "vocals"});
    struct Row { const char* dragged; const char* entered; QStringList after; };
    for (const Row& r : {Row{"vocals", "drums", list({"bass", "vocals", "drums", "guitar", "other", "piano"})},
                         Row{"bass", "piano", list({"drums", "guitar", "other", "piano", "bass", "vocals"})},
                         Row{"guitar", "guitar", start}, Row{"synth", "bass", start}, Row{"bass", "synth", start}}) {
        QStringList order = start;
        const bool moved = moveOnDragEnter(order, r.dragged, r.entered);
        // The return value has to agree with the list: true exactly when the order changed.
        EXPECT_EQ(moved, order != start);
        EXPECT_EQ(order, r.after) << r.dragged << " -> " << r.entered;
    }
    // A drag that passes over several strips moves once for each strip it enters.
    QStringList order = start;
    // Vocals starts at index 5 and takes piano's place 4, then other's 3, then guitar's 2; the
    // strips it passed keep their order among themselves.
    for (const char* entered : {"piano", "other", "guitar"}) moveOnDragEnter(order, "vocals", entered);
    EXPECT_EQ(order, list({"bass", "drums", "vocals", "guitar", "other", "piano"}));
}

// The saved order is a preference and the song decides what exists: an empty order gives name
// order, and a name saved twice counts at its first place.
TEST(ChannelRow, ArrangedNamesKeepEveryInstrumentOnce) {
    const Song song = songWith({"bass", "drums", "vocals", "keys"});
    struct Row { QStringList order, expected; };
    for (const Row& r : {Row{{}, list({"bass", "drums", "keys", "vocals"})},
                         Row{list({"vocals", "bass", "drums", "keys"}), list({"vocals", "bass", "drums", "keys"})},
                         // A saved name the song no longer has is dropped; new ones follow in name order.
                         Row{list({"vocals", "gone", "drums"}), list({"vocals", "drums", "bass", "keys"})},
                         Row{list({"drums", "drums", "bass"}), list({"drums", "bass", "keys", "vocals"})}})
        EXPECT_EQ(arrangedNames(song, r.order), r.expected) << r.order.join(',').toStdString();
}

TEST(ChannelRow, DeleteConfirmationNamesTheStem) {
    EXPECT_EQ(deleteStemMessage("bass"), "Remove \"bass\" from this song? The audio file will be deleted.");
}

// A proposed name loses the folder, the last extension and a lower-case "_stem" ending, and its
// underscores become spaces; "_STEM" stays as part of the name. The key is the trimmed name in
// lower case with underscores for spaces, so a file name with nothing left gives an empty key too.
TEST(StemNames, ProposedNamesKeysAndClashes) {
    struct Row { const char* file; const char* proposed; const char* key; };
    for (const Row& r : {Row{"/in/Synth_Pad_stem.wav", "Synth Pad", "synth_pad"},
                         Row{"Lead_Vox_stem.wav", "Lead Vox", "lead_vox"},
                         Row{"Bass_STEM.aiff", "Bass STEM", "bass_stem"},
                         Row{"click.aif", "click", "click"},
                         Row{"_stem_.wav", "", ""},
                         Row{"my.song.mp3", "my.song", "my.song"}}) {
        EXPECT_EQ(defaultStemName(r.file), r.proposed) << r.file;
        EXPECT_EQ(stemKey(defaultStemName(r.file)), r.key) << r.file;
    }
    EXPECT_EQ(stemDisplayName("  \tPad  "), "Pad");
    EXPECT_EQ(stemKey("  Pad  "), "pad");
    EXPECT_EQ(stemDisplayName("\nPad "), "\nPad"); // line breaks are not trimmed

    // Numbering starts at 2 and goes on to the first free number: "vocals" and "vocals_2" are
    // taken, so the result is "vocals_3". A free name comes back unchanged.
    const std::set<QString> taken{"vocals", "vocals_2", "lead_vox"};
    auto isTaken = [&](const QString& k) { return taken.count(k) != 0; };
    EXPECT_EQ(text::uniqueName("vocals", isTaken), "vocals_3");
    EXPECT_EQ(text::uniqueName("lead_vox", isTaken), "lead_vox_2");
    EXPECT_EQ(text::uniqueName("pad", isTaken), "pad");

    // The clash check trims and ignores case, but does not treat a space as an underscore: "Synth
    // Pad" matches "synth pad", while "Lead Vox" does not match "lead_vox".
    const std::set<std::string> keys{"vocals", "lead_vox", "synth pad"};
    struct Warn { const char* name; bool warns; };
    for (const Warn& w : {Warn{"Vocals", true}, Warn{" vocals\t", true}, Warn{"Lead Vox", false},
                          Warn{"Synth Pad", true}, Warn{"bass", false}})
        EXPECT_EQ(nameMatchesExistingStem(w.name, keys), w.warns) << w.name;

    EXPECT_EQ(stemSummaryText(1, "Night Drive"), "Adding 1 stem to \"Night Drive\"");
    EXPECT_EQ(stemSummaryText(3, "Night Drive"), "Adding 3 stems to \"Night Drive\"");

    // Case does not matter in the extension, but the dot does: a bare "wav" is refused, and in
    // "a.wav.txt" the last extension decides.
    for (const char* accepted : {"take1.WAV", "synth.Flac", "a.aif", "a.aiff", "a.m4a", "a.mp3"})
        EXPECT_TRUE(isAcceptedStemFile(accepted)) << accepted;
    for (const char* refused : {"notes.txt", "wav", "a.ogg", "a.wav.txt"}) EXPECT_FALSE(isAcceptedStemFile(refused)) << refused;
}

// The cycle runs 0, 1, 2, 4 and back to 0. Values outside it also go to 0, so a count of 3 still
// has a way out, and a negative count reads as off.
TEST(MixerTransport, CountInCycleAndTexts) {
    struct Row { int bars, next; const char* label; const char* help; };
    for (const Row& r : {Row{0, 1, "—", "Count-in: OFF (click to enable)"},
                         Row{1, 2, "1", "Count-in: 1 bar (click to change)"},
                         Row{2, 4, "2", "Count-in: 2 bars (click to change)"},
                         Row{4, 0, "4", "Count-in: 4 bars (click to change)"},
                         Row{3, 0, "3", "Count-in: 3 bars (click to change)"},
                         Row{-1, 0, "—", "Count-in: OFF (click to enable)"}}) {
        EXPECT_EQ(nextCountInBars(r.bars), r.next) << r.bars;
        EXPECT_EQ(countInLabel(r.bars), QString::fromUtf8(r.label)) << r.bars;
        EXPECT_EQ(countInHelp(r.bars), r.help) << r.bars;
    }
    struct Tempo { double bpm; const char* text; };
    // Halves round up, 120.5 to 121, and -0.4 gives "0" without a minus sign. A value too large
    // for a 64-bit integer stops at its maximum, and NaN shows the dash.
    for (const Tempo& t : {Tempo{92.7, "93"}, Tempo{92.4, "92"}, Tempo{119.99, "120"}, Tempo{120.5, "121"}, Tempo{120.0, "120"},
                           Tempo{-0.4, "0"}, Tempo{1e300, "9223372036854775807"},
                           Tempo{std::nan(""), "—"}})
        EXPECT_EQ(wholeBpmText(t.bpm), QString::fromUtf8(t.text)) << t.bpm;
}

TEST(MixerTransport, TapTempoSeries) {
    // Three taps show, the fourth applies: 0.5 s apart is 120.
    TapTempo t;
    EXPECT_FALSE(t.tap(0.0).computed);
    EXPECT_FALSE(t.tap(0.5).computed);
    // Two gaps of 0.5 s give 60 / 0.5 = 120. From the third tap the tempo is computed for display,
    // but apply stays false until the fourth.
    auto third = t.tap(1.0);
    EXPECT_TRUE(third.computed);
    EXPECT_FALSE(third.apply);
    EXPECT_DOUBLE_EQ(t.bpm(), 120.0);
    auto fourth = t.tap(1.5);
    EXPECT_TRUE(fourth.apply);
    EXPECT_DOUBLE_EQ(t.bpm(), 120.0);

    // A gap of exactly 2 s keeps the series; more starts a new one and the old
    // tempo stays shown until the third tap.
    TapTempo gap;
    gap.tap(0.0);
    gap.tap(2.0);
    EXPECT_EQ(gap.tapsInSeries(), 2u);
    gap.tap(4.01);
    EXPECT_EQ(gap.tapsInSeries(), 1u);
    // Neither series reached a third tap, so no tempo was ever computed and the value is still 0.
    EXPECT_DOUBLE_EQ(gap.bpm(), 0.0);

    // Ten quick taps: only the last 8 count from the ninth on.
    TapTempo many;
    // The last eight taps run from 2.0 to 5.5, seven gaps of 0.5 s, hence 120. Were the two
    // earlier 1 s gaps still counted, the mean would be 5.5 / 9 s and the tempo about 98.
    const double times[] = {0.0, 1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5};
    for (double s : times) many.tap(s);
    EXPECT_EQ(many.tapsInSeries(), 8u);
    EXPECT_DOUBLE_EQ(many.bpm(), 120.0);

    // The tempo is 60 / mean, rounded to the nearest half and held between 30 and 300. 60 / 0.49 =
    // 122.45 becomes 122.5, the midpoint 123.25 goes up to 123.5, and 123.2 goes down to 123.0. A
    // mean of 0.1 would be 600 and stops at 300, as does a mean of 0; 2.5 would be 24 and is
    // raised to 30.
    struct Interval { double mean, bpm; };
    for (const Interval& i : {Interval{0.49, 122.5}, Interval{0.1, 300.0}, Interval{60.0 / 123.25, 123.5},
                              Interval{60.0 / 123.2, 123.0}, Interval{2.0, 30.0}, Interval{2.5, 30.0},
                              Interval{0.0, 300.0}})
        EXPECT_DOUBLE_EQ(TapTempo::tempoForInterval(i.mean), i.bpm) << i.mean;
}

} // namespace
} // namespace vellor::mixer
