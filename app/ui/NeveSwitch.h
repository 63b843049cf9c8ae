#pragma once
// Console toggles. Neither changes its own state: a click emits
// toggled(!isOn) (toggled(!isEnabled)) and the owner writes the value back:
//     NeveSwitch { label: "HPF"; isOn: eq.hpf; litColor: Theme.neveGreen
//                  onToggled: (on) => eq.hpf = on }
//
// NeveSwitch: a 28 x 14 slot with a sliding thumb over a caption; the slot
// glows in litColor while on; the thumb slides in 0.12 s.
// NeveSectionHeader: a titled rule with an IN/OUT badge at its end; only the
// badge is clickable.
#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

class NeveSwitch : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(bool isOn READ isOn WRITE setIsOn NOTIFY isOnChanged)
    Q_PROPERTY(QColor litColor READ litColor WRITE setLitColor NOTIFY litColorChanged)
public:
    explicit NeveSwitch(QQuickItem* parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& v);
    bool isOn() const { return isOn_; }
    void setIsOn(bool v);
    QColor litColor() const { return litColor_; }
    void setLitColor(const QColor& v);

    // The clickable face (the slot and its glow margin), in item coordinates.
    QRectF faceRect() const;
    // Horizontal offset of the thumb from the slot's centre (-7 off, +7 on).
    double thumbOffset() const { return thumbOffset_; }

    void paint(QPainter* painter) override;

signals:
    void labelChanged();
    void isOnChanged();
    void litColorChanged();
    void toggled(bool isOn);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();

    QString label_;
    bool isOn_ = false;
    QColor litColor_;
    double thumbOffset_ = -7.0;
    QVariantAnimation thumb_;
    bool pressed_ = false;
};

class NeveSectionHeader : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit NeveSectionHeader(QQuickItem* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& v);
    bool isEnabled() const { return isEnabled_; }
    void setIsEnabled(bool v);
    QColor color() const { return color_; }
    void setColor(const QColor& v);

    // The IN/OUT badge, in item coordinates.
    QRectF badgeRect() const;

    void paint(QPainter* painter) override;

signals:
    void titleChanged();
    void isEnabledChanged();
    void colorChanged();
    void toggled(bool isEnabled);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void relayout();

    QString title_;
    bool isEnabled_ = true;
    QColor color_;
    bool pressed_ = false;
};

} // namespace vellor::ui
