#pragma once
// The trim editor's waveform, a painted item: the peaks as an outline
// mirrored about the centre line, reaching 90 % of the half-height at full
// level, filled with green from 80 % opacity at the top to 40 % at the
// bottom. Sample i stands at x = i * width / n. No samples: nothing drawn.
//
// Repaints only when the samples or the size change. Main thread only.
#include <QList>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vellor::editor {

class WaveformView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<float> samples READ samples WRITE setSamples NOTIFY samplesChanged)
public:
    explicit WaveformView(QQuickItem* parent = nullptr);

    QList<float> samples() const { return samples_; }
    void setSamples(const QList<float>& samples);

    // The filled outline of `samples` in a rectangle.
    static QPainterPath outline(const QList<float>& samples, const QRectF& rect);

    void paint(QPainter* painter) override;

signals:
    void samplesChanged();

private:
    QList<float> samples_;
};

} // namespace vellor::editor
