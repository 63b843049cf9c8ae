#pragma once
// The console knob: a cream dial with a coloured value arc, a caption and a
// value text underneath (each left out while empty). It edits a position
// from 0 to 1 by relative vertical dragging (200 points for the whole
// range). It never
// changes its own value: every drag event (the press included) emits
// moved(newValue) and the owner writes the value back, so the owner stays the
// one source of truth:
//     NeveKnob { value: eq.low; onMoved: (v) => eq.low = v }
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

class NeveKnob : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(bool bipolar READ bipolar WRITE setBipolar NOTIFY bipolarChanged)
    Q_PROPERTY(QString valueLabel READ valueLabel WRITE setValueLabel NOTIFY valueLabelChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)
public:
    explicit NeveKnob(QQuickItem* parent = nullptr);

    QString label() const { return label_; }
    void setLabel(const QString& v);
    double value() const { return value_; }
    void setValue(double v);
    QColor color() const { return color_; }
    void setColor(const QColor& v);
    double size() const { return size_; }
    void setSize(double v);
    bool bipolar() const { return bipolar_; }
    void setBipolar(bool v);
    QString valueLabel() const { return valueLabel_; }
    void setValueLabel(const QString& v);
    bool dragging() const { return dragging_; }

    // Centre of the dial in item coordinates.
    QPointF dialCentre() const;

    void paint(QPainter* painter) override;

signals:
    void labelChanged();
    void valueChanged();
    void colorChanged();
    void sizeChanged();
    void bipolarChanged();
    void valueLabelChanged();
    void draggingChanged();
    // A drag event asks for this position (already clamped to 0..1).
    void moved(double value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    void relayout();
    void setDragging(bool on);
    double dialBox() const;

    QString label_;
    double value_ = 0.0;
    QColor color_;
    double size_ = 44.0;
    bool bipolar_ = false;
    QString valueLabel_;
    bool dragging_ = false;
    double lastDragY_ = 0.0;
};

} // namespace vellor::ui
