#pragma once
// A cover picture drawn to fill its square (aspect ratio kept, the overflow
// cut off) inside a rectangle with rounded corners. The file is read once
// per source (with the image reader's allocation limit); nothing is drawn
// while it cannot be read.
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace vellor::song {

class CoverArtItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // The picture was read and is drawn.
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged)
public:
    explicit CoverArtItem(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    double radius() const { return radius_; }
    void setRadius(double r);
    bool ready() const { return !image_.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void radiusChanged();

private:
    QUrl source_;
    QImage image_;
    double radius_ = 16;
};

} // namespace vellor::song
