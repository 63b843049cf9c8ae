#pragma once
// How the effects panel's controls turn a knob position (0 to 1) into a
// stored value and back, and how every value reads under its control.
// Plain functions, so the panel's whole arithmetic can be checked without a
// window. Positions returned for stored values outside a control's range are
// left outside 0..1 (the knob draws them at the nearest end); a stored value
// that has no position at all (a time of zero or less, NaN) reads as the
// start of the travel.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>

namespace vellor::effects {

// ---- console equaliser ------------------------------------------------------

inline constexpr std::array<double, 4> kLowMidFreqs{220, 360, 700, 1600};
inline constexpr std::array<double, 5> kHighMidFreqs{1600, 3200, 6400, 8000, 12000};
inline constexpr std::array<double, 6> kHighPassFreqs{40, 60, 80, 100, 160, 300};

// Gains of both equalisers: -18 dB at the bottom, 0 at the top centre, +18 dB at the top.
double eqGainPosition(double db);
double eqGainFromPosition(double v);
// "0" under 0.1 dB either way, else "+2.5" / "-6.0".
QString eqGainLabel(double db);
// Console captions: whole hertz truncated ("360", "99"), from 1 kHz whole
// kilohertz rounded ("2k" for 1600, "12k").
QString consoleFreqLabel(double hz);
// Index of a stored frequency in a choice list, -1 when it is not one of them.
int choiceIndex(std::span<const double> choices, double value);
QStringList consoleFreqLabels(std::span<const double> choices);

// ---- parametric equaliser -------------------------------------------------

struct FreqRange {
    double lo, hi;
};
// Sweep of each band (LF, LMF, HMF, HF).
inline constexpr std::array<FreqRange, 4> kBandRanges{{{20, 500}, {200, 2000}, {800, 8000}, {2000, 20000}}};

// Logarithmic sweep; the stored frequency is clamped into the range first.
double bandFreqPosition(double hz, FreqRange range);
double bandFreqFromPosition(double v, FreqRange range);
// Q from 0.1 (bottom) through 1 (centre) to 10 (top), logarithmic.
double qPosition(double q);
double qFromPosition(double v);
// Whole hertz truncated ("632"), from 1 kHz one decimal ("2.5k", "10.0k").
QString paramFreqLabel(double hz);
QString qLabel(double q); // "1.0"

// ---- compressor -------------------------------------------------------------

double thresholdPosition(double db); // -60..0 dB
double thresholdFromPosition(double v);
QString thresholdLabel(double db); // "-20dB", truncated
double ratioPosition(double ratio); // 1..20
double ratioFromPosition(double v);
QString ratioLabel(double ratio); // "4:1", "∞:1" from 19
double attackPosition(double ms);  // 1..200 ms, logarithmic
double attackFromPosition(double v);
double releasePosition(double ms); // 10..2000 ms, logarithmic
double releaseFromPosition(double v);
QString millisecondsLabel(double ms); // "10ms", truncated
double makeupPosition(double db);     // 0..24 dB
double makeupFromPosition(double v);
QString makeupLabel(double db); // "+0dB", truncated

// The gain-reduction meter: a reduction in dB (a positive amount) as a
// fraction of the meter, on the scale printed under it (0, 5, 10, 20 and
// 30 dB at a quarter of the width apart), 0 to 1.
double gainReductionLevel(double reductionDb);

// ---- FX -------------------------------------------------------------------------

// A fraction as a whole percentage, truncated ("25%", 0.29 -> "28%").
QString percentLabel(double fraction);
double preDelayPosition(double ms); // 0..100 ms
double preDelayFromPosition(double v);
double delayTimePosition(double seconds); // 0..2 s
double delayTimeFromPosition(double v);
QString delayTimeLabel(double seconds); // "0.50s"
// The delay's tempo divisions as the picker shows them, in index order.
QStringList beatDivisionLabels();
// Seconds of one repeat of a tempo-synced delay: the beat length times the
// division's beats, from the same table the channel's delay sounds with.
double syncedDelaySeconds(double bpm, std::int64_t division);
// "≈ 250 ms @ 120 BPM" (the time truncated, the tempo rounded). Without a usable tempo the
// delay plays its stored time, and the line says so: "≈ 375 ms".
QString delayReadout(double bpm, std::int64_t division, double storedSeconds);

// Semitones step by one, down to no less than -12 and up to no more than +12
// (a value outside the range jumps inside when stepped toward it: 15 down gives
// 14, 15 up gives 12).
std::int64_t semitonesStep(std::int64_t semitones, int direction);
QString semitonesLabel(std::int64_t semitones); // "+0", "-3"
double centsPosition(std::int64_t cents);       // -100..+100
std::int64_t centsFromPosition(double v);       // truncated toward zero
QString centsLabel(std::int64_t cents);         // "+0¢", "-49¢"
double drivePosition(double db);                // -80..+20 dB
double driveFromPosition(double v);
QString driveLabel(double db); // "-6 dB"
QStringList distortionPresetLabels();

} // namespace vellor::effects
