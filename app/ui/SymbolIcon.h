#pragma once
// A symbol drawn in one colour: the theme icon the icon map gives for the
// symbol name, tinted with color, fitted into the item (16 x 16 by default).
// With endColor set it is filled with a linear gradient from color to
// endColor instead, top to bottom (or top-left to bottom-right: diagonal).
//     SymbolIcon { symbol: "play.fill"; color: Theme.playGreen; width: 14; height: 14 }
#include <QBrush>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY colorChanged)
    Q_PROPERTY(bool diagonal READ diagonal WRITE setDiagonal NOTIFY colorChanged)
    // The theme icon actually drawn (the fallback for an unknown symbol).
    Q_PROPERTY(QString iconName READ iconName NOTIFY symbolChanged)
public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& v);
    QColor color() const { return color_; }
    void setColor(const QColor& v);
    QColor endColor() const { return endColor_; }
    void setEndColor(const QColor& v);
    bool diagonal() const { return diagonal_; }
    void setDiagonal(bool v);
    QString iconName() const;

    void paint(QPainter* painter) override;

signals:
    void symbolChanged();
    void colorChanged();

private:
    QString symbol_;
    QColor color_;
    QColor endColor_;
    bool diagonal_ = false;
    QImage cache_;
    QString cacheKey_;
};

// The symbol's icon rendered at a pixel size and tinted (exposed for tests
// and for painters that draw symbols themselves).
QImage tintedSymbol(const QString& symbol, const QBrush& fill, QSize pixelSize);

} // namespace vellor::ui
