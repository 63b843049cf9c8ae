/*
 * Keeps a drawing of one chart page matched to the item's size in device pixels. Changes of chart,
 * page, size, window or visibility only call polish(), and updatePolish() compares the wanted
 * document, page and pixels with those last asked for before it asks the reader for a drawing. The
 * answer arrives later through setImage(), which schedules updatePaintNode() to upload it as a
 * texture.
 */
#include "app/live/ChartPageItem.h"

#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>

namespace vellor::live {

ChartPageItem::ChartPageItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

ChartPageItem::~ChartPageItem() { drop(); }

void ChartPageItem::setChart(ChartReader* chart) {
    if (chart_ == chart) return;
    if (chart_) disconnect(chart_, nullptr, this, nullptr);
    chart_ = chart;
    if (chart_) connect(chart_, &ChartReader::statusChanged, this, &QQuickItem::polish);
    polish();
    emit chartChanged();
}

void ChartPageItem::setPage(int page) {
    if (page_ == page) return;
    page_ = page;
    polish();
    emit pageChanged();
}

void ChartPageItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) polish();
}

void ChartPageItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged || change == ItemDevicePixelRatioHasChanged) polish();
}

void ChartPageItem::drop() {
    // With a reader, the drawing's run is ended too; once the reader is gone, only the flag is
    // left to set.
    if (ticket_ && chart_) chart_->drop(ticket_);
    else if (ticket_) ticket_->store(true);
    ticket_.reset();
}

void ChartPageItem::updatePolish() {
    const bool ready = chart_ && chart_->state() == ChartReader::Status::ready;
    if (!ready || chart_->document() != askedDocument_ || page_ != askedPage_) {
        // Another document or page: the old drawing is not this page.
        if (askedDocument_ || askedPage_ >= 0) {
            drop();
            askedDocument_ = 0;
            askedPage_ = -1;
            askedPixels_ = {};
            setImage({});
        }
    }
    if (!ready || !window() || !isVisible()) return;
    const qreal ratio = window()->effectiveDevicePixelRatio();
    // Rounded up so that a fractional size is still covered: 100.5 wide at ratio 1.5 is 150.75 and
    // asks for 151 pixels.
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (pixels.isEmpty() || (pixels == askedPixels_ && askedPage_ == page_)) return;
    drop();
    askedDocument_ = chart_->document();
    askedPage_ = page_;
    askedPixels_ = pixels;
    ticket_ = chart_->render(page_, pixels, this, [this](const QImage& image) {
        ticket_.reset();
        // A null image leaves the previous drawing in place.
        if (!image.isNull()) setImage(image);
    });
}

void ChartPageItem::setImage(const QImage& image) {
    const bool wasDrawn = drawn();
    image_ = image;
    newImage_ = true;
    update();
    if (wasDrawn != drawn()) emit drawnChanged();
}

QSGNode* ChartPageItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture, so the image must be uploaded again even if an earlier node
        // already showed it.
        newImage_ = true;
    }
    if (newImage_) {
        node->setTexture(window()->createTextureFromImage(image_));
        newImage_ = false;
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace vellor::live
