/*
 * Paints a list of peaks as one filled, mirrored shape. New samples or a new size only request a
 * repaint; paint() then builds the outline afresh from the stored samples and the current size, so
 * no path is cached that could go stale.
 */
#include "app/editor/WaveformView.h"

#include "app/ui/Palette.h"

#include <QLinearGradient>
#include <QPainter>

namespace vellor::editor {

WaveformView::WaveformView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void WaveformView::setSamples(const QList<float>& samples) {
    if (samples == samples_) return;
    samples_ = samples;
    emit samplesChanged();
    update();
}

// Runs left to right above the centre line, then back below it, so both halves form one closed
// shape. In a rectangle 100 by 100, a sample of 1 spans y = 5 to 95, and 4 samples stand at x = 0,
// 25, 50 and 75.
QPainterPath WaveformView::outline(const QList<float>& samples, const QRectF& rect) {
    QPainterPath path;
    if (samples.isEmpty()) return path;
    const double mid = rect.center().y();
    const double half = mid - rect.top();
    const double step = rect.width() / static_cast<double>(samples.size());
    path.moveTo(rect.left(), mid);
    for (qsizetype i = 0; i < samples.size(); ++i)
        path.lineTo(rect.left() + static_cast<double>(i) * step, mid - samples[i] * half * 0.9);
    for (qsizetype i = samples.size() - 1; i >= 0; --i)
        path.lineTo(rect.left() + static_cast<double>(i) * step, mid + samples[i] * half * 0.9);
    path.closeSubpath();
    return path;
}

void WaveformView::paint(QPainter* painter) {
    if (samples_.isEmpty()) return;
    const QRectF area(0, 0, width(), height());
    const QColor green = ui::toColor(ui::palette::systemGreen);
    QLinearGradient fill(area.topLeft(), area.bottomLeft());
    fill.setColorAt(0, ui::withAlpha(green, 0.8));
    fill.setColorAt(1, ui::withAlpha(green, 0.4));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPath(outline(samples_, area));
}

} // namespace vellor::editor
