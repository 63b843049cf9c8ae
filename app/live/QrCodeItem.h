#pragma once
// A QR code drawn from a text: the text's UTF-8 bytes in byte mode at error
// correction level M, one module 10 x 10 pixels, black on a white square with
// a quiet zone of two modules, so the rounded corners of the white frame
// (radius) never touch the finder patterns. Text no QR code can hold (or
// empty text) draws nothing and leaves `encodable` false.
//     QrCodeItem { text: share.serverURL; radius: 10; width: 160; height: 160 }
//
// The code is drawn without smoothing, each module a whole number of pixels
// where the item is large enough; the image is made when the text changes
// and the item repaints only then (or when resized).
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellor::live {

inline constexpr int kQrPixelsPerModule = 10;
inline constexpr int kQrQuietModules = 2;

// The code of `text` at 10 pixels per module with its quiet zone; a null
// image when the text cannot be encoded.
QImage qrCodeImage(const QString& text);

class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool encodable READ encodable NOTIFY textChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    bool encodable() const { return !image_.isNull(); }
    qreal radius() const { return radius_; }
    void setRadius(qreal r);
    // What is drawn (null when nothing is).
    const QImage& image() const { return image_; }

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void radiusChanged();

private:
    QString text_;
    QImage image_;
    qreal radius_ = 0;
};

} // namespace vellor::live
