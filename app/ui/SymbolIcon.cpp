/*
 * Draws a tinted theme icon as a square image centred in the item. The setters only store a value
 * and ask for a repaint; paint does the rendering. It looks first at the item's own image, then at
 * a cache shared by all the icons, and calls tintedSymbol only when neither has the wanted look.
 */
#include "app/ui/SymbolIcon.h"

#include "app/ui/IconMap.h"
#include "app/ui/Palette.h"

#include <QCache>
#include <QPainter>
#include <QQuickWindow>

namespace vellor::ui {

QImage tintedSymbol(const QString& symbol, const QBrush& fill, QSize pixelSize) {
    if (pixelSize.isEmpty()) return {};
    const QIcon icon = symbolIcon(symbol);
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    icon.paint(&p, QRect(QPoint(0, 0), pixelSize));
    // SourceIn replaces the icon's colours with the fill but keeps its transparency, so only the
    // icon's shape counts.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), fill);
    p.end();
    return image;
}

// endColor_ starts as an invalid colour, which means a flat fill.
SymbolIcon::SymbolIcon(QQuickItem* parent) : QQuickPaintedItem(parent), color_(primaryText()) {
    setAntialiasing(true);
    setImplicitSize(16, 16);
}

void SymbolIcon::setSymbol(const QString& v) {
    if (v == symbol_) return;
    symbol_ = v;
    update();
    emit symbolChanged();
}

void SymbolIcon::setColor(const QColor& v) {
    if (v == color_) return;
    color_ = v;
    update();
    emit colorChanged();
}

void SymbolIcon::setEndColor(const QColor& v) {
    if (v == endColor_) return;
    endColor_ = v;
    update();
    emit colorChanged();
}

void SymbolIcon::setDiagonal(bool v) {
    if (v == diagonal_) return;
    diagonal_ = v;
    update();
    emit colorChanged();
}

QString SymbolIcon::iconName() const { return themeIconName(symbol_); }

void SymbolIcon::paint(QPainter* p) {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The side is in device pixels: a 20 x 14 item at ratio 2 gives 28, drawn below as 14 units at
    // x = 3, y = 0.
    const int side = qRound(qMin(width(), height()) * dpr);
    if (side <= 0) return;
    // Whatever changes the pixels has to be part of the key, or a stale image would be shown. Flat
    // red at 28 pixels gives "play.fill|#ffff0000||28".
    const QString key = symbol_ + QLatin1Char('|') + color_.name(QColor::HexArgb) + QLatin1Char('|') +
                        (endColor_.isValid() ? endColor_.name(QColor::HexArgb) : QString()) +
                        (diagonal_ ? QStringLiteral("|d|") : QStringLiteral("|")) + QString::number(side);
    if (key != cacheKey_) {
        // Screens draw the same few symbols many times over (a card, a row, a
        // strip each): each is rendered from its icon once.
        static QCache<QString, QImage> rendered(512);
        if (const QImage* known = rendered.object(key)) {
            cache_ = *known;
        } else {
            QBrush fill(color_);
            if (endColor_.isValid()) {
                // The gradient runs in the image's pixel coordinates, hence side and not the
                // item's size.
                QLinearGradient gradient(0, 0, diagonal_ ? side : 0, side);
                gradient.setColorAt(0, color_);
                gradient.setColorAt(1, endColor_);
                fill = QBrush(gradient);
            }
            cache_ = tintedSymbol(symbol_, fill, QSize(side, side));
            cache_.setDevicePixelRatio(dpr);
            // The cache owns and may delete what it is given, so it gets its own QImage while the
            // item keeps cache_. Each entry costs 1, which limits it to 512 images.
            rendered.insert(key, new QImage(cache_));
        }
        cacheKey_ = key;
    }
    const double s = side / dpr;
    p->drawImage(QRectF((width() - s) / 2.0, (height() - s) / 2.0, s, s), cache_);
}

} // namespace vellor::ui
