// What the song page shows of a song, from the song alone: times and badges,
// the structure map's widths, colours and rows, the stem cards' symbols, and
// the size and encoding of stored cover art.
#include "app/song/CoverArt.h"
#include "app/song/SongPageLogic.h"
#include "app/song/StructureModel.h"
#include "app/ui/ChannelDisplay.h"
#include "app/ui/Palette.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace vellor::song {
namespace {

TEST(SongPageText, TimesAndDurationsReadAsMinutesAndSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00"}, Case{59.9, "0:59"}, Case{59.99, "0:59"}, Case{61, "1:01"},
                          Case{245.9, "4:05"}, Case{3600, "60:00"}, Case{3725, "62:05"}, Case{-3, "0:00"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "0:00"}}) {
        EXPECT_EQ(ui::formatTime(c.seconds), c.text) << c.seconds;
        Song s;
        s.duration = c.seconds;
        EXPECT_EQ(metaBadges(s).back(), (MetaBadge{"DURATION", c.text})) << c.seconds;
    }
}

TEST(SongPageText, BadgesPositionAndTempo) {
    Song s;
    s.bpm = 127.9;
    s.timeSignature = {6, 8};
    s.duration = 245.9;
    EXPECT_EQ(metaBadges(s), (std::vector<MetaBadge>{{"BPM", "128"}, {"TIME", "6/8"}, {"DURATION", "4:05"}}));
    s.key = "F# minor";
    EXPECT_EQ(metaBadges(s)[1], (MetaBadge{"KEY", "F# minor"}));
    s.bpm = 1e300; // a broken file: no overflow
    EXPECT_EQ(metaBadges(s)[0].value, QString::number(std::numeric_limits<long long>::max()));

    EXPECT_EQ(positionText(0, 0), "Bar 1 · Beat 1");
    EXPECT_EQ(positionText(11, 3), "Bar 12 · Beat 4");
    EXPECT_EQ(ui::bpmText(127.9), "128 BPM");
    EXPECT_EQ(stemCounterText(6), "6/12");
}

TEST(SongPageText, StemCardSymbolsGoByTheExactKey) {
    struct Case {
        const char* key;
        const char* symbol;
    };
    for (const Case& c : {Case{"vocals", "mic.fill"}, Case{"bass", "guitars"}, Case{"drums", "waveform.path"},
                          Case{"guitar", "guitars.fill"}, Case{"piano", "pianokeys"}, Case{"click", "metronome.fill"},
                          Case{"other", "music.note"}, Case{"Vocals", "music.note"}, Case{"synth_pad", "music.note"}})
        EXPECT_EQ(instrumentSymbol(c.key), c.symbol) << c.key;
    EXPECT_EQ(ui::instrumentColor("click"), ui::toColor(ui::palette::systemOrange));
    EXPECT_EQ(ui::instrumentColor("Vocals"), ui::toColor(ui::palette::systemOrange));
    EXPECT_EQ(ui::instrumentColor("vocals"), ui::toColor(ui::palette::systemYellow));
}

// Segments share the bars up to the last section's end, and the map never
// runs past its width.
TEST(StructureMap, SegmentsShareTheBarsOfTheLastSectionWithinTheMap) {
    struct Case {
        const char* what;
        std::vector<SongSection> sections;
        double available;
        std::vector<double> widths;
    };
    const std::vector<Case> cases{
        {"three sections", {{"Intro", 1, 8, 1}, {"Verse", 9, 16, 1}, {"Chorus", 17, 32, 1}}, 400, {99, 99, 199}},
        {"one bar of 200: the rest gives up room", {{"Hit", 1, 1, 1}, {"Rest", 2, 200, 1}}, 400, {12, 386}},
        {"end before start", {{"Odd", 10, 4, 1}}, 400, {12}},
        {"last end, not the largest", {{"A", 1, 16, 1}, {"B", 1, 8, 1}}, 400, {799.0 * 398 / 1198, 399.0 * 398 / 1198}},
        {"no width", {{"A", 1, 8, 1}}, 0, {0}},
    };
    for (const Case& c : cases) {
        Song s;
        s.structure = c.sections;
        StructureModel model;
        model.setSong(s);
        ASSERT_EQ(model.rowCount(), int(c.widths.size())) << c.what;
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_DOUBLE_EQ(model.segmentWidth(i, c.available), c.widths[std::size_t(i)]) << c.what << " " << i;
    }
    // A 29-minute song in 137 sections of 4 bars (bars 1 to 548) on a map
    // 600 wide: the floor shrinks so that every segment fits.
    std::vector<SongSection> many;
    for (std::int64_t i = 0; i < 137; ++i) many.push_back({"S", 4 * i + 1, 4 * i + 4, 1});
    const std::vector<double> widths = segmentWidths(many, 600);
    ASSERT_EQ(widths.size(), 137u);
    double used = 136; // the gaps
    for (double w : widths) used += w;
    EXPECT_LE(used, 600.0);
    EXPECT_GT(*std::min_element(widths.begin(), widths.end()), 2.0);
    EXPECT_EQ(structureTotalBars({}), 1);
    EXPECT_EQ(structureTotalBars({{"Pickup", 0, 0, 1}}), 1);
}

TEST(StructureMap, RowsAndColours) {
    Song s;
    for (int i = 0; i < 9; ++i) s.structure.push_back({"S" + std::to_string(i), 8 * i + 1, 8 * i + 8, 1});
    s.structure.push_back({"Odd", 10, 4, 1});
    StructureModel model;
    model.setSong(s);
    const auto row = [&](int i, int role) { return model.data(model.index(i), role); };
    EXPECT_EQ(row(1, StructureModel::RangeRole).toString(), "Bar 9–16");
    EXPECT_EQ(row(1, StructureModel::LengthRole).toString(), "(8 bars)");
    EXPECT_EQ(row(9, StructureModel::LengthRole).toString(), "(-5 bars)");
    // The ninth section is green again; every colour at 60 %.
    EXPECT_EQ(row(8, StructureModel::ColorRole).value<QColor>(), ui::toColor(ui::palette::systemGreen, 0.6));
    EXPECT_EQ(row(0, StructureModel::ColorRole).value<QColor>(), row(8, StructureModel::ColorRole).value<QColor>());
    EXPECT_EQ(row(7, StructureModel::ColorRole).value<QColor>(), ui::toColor(ui::palette::systemIndigo, 0.6));
}

TEST(CoverArtImage, StoredAtMostSixHundredAndAsOpaqueJpeg) {
    struct Case {
        QSize from, to;
    };
    for (const Case& c : {Case{{400, 300}, {400, 300}}, Case{{1200, 800}, {600, 400}}, Case{{800, 2000}, {240, 600}},
                          Case{{600, 600}, {600, 600}}, Case{{5000, 3}, {600, 1}}}) {
        QImage image(c.from, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        const QByteArray jpeg = encodeCover(scaledCover(image));
        QBuffer buffer(const_cast<QByteArray*>(&jpeg));
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), c.to) << c.from.width() << "x" << c.from.height();
    }
    // Alpha is flattened: a half-transparent white PNG stores an opaque grey.
    QImage glass(40, 40, QImage::Format_ARGB32);
    glass.fill(QColor(255, 255, 255, 128));
    const QImage stored = QImage::fromData(encodeCover(glass), "jpeg");
    EXPECT_FALSE(stored.hasAlphaChannel());
    EXPECT_NEAR(qGray(stored.pixel(20, 20)), 128, 6);
}

TEST(CoverArtImage, FilesThatAreNotImagesOrTooLargeAreRefused) {
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.png");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    EXPECT_FALSE(readImageFile(text).ok());
    EXPECT_FALSE(readImageFile(dir.filePath("missing.jpg")).ok());

    // A small file that claims 30000 x 30000 pixels (3.6 GB decoded) is
    // refused by the allocation limit before any pixel is read.
    QImage tiny(1, 1, QImage::Format_Grayscale8);
    tiny.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(tiny.save(&buffer, "png"));
    // The IHDR chunk: width and height at bytes 16..23, its CRC at 29..32
    // (over the type and data, bytes 12..28).
    const auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) png[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    put32(16, 30000);
    put32(20, 30000);
    quint32 crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(png[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    const QString huge = dir.filePath("huge.png");
    QFile h(huge);
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    h.write(png);
    h.close();
    EXPECT_FALSE(readImageFile(huge).ok());
}

} // namespace
} // namespace vellor::song
