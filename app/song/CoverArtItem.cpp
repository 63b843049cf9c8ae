/*
 * Loads a local picture when its source is set and paints it as a cropped, rounded tile. setSource
 * does the file work once and keeps the decoded image; paint uses just that image, so resizing or
 * a new radius repaints without touching the disk.
 */
#include "app/song/CoverArtItem.h"

#include "app/song/CoverArt.h"

#include <QPainter>
#include <QPainterPath>

namespace vellor::song {

CoverArtItem::CoverArtItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void CoverArtItem::setSource(const QUrl& source) {
    // The query counts in this comparison but not in toLocalFile, so an address with a new "v="
    // value reads the same file again.
    if (source == source_) return;
    source_ = source;
    image_ = {};
    if (source_.isLocalFile())
        if (auto read = readImageFile(source_.toLocalFile())) image_ = std::move(*read);
    // Emitted after the read because ready shares this signal and must already have its new value.
    emit sourceChanged();
    update();
}

void CoverArtItem::setRadius(double r) {
    if (r == radius_) return;
    radius_ = r;
    emit radiusChanged();
    update();
}

void CoverArtItem::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(frame, radius_, radius_);
    painter->setClipPath(clip);
    // Fill the frame: scale by the larger ratio and centre the overflow.
    const double scale = std::max(frame.width() / image_.width(), frame.height() / image_.height());
    const QSizeF drawn(image_.width() * scale, image_.height() * scale);
    // A 600x400 image in a 100x100 frame has scale max(0.167, 0.25) = 0.25, is drawn at 150x100
    // and starts at x = -25; the clip cuts 25 from each side.
    const QRectF target((frame.width() - drawn.width()) / 2, (frame.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    painter->drawImage(target, image_);
}

} // namespace vellor::song
