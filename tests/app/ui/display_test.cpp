// Channel colours and captions, time texts, the icon map and the desktop
// entry with its icon.
#include "app/ui/ChannelDisplay.h"
#include "app/ui/IconMap.h"
#include "app/ui/Palette.h"
#include "app/ui/SymbolIcon.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <cmath>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace vellor::ui {
namespace {

// Names match exactly and case counts: "Vocals" with a capital gets otherColor, as "click" and the
// empty name do, while "master" has a translucent or dimmed white of its own rather than a palette
// entry.
TEST(ChannelDisplay, ChannelColourByExactName) {
    using namespace palette;
    struct Row { const char* name; QColor colour; };
    for (const Row& r : {Row{"vocals", toColor(voxColor)}, Row{"bass", toColor(bassColor)},
                         Row{"drums", toColor(drumColor)}, Row{"guitar", toColor(gtrColor)},
                         Row{"piano", toColor(keysColor)}, Row{"master", white(0.8)},
                         Row{"Vocals", toColor(otherColor)}, Row{"click", toColor(otherColor)},
                         Row{"", toColor(otherColor)}}) {
        EXPECT_EQ(channelColor(QString::fromUtf8(r.name)), r.colour) << r.name;
    }
}

// A few names have captions of their own, such as "vocals" to VOX; the rest are upper-cased and
// cut to four characters, so "other" gives OTHE and "fx" stays whole. The two functions differ in
// these rows only for "click": CLIC on the strip, CLK in the routing.
TEST(ChannelDisplay, StripAndRoutingCaptions) {
    struct Row { const char* name; const char* strip; const char* routing; };
    for (const Row& r : {
             Row{"vocals", "VOX", "VOX"}, Row{"guitar", "GTR", "GTR"}, Row{"drums", "DRM", "DRM"},
             Row{"piano", "KEYS", "KEYS"}, Row{"bass", "BASS", "BASS"}, Row{"other", "OTHE", "OTHE"},
             Row{"click", "CLIC", "CLK"}, Row{"fx", "FX", "FX"}, Row{"Vocals", "VOCA", "VOCA"},
             Row{"", "", ""},
             // whole characters: an accent written as a combining mark, an emoji
             Row{"e\u0301tude", "E\u0301TUD", "E\u0301TUD"},
             Row{"\U0001F3B8riff", "\U0001F3B8RIF", "\U0001F3B8RIF"},
         }) {
        // QString counts UTF-16 units, not characters. The accented row keeps five units for its
        // four characters (E, the mark, T, U, D), and the guitar emoji alone takes two, so a plain
        // cut at four units would lose a letter in both.
        EXPECT_EQ(stripShortName(QString::fromUtf8(r.name)), QString::fromUtf8(r.strip)) << r.name;
        EXPECT_EQ(routingLabel(QString::fromUtf8(r.name)), QString::fromUtf8(r.routing)) << r.name;
    }
}

TEST(ChannelDisplay, InstrumentColoursAreTheSystemColours) {
    using namespace palette;
    EXPECT_EQ(instrumentColor(QStringLiteral("vocals")), toColor(systemYellow));
    EXPECT_EQ(instrumentColor(QStringLiteral("piano")), toColor(systemIndigo));
    EXPECT_EQ(instrumentColor(QStringLiteral("click")), toColor(systemOrange));
    EXPECT_EQ(instrumentColor(QStringLiteral("other")), toColor(systemOrange));
}

TEST(ChannelDisplay, TimeAsMinutesAndSeconds) {
    struct Row { double seconds; const char* text; };
    // Fractions are dropped, not rounded: 599.99 stays 9:59. Minutes run on past the hour, so 3725
    // seconds is 62 x 60 + 5, shown as 62:05.
    for (const Row& r : {Row{0, "0:00"}, Row{59.9, "0:59"}, Row{61.5, "1:01"}, Row{125.9, "2:05"},
                         Row{599.99, "9:59"}, Row{600, "10:00"}, Row{3725, "62:05"}}) {
        EXPECT_EQ(formatTime(r.seconds), QString::fromLatin1(r.text)) << r.seconds;
    }
}

TEST(ChannelDisplay, SongFactTexts) {
    // Tempos are rounded to one decimal, so 92.46 reads 92.5. Zero, negative and NaN all read as a
    // dash; NaN needs its own row because it compares false with every number, so a test for bpm
    // <= 0 does not catch it.
    struct Tempo { double bpm; const char* tenths; };
    for (const Tempo& t : {Tempo{120, "120.0"}, Tempo{92.46, "92.5"}, Tempo{0, "—"}, Tempo{-3, "—"},
                           Tempo{std::nan(""), "—"}})
        EXPECT_EQ(tempoText(t.bpm), QString::fromUtf8(t.tenths)) << t.bpm;
    EXPECT_EQ(keyText(QStringLiteral("F#m")), QStringLiteral("F#m"));
    EXPECT_EQ(keyText(QString()), QStringLiteral("—"));
    EXPECT_EQ(metreText(6, 8), QStringLiteral("6/8"));
    // A zero upper number falls back to common time.
    EXPECT_EQ(metreText(0, 4), QStringLiteral("4/4"));
    // Only the parts that are present are joined, so a missing album or a year of 0 leaves no
    // stray separator.
    EXPECT_EQ(bylineText(QStringLiteral("Band"), QStringLiteral("Album"), 1999), QStringLiteral("Band  ·  Album  ·  1999"));
    EXPECT_EQ(bylineText(QStringLiteral("Band"), QString(), 0), QStringLiteral("Band"));
    EXPECT_EQ(bylineText(QString(), QString(), 2001), QStringLiteral("2001"));
    // The argument is a zero-based index and the text counts from one, padded to at least two
    // digits: 0 gives 01, 99 gives 100.
    EXPECT_EQ(entryNumberText(0), QStringLiteral("01"));
    EXPECT_EQ(entryNumberText(99), QStringLiteral("100"));
}

TEST(ChannelDisplay, TitleHueIsStableAndSpread) {
    const double a = titleHue(QStringLiteral("Night Drive"));
    EXPECT_EQ(a, titleHue(QStringLiteral("Night Drive")));
    EXPECT_NE(a, titleHue(QStringLiteral("Night Drivf")));
    EXPECT_EQ(titleHue(QString()), 0.0);
    // The range is half open, since on a colour circle 1.0 would be the same hue as 0.0. The long
    // and non-ASCII titles check that the result stays within it whatever the hash does.
    for (const char* t : {"A", "Zebra Crossing", "ÆØÅ 🎸", "a very long title that wraps the hash around many times"}) {
        const double h = titleHue(QString::fromUtf8(t));
        EXPECT_GE(h, 0.0) << t;
        EXPECT_LT(h, 1.0) << t;
    }
}

TEST(IconMap, EverySymbolHasAThemeIconAndUnknownOnesFallBack) {
    // hasThemeIcon answers for the icon theme current at the time of the call, so this has to come
    // before the first lookup.
    useIconTheme();
    for (const QString& symbol : knownSymbols()) {
        EXPECT_TRUE(QIcon::hasThemeIcon(themeIconName(symbol))) << symbol.toStdString() << " -> "
                                                                << themeIconName(symbol).toStdString();
    }
    // Unknown symbols end up at this name, so it must itself be in the theme.
    EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(kFallbackIconName)));
    EXPECT_FALSE(isKnownSymbol(QStringLiteral("no.such.symbol")));
    EXPECT_EQ(themeIconName(QStringLiteral("no.such.symbol")), QString::fromLatin1(kFallbackIconName));
    // The loop above sees only what the map lists and would not notice an entry being removed;
    // these names are spelled out so that losing one fails.
    for (const char* used : {"play.fill", "pause.fill", "stop.fill", "metronome", "music.note.list",
                             "slider.horizontal.3", "list.number", "waveform.badge.plus", "lock.fill"})
        EXPECT_TRUE(isKnownSymbol(QString::fromLatin1(used))) << used;
}

TEST(IconMap, SymbolsAreDrawnInTheirColour) {
    const QColor red(230, 40, 30);
    const QImage img = tintedSymbol(QStringLiteral("play.fill"), red, QSize(32, 32));
    ASSERT_EQ(img.size(), QSize(32, 32));
    int painted = 0, clear = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Only fully opaque pixels are compared with the colour. Partly transparent ones, as
            // at smoothed edges, go into neither count.
            if (c.alpha() == 255) {
                ++painted;
                EXPECT_EQ(c.rgb(), red.rgb());
            } else if (c.alpha() == 0) {
                ++clear;
            }
        }
    // Of the 1024 pixels, a blank image fails this bound and a completely filled square fails the
    // next.
    EXPECT_GT(painted, 100); // the triangle is drawn...
    EXPECT_GT(clear, 100);   // ...and the rest stays clear
}

TEST(IconMap, EverySymbolDrawsAShape) {
    // A contact sheet of every symbol, left in the output folder to look at.
    const QStringList symbols = knownSymbols();
    constexpr int cell = 40, side = 24, columns = 12;
    // The row count is rounded up so that a part-filled last row still fits: 25 symbols give (25 +
    // 11) / 12 = 3 rows, 120 pixels high.
    QImage sheet(columns * cell, int((symbols.size() + columns - 1) / columns) * cell, QImage::Format_ARGB32);
    sheet.fill(QColor(28, 28, 30));
    QPainter p(&sheet);
    for (int i = 0; i < symbols.size(); ++i) {
        const QImage icon = tintedSymbol(symbols[i], QColor(230, 230, 235), QSize(side, side));
        int opaque = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) opaque += icon.pixelColor(x, y).alpha() > 128;
        // More than 24 of the 576 pixels must be over half opaque: low enough for thin line
        // symbols, yet a blank icon fails.
        EXPECT_GT(opaque, side) << symbols[i].toStdString();
        // Each icon is centred in its cell with a margin of (40 - 24) / 2 = 8 pixels; symbol 13
        // lands in column 1, row 1, at (48, 48).
        p.drawImage((i % columns) * cell + (cell - side) / 2, (i / columns) * cell + (cell - side) / 2, icon);
    }
    // Painting has to be finished before the image is saved.
    p.end();
    sheet.save(test::outputDir() + QStringLiteral("/ui_icons.png"));
}

TEST(DesktopEntry, LaunchesVellorWithItsIcon) {
    const QString dir = QStringLiteral(VELLOR_SOURCE_DIR "/app/ui/desktop/");
    const QString entry = QString::fromUtf8(test::readFile(dir + QStringLiteral("vellor.desktop")));
    // Whole lines are compared below, so an extra argument after "Exec=vellor", or a carriage
    // return at a line's end, fails the test.
    const QStringList lines = entry.split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
    for (const char* line : {"Type=Application", "Name=Vellor", "Exec=vellor", "Icon=vellor", "Terminal=false"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
    // Searched for as a substring, not a whole line, so further categories may follow this one.
    EXPECT_TRUE(entry.contains(QStringLiteral("Categories=AudioVideo;")));

    QSvgRenderer icon(dir + QStringLiteral("vellor.svg"));
    ASSERT_TRUE(icon.isValid());
    QImage img(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this fill the clear-corner check would read
    // whatever was in memory.
    img.fill(Qt::transparent);
    QPainter p(&img);
    icon.render(&p);
    p.end();
    // These sample points belong to the 128 x 128 size, to which render scales the drawing; they
    // must move if the size or the artwork changes.
    EXPECT_EQ(img.pixelColor(2, 2).alpha(), 0);       // rounded tile, clear corner
    EXPECT_GT(img.pixelColor(64, 20).alpha(), 200);   // tile
    EXPECT_GT(img.pixelColor(64, 30).green(), 150);   // the green ring
    img.save(test::outputDir() + QStringLiteral("/ui_app_icon.png"));
}

} // namespace
} // namespace vellor::ui
