#pragma once
// Gesture and drawing maths of the custom-drawn controls, as plain functions
// so they can be checked without a window.
//
// Knob dial angles are degrees measured clockwise from 12 o'clock; the travel
// is 270 degrees with its gap at the bottom: -135 (minimum), 0 (middle),
// +135 (maximum).
#include "app/ui/Palette.h"

#include <QString>

namespace vellor::ui {

// ---- Knob -------------------------------------------------------------------

inline constexpr double kKnobTravelDegrees = 270.0;
// Vertical drag distance, in points, that covers the whole 0..1 range.
inline constexpr double kKnobDragRange = 200.0;

double clampUnit(double v);

// Pointer angle of a knob value: (2v - 1) x 135 degrees.
double knobAngle(double value);

// One drag event of a knob: the value after moving from lastY to y (moving up,
// to a smaller y, raises it), clamped to 0..1. Relative: each event adds the
// movement since the previous one, and the clamp absorbs overshoot so a
// reversal moves the value again at once.
double knobDragStep(double current, double lastY, double y);

// The coloured arc of a knob, as dial angles from start to end (start <= end).
// Unipolar knobs grow from the minimum end; bipolar knobs grow from the top to
// either side. An empty arc has start == end.
struct KnobArc {
    double startAngle;
    double endAngle;
    bool empty() const { return endAngle - startAngle <= 1e-9; }
};
KnobArc knobValueArc(double value, bool bipolar);

// ---- Fader ------------------------------------------------------------------

// Absolute fader position: 1 - y/h clamped to 0..1 (y from the top of a
// fader h points tall). A fader without height reads 0.
double faderValueAt(double y, double height);
// Vertical centre of the thumb, from the top: h - v x h.
double faderThumbCentre(double value, double height);

// ---- Level meter ------------------------------------------------------------

inline constexpr int kMeterSegments = 16;
inline constexpr float kMeterGain = 3.5f;

// The level the master meter shows: fader x published output level x 3.5,
// multiplied in that order in single precision.
float meterLevel(double fader, float outputLevel);
// Threshold of segment i: i / 16.
float meterThreshold(int segment);
// A segment is lit when its threshold lies strictly below the level.
bool meterSegmentLit(int segment, float level);
int meterLitCount(float level);
// Colour of a lit segment by its threshold: green up to 0.65, amber up to
// 0.85, red above.
Rgb vuSegmentColor(float ratio);

// The master gain readout: "0.0 dB" at unity or above, else 20 log10(v) with
// "%.1f dB" (-6.0 dB at 0.5, -inf dB at 0).
QString masterGainText(double volume);

// ---- Section header ---------------------------------------------------------

// The in/out badge text.
QString sectionBadgeText(bool isEnabled);

} // namespace vellor::ui
