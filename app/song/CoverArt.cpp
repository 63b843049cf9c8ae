/*
 * Turns an image file into JPEG bytes in three separate steps: read, shrink, encode. Failure shows
 * as an error result from reading and as an empty array from encoding, so callers check after
 * each.
 */
#include "app/song/CoverArt.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vellor::song {

Result<QImage> readImageFile(const QString& path) {
    // The reader's allocation limit stays as it is: an image whose pixels
    // would need more is refused before it is decoded.
    QImageReader reader(path);
    // Applies the orientation stored in the file, so width and height below are those of the
    // upright picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return fail(reader.errorString());
    return image;
}

QSize coverSize(QSize size, int max) {
    const int w = size.width(), h = size.height();
    if (w <= max && h <= max) return size;
    // The smaller ratio makes both sides fit: 3000x2000 with max 600 gives min(0.2, 0.3) = 0.2, so
    // 600x400.
    const double ratio = std::min(double(max) / w, double(max) / h);
    // The floor of 1 keeps very thin images valid: 6000x2 would otherwise round to 600x0.
    return {std::max(1, int(std::lround(w * ratio))), std::max(1, int(std::lround(h * ratio)))};
}

QImage scaledCover(const QImage& image, int max) {
    const QSize size = coverSize(image.size(), max);
    if (size == image.size()) return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray encodeCover(const QImage& image) {
    if (image.isNull()) return {};
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::black);
    {
        // The inner scope ends the painter before the writer reads the pixels.
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kCoverJpegQuality);
    if (!writer.write(flat)) return {};
    return data;
}

} // namespace vellor::song
