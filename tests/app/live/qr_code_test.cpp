// QR codes read back by a real reader (zbarimg): the drawn image holds the
// text's exact bytes; text no code can hold (or none) draws nothing.
#include "app/live/QrCodeItem.h"
#include "tests/app/live/ShareSheetRig.h"

namespace vellor::live::test {
namespace {

TEST(QrCode, TheImageReadsBackAsTheText) {
    for (const QString& text : {QStringLiteral("https://relay.example.com/companion/K7Q2XZ"),
                               QStringLiteral("http://192.168.1.20:8080"),
                               QStringLiteral("https://relay.example.com/companion/") + QString(300, QLatin1Char('A'))}) {
        const QImage image = qrCodeImage(text);
        ASSERT_FALSE(image.isNull()) << text.toStdString();
        // Ten pixels per module; the quiet zone is white, the finder's corner black.
        EXPECT_EQ(image.width() % kQrPixelsPerModule, 0);
        EXPECT_EQ(image.pixel(kQrQuietModules * kQrPixelsPerModule - 1, kQrQuietModules * kQrPixelsPerModule - 1),
                  qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(kQrQuietModules * kQrPixelsPerModule, kQrQuietModules * kQrPixelsPerModule),
                  qRgb(0, 0, 0));
        EXPECT_EQ(decodeQr(image), QStringList{text});
    }
}

TEST(QrCode, TextNoCodeCanHoldDrawsNothing) {
    // Level M holds at most 2331 bytes.
    for (const QString& text : {QString(), QString(2332, QLatin1Char('x')), QString(1200, QChar(0x00E9))}) {
        QrCodeItem item;
        item.setText(text);
        EXPECT_FALSE(item.encodable()) << text.size();
        EXPECT_TRUE(item.image().isNull());
    }
    QrCodeItem item;
    item.setText(QString(2331, QLatin1Char('x')));
    EXPECT_TRUE(item.encodable());
}

} // namespace
} // namespace vellor::live::test
