#pragma once
// The mixer's vertical fader: a lit column with a thumb on a dark track, 32
// points wide and trackHeight points tall (plus a margin above and below for
// the thumb's overhang and shadow). The position is absolute: a press or drag
// emits moved(1 - y/h), clamped to 0..1; the owner writes the value back.
// While isLocked it takes no input and draws as usual.
//     ProFader { value: strip.volume; color: Display.channelColor(name)
//                onMoved: (v) => strip.volume = v }
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

class ProFader : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double trackHeight READ trackHeight WRITE setTrackHeight NOTIFY trackHeightChanged)
    Q_PROPERTY(bool isLocked READ isLocked WRITE setIsLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)
public:
    // Room above and below the track for the thumb (4) and its shadow.
    static constexpr double kMargin = 6.0;
    static constexpr double kWidth = 32.0;

    explicit ProFader(QQuickItem* parent = nullptr);

    double value() const { return value_; }
    void setValue(double v);
    QColor color() const { return color_; }
    void setColor(const QColor& v);
    double trackHeight() const { return trackHeight_; }
    void setTrackHeight(double v);
    bool isLocked() const { return isLocked_; }
    void setIsLocked(bool v);
    bool dragging() const { return dragging_; }

    void paint(QPainter* painter) override;

signals:
    void valueChanged();
    void colorChanged();
    void trackHeightChanged();
    void isLockedChanged();
    void draggingChanged();
    void moved(double value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    void setDragging(bool on);
    void track(double itemY);

    double value_ = 0.0;
    QColor color_;
    double trackHeight_ = 180.0;
    bool isLocked_ = false;
    bool dragging_ = false;
};

} // namespace vellor::ui
