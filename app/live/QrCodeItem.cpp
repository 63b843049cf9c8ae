/*
 * Encodes a text as a QR bitmap once and then paints that bitmap, scaled and centred, in the item.
 * setText() makes image_ through qrCodeImage(), and paint() only scales it, so a resize does not
 * encode again. Both sides share kQrPixelsPerModule, from which paint() works back to the number
 * of modules.
 */
#include "app/live/QrCodeItem.h"

#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vellor::live {

QImage qrCodeImage(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return {};
    // Byte mode (8-bit data), the smallest version that holds it.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    // The encoder returns null when it fails, for instance on more data than a code can hold.
    if (!code) return {};

    // The quiet zone is added on both sides: a code 21 modules wide becomes 25, an image of 250
    // pixels.
    const int modules = code->width + 2 * kQrQuietModules;
    QImage image(modules * kQrPixelsPerModule, modules * kQrPixelsPerModule, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Only the lowest bit of each byte tells dark from light, hence the mask.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + kQrQuietModules) * kQrPixelsPerModule, (y + kQrQuietModules) * kQrPixelsPerModule,
                           kQrPixelsPerModule, kQrPixelsPerModule, Qt::black);
    return image;
}

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(160, 160);
}

void QrCodeItem::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // Made before the signal, since encodable is read from image_ and shares textChanged.
    image_ = qrCodeImage(text_);
    emit textChanged();
    update();
}

void QrCodeItem::setRadius(qreal r) {
    if (qFuzzyCompare(r, radius_)) return;
    radius_ = r;
    emit radiusChanged();
    update();
}

void QrCodeItem::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const qreal side = std::min(width(), height());
    if (side <= 0) return;
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);

    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath frame;
    frame.addRoundedRect(square, radius_, radius_);
    painter->fillPath(frame, Qt::white);

    // Whole pixels per module when they fit, so every module has the same size.
    const int modules = image_.width() / kQrPixelsPerModule;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const qreal devSide = side * dpr;
    qreal drawn = side;
    // At side 160, ratio 1 and 25 modules, each module gets 6 pixels and 150 are drawn, with 5
    // left on each side. Below one device pixel per module the full side is used.
    if (devSide >= modules) drawn = std::floor(devSide / modules) * modules / dpr;
    const auto onPixel = [dpr](qreal v) { return std::round(v * dpr) / dpr; };
    const QRectF target(onPixel(square.x() + (side - drawn) / 2), onPixel(square.y() + (side - drawn) / 2), drawn,
                        drawn);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, image_);
}

} // namespace vellor::live
