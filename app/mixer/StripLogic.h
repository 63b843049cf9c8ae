#pragma once
// The strips' texts, beat-light looks and solo rule as plain functions, so
// they can be checked without a window.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vellor::mixer {

// ---- texts ------------------------------------------------------------------

// A stem strip's gain: "-inf" at 0 or below, else 20 log10(v) with one
// decimal and a "+" from 0 dB up (0.8 gives -1.9, 1.0 gives +0.0).
QString stripGainText(double volume);

// The click strip's volume in percent, truncated, without a sign: 0.85 gives
// 85, 0.29 gives 28.
QString clickVolumeText(double volume);

// The beat offset in whole milliseconds with a "+" from 0 up: +0ms, +12ms,
// -3ms. The sign follows the stored value, so a tiny negative sum reads -0ms.
QString beatOffsetText(double seconds);

// The click tempo with one decimal (120.0).
QString clickTempoText(double bpm);

// The override's difference from the song tempo, signed, one decimal (+2.0).
QString clickTempoDifferenceText(double clickBpm, double songBpm);

// The tempo the strips take for a song: its bpm, or 120 without a song or
// with a tempo that is not a positive finite number.
double stripTempo(std::optional<double> songBpm);

// How long a beat light takes to follow a flip of the beat pulse:
// 60 / tempo x 0.6 seconds (0.3 s at 120 BPM).
double beatPulseSeconds(std::optional<double> songBpm);

// ---- beat lights ------------------------------------------------------------

// The look of a beat light apart from its colour: the glow's strength (the
// light's colour at this opacity; 0 is no glow), its radius, the scale about
// the centre and the opacity of the whole light.
struct BeatLightLook {
    double glowAlpha;
    double glowRadius;
    double scale;
    double opacity;
    bool operator==(const BeatLightLook&) const = default;
};

// A stem's light: dim while muted, faint while not playing, pulsing with
// the beat while active.
BeatLightLook channelBeatLight(bool muted, bool active, bool beatPulse);
// The click's light: faintest while the click is off, faint while it is on
// but not sounding, pulsing while it sounds.
BeatLightLook clickBeatLight(bool enabled, bool clickActive, bool beatPulse);

} // namespace vellor::mixer
