/*
 * Converts between values and what the controls draw: knob values to angles and arcs, pointer
 * positions to values, levels to lit segments and colours. No state is kept. The knob and fader
 * functions pass through clampUnit(), so out-of-range or NaN values still land within the travel.
 */
#include "app/ui/ControlMath.h"

#include <algorithm>
#include <cmath>

namespace vellor::ui {

double clampUnit(double v) {
    // std::clamp would return NaN unchanged, since its comparisons with NaN are false.
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

double knobAngle(double value) {
    // A value outside 0..1 (it can only arrive from the owner) is drawn at the
    // nearest end of the travel rather than past the track.
    return (2.0 * clampUnit(value) - 1.0) * (kKnobTravelDegrees / 2.0);
}

double knobDragStep(double current, double lastY, double y) {
    const double delta = (lastY - y) / kKnobDragRange;
    // A non-finite pointer position leaves the knob where it was.
    if (!std::isfinite(delta)) return clampUnit(current);
    return clampUnit(current + delta);
}

KnobArc knobValueArc(double value, bool bipolar) {
    const double end = knobAngle(value);
    if (!bipolar) return {-kKnobTravelDegrees / 2.0, end};
    // Keeps start <= end on both sides: 0.25 gives -67.5 degrees, so the arc runs from -67.5 to 0.
    return end >= 0.0 ? KnobArc{0.0, end} : KnobArc{end, 0.0};
}

double faderValueAt(double y, double height) {
    // The negated comparison also catches a NaN height.
    if (!(height > 0.0) || !std::isfinite(y)) return 0.0;
    return clampUnit(1.0 - y / height);
}

double faderThumbCentre(double value, double height) { return height - clampUnit(value) * height; }

float meterLevel(double fader, float outputLevel) {
    const float l = static_cast<float>(fader) * outputLevel * kMeterGain;
    return std::isnan(l) ? 0.0f : l;
}

float meterThreshold(int segment) { return static_cast<float>(segment) * 0.0625f; }

// Being strict, level 0 lights nothing, and level 0.5 lights segments 0 to 7.
bool meterSegmentLit(int segment, float level) { return meterThreshold(segment) < level; }

int meterLitCount(float level) {
    int lit = 0;
    for (int i = 0; i < kMeterSegments; ++i)
        if (meterSegmentLit(i, level)) ++lit;
    return lit;
}

Rgb vuSegmentColor(float ratio) {
    if (ratio > 0.85f) return palette::vuRed;
    if (ratio > 0.65f) return palette::vuAmber;
    return palette::vuGreen;
}

QString masterGainText(double volume) {
    if (volume >= 1.0) return QStringLiteral("0.0 dB");
    if (!(volume > 0.0)) return QStringLiteral("-inf dB");
    return QString::asprintf("%.1f dB", 20.0 * std::log10(volume));
}

QString sectionBadgeText(bool isEnabled) { return isEnabled ? QStringLiteral("IN") : QStringLiteral("OUT"); }

} // namespace vellor::ui
