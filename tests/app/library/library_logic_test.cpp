// The sort orders and what a song row shows, without a screen.
#include "app/library/HelpTopics.h"
#include "app/library/SetupWizardModel.h"
#include "app/library/SongRows.h"
#include "app/library/SongSortOrder.h"
#include "app/ui/ChannelDisplay.h"
#include "app/ui/IconMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellor::library {
namespace {

// Tests the rules behind the song list as plain functions, with songs built in memory and no
// application running. Sorting is checked by turning each sorted list into a string of ids, so one
// comparison covers both order and completeness. The other tests pin captions, initials, tempo
// texts and colours to fixed values, and check that every symbol named by the library's data and
// screens has an icon.
Song song(std::string id, std::string title, std::string artist = {}, double bpm = 0, double duration = 0,
          int stems = 0) {
    Song s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.artist = std::move(artist);
    s.bpm = bpm;
    s.duration = duration;
    for (int i = 0; i < stems; ++i) s.instruments["stem" + std::to_string(i)] = {};
    return s;
}

std::string ids(const std::vector<Song>& songs) {
    std::string out;
    for (const auto& s : songs) out += (out.empty() ? "" : ",") + s.id;
    return out;
}

TEST(SongSortOrder, SortsStablyByTheLocalesCaseInsensitiveRules) {
    // The locale is fixed because collation differs between languages and the machine's own
    // setting must not decide the result.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Ties are built in on purpose, to show that sorting is stable: 1 and 3 share 120 BPM, 2 and 6
    // share 90, 2 and 4 last 100 seconds, and 3 and 5 have four stems.
    const std::vector<Song> lib = {
        song("1", "apple", "Zed", 120, 200, 2), song("2", "Éclair", "adam", 90, 100, 0),
        song("3", "Apple", "Bob", 120, 300, 4), song("4", "", "carl", 140, 100, 0),
        song("5", "banana", "", 60, 50, 4),   song("6", "zebra", "Éva", 90, 400, 1),
    };
    // Descending orders are not the ascending ones reversed. For bpmHigh the song at 140 comes
    // first, then 1 before 3 and 2 before 6; reversing bpmLow would give 4,3,1,6,2,5 and swap the
    // ties.
    struct Case {
        SongSortOrder order;
        const char* expected;
    } cases[] = {
        // Titles differing only in case keep library order both ways; the
        // accented É sorts with E, not after z; the empty title comes first.
        {SongSortOrder::titleAZ, "4,1,3,5,2,6"},
        {SongSortOrder::titleZA, "6,2,5,1,3,4"},
        {SongSortOrder::artistAZ, "5,2,3,4,6,1"},
        {SongSortOrder::bpmLow, "5,2,6,1,3,4"},
        {SongSortOrder::bpmHigh, "4,1,3,2,6,5"},
        {SongSortOrder::durationShort, "5,2,4,1,3,6"},
        {SongSortOrder::durationLong, "6,3,1,2,4,5"},
        // No stems last, in library order.
        {SongSortOrder::stemsCount, "3,5,1,6,2,4"},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(sortedSongs(lib, c.order, us)), c.expected) << rawValue(c.order).toStdString();
    EXPECT_EQ(ids(sortedSongs({}, SongSortOrder::titleAZ, us)), "");
}

TEST(SongSortOrder, CaptionsRoundTripExactlyAndNothingElse) {
    for (auto order : kAllSortOrders) EXPECT_EQ(sortOrderFromRaw(rawValue(order)), order);
    EXPECT_EQ(rawValue(SongSortOrder::titleAZ), QString::fromUtf8("Title (A\xE2\x86\x92Z)"));
    EXPECT_EQ(rawValue(SongSortOrder::stemsCount), QStringLiteral("Stems (Most)"));
    // Near misses in case, arrow or wording and the empty text must be refused, not mapped to some
    // default order.
    for (const char* text : {"title (a\xE2\x86\x92z)", "Title (A->Z)", "", "Stems (Least)"})
        EXPECT_FALSE(sortOrderFromRaw(QString::fromUtf8(text))) << text;
}

TEST(SongRows, InitialsTemposAndColours) {
    // An initial is a whole character as the reader sees it, not one QChar: the guitar takes two
    // and the thumb with its skin tone four, so cutting after the first would leave half a
    // character. The letter keeps its case.
    struct Initial {
        const char* title;
        const char* initial;
    } initials[] = {
        {"\xF0\x9F\x8E\xB8 Guitar Song", "\xF0\x9F\x8E\xB8"},                  // emoji
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD Thumbs", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}, // emoji with skin tone
        {"E\xCC\x81tude", "E\xCC\x81"},                                       // E + combining acute
        {"\xC3\x89" "clair", "\xC3\x89"},
        {"midnight", "m"},
        {"", ""},
    };
    for (const auto& c : initials)
        EXPECT_EQ(initialOf(QString::fromUtf8(c.title)), QString::fromUtf8(c.initial)) << c.title;

    // The tempo is rounded, not cut off, which would give 119.
    EXPECT_EQ(ui::bpmText(119.99), "120 BPM");
    EXPECT_EQ(ui::bpmText(0), "0 BPM");

    // FNV-1a's published value for "a"; then fixed ids to their pair.
    EXPECT_EQ(fnv1a("a"), 0xaf63dc4c8601ec8cULL);
    // The index depends on the id alone, as the other fields stay at their defaults. The hash of
    // "a" above leaves 4 when divided by six, the index expected for it.
    const std::pair<const char*, int> colours[] = {
        {"", 5}, {"a", 4}, {"song-1", 0}, {"midnight", 1}, {"alpha", 3}, {"beta", 5}};
    for (const auto& [id, index] : colours) {
        Song s;
        s.id = id;
        EXPECT_EQ(colorIndexForSong(s), index) << id;
    }
}

TEST(LibrarySymbols, EverySymbolTheScreensNameHasAnIcon) {
    // The names from the data are collected by code, but those the views draw themselves are
    // listed by hand below, so a new symbol in a view must be added there.
    QStringList symbols;
    for (auto order : kAllSortOrders) symbols << icon(order);
    for (const auto& t : allHelpTopics()) symbols << t.icon;
    SetupWizardModel wizard;
    for (const QVariant& card : wizard.cards()) symbols << card.value<SetupCard>().symbol;
    // Drawn by the sidebar, help, wizard, licences and walkthrough themselves.
    symbols << QStringList{"questionmark.circle", "doc.text", "music.note.list", "slider.horizontal.3", "list.number",
                           "arrow.up.arrow.down", "checkmark", "plus.circle.fill", "music.note.house", "trash",
                           "questionmark.circle.fill", "xmark.circle.fill", "magnifyingglass", "lightbulb.fill",
                           "music.note.house.fill", "checkmark.circle.fill", "exclamationmark.triangle.fill",
                           "doc.text.fill", "chevron.up", "chevron.down", "link"};
    for (const QString& s : symbols) EXPECT_TRUE(ui::isKnownSymbol(s)) << s.toStdString();
}

} // namespace
} // namespace vellor::library
