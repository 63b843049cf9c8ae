#pragma once
// One page of the chart a ChartReader shows, drawn by the chart program at
// the item's size in device pixels and shown once drawn. A new size (a zoom)
// or another document draws it again; the last drawing stays, stretched to
// the new size, until the new one comes. Nothing is drawn while the item is
// hidden, and a drawing no longer wanted is dropped.
//     ChartPage { chart: live.chart; page: index; width: 612; height: 792 }
#include "app/live/ChartReader.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vellor::live {

class ChartPageItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChartPage)
    Q_PROPERTY(vellor::live::ChartReader* chart READ chart WRITE setChart NOTIFY chartChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    // A drawing of the page is shown.
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)

public:
    explicit ChartPageItem(QQuickItem* parent = nullptr);
    ~ChartPageItem() override;

    ChartReader* chart() const { return chart_; }
    void setChart(ChartReader* chart);
    int page() const { return page_; }
    void setPage(int page);
    bool drawn() const { return !image_.isNull(); }
    const QImage& image() const { return image_; }

signals:
    void chartChanged();
    void pageChanged();
    void drawnChanged();

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void drop();
    void setImage(const QImage& image);

    QPointer<ChartReader> chart_;
    int page_ = 0;
    // What was asked for last: the document, the page and the pixels.
    quint64 askedDocument_ = 0;
    int askedPage_ = -1;
    QSize askedPixels_;
    ChartReader::Ticket ticket_;
    QImage image_;
    bool newImage_ = false;
};

} // namespace vellor::live
