#pragma once
// A line of text with a soft glow around its letters, drawn with the
// painter (stacked, widening translucent outlines of the glyphs) since the
// scene may render without shader effects. The item's implicit size holds
// the text and its glow (`glowRadius` on every side); the text is centred;
// textWidth and textHeight give the text's own box for layouts.
//     GlowText { text: "1.1"; font.pixelSize: 96; color: "white"; glowColor: Theme.clickOrange; glowRadius: 20 }
#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

class GlowText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // The glow's colour at its strongest, next to the letters.
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY glowColorChanged)
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius NOTIFY glowRadiusChanged)
    Q_PROPERTY(double textWidth READ textWidth NOTIFY layoutChanged)
    Q_PROPERTY(double textHeight READ textHeight NOTIFY layoutChanged)
public:
    explicit GlowText(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& v);
    QFont font() const { return font_; }
    void setFont(const QFont& v);
    QColor color() const { return color_; }
    void setColor(const QColor& v);
    QColor glowColor() const { return glowColor_; }
    void setGlowColor(const QColor& v);
    double glowRadius() const { return glowRadius_; }
    void setGlowRadius(double v);
    double textWidth() const { return textWidth_; }
    double textHeight() const { return textHeight_; }

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void fontChanged();
    void colorChanged();
    void glowColorChanged();
    void glowRadiusChanged();
    void layoutChanged();

private:
    void relayout();

    QString text_;
    QFont font_;
    QColor color_ = Qt::white;
    QColor glowColor_ = Qt::transparent;
    double glowRadius_ = 0.0;
    double textWidth_ = 0.0;
    double textHeight_ = 0.0;
};

} // namespace vellor::ui
