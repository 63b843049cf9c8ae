#pragma once
// The master strip's level meter: sixteen segments in a row, 1 point apart,
// lit while their threshold i/16 lies below fader x level x 3.5; lit segments
// are green, amber from segment 11 and red from segment 14, dark ones white
// at 4 %. It has no timer: it redraws when level or fader change.
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vellor::ui {

class SegmentMeter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The published output level (the engine's outputLevel).
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    // The master fader's gain; the meter follows it.
    Q_PROPERTY(double fader READ fader WRITE setFader NOTIFY faderChanged)
    Q_PROPERTY(int litCount READ litCount NOTIFY litCountChanged)
public:
    explicit SegmentMeter(QQuickItem* parent = nullptr);

    double level() const { return level_; }
    void setLevel(double v);
    double fader() const { return fader_; }
    void setFader(double v);
    int litCount() const { return litCount_; }

    // Segment i's rectangle in item coordinates.
    QRectF segmentRect(int i) const;

    void paint(QPainter* painter) override;

signals:
    void levelChanged();
    void faderChanged();
    void litCountChanged();

private:
    void recompute();

    double level_ = 0.0;
    double fader_ = 1.0;
    int litCount_ = 0;
};

} // namespace vellor::ui
