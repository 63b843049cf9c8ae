/*
 * Builds a table of control specs, each a key plus small functions that read and edit an
 * EffectsChain, and wraps one such spec in a QObject for QML. On the way out, update() runs the
 * readers on a chain, caches the results and signals a change. On the way in, move, toggle, choose
 * and step return if the spec lacks that edit, otherwise they hand write_ a function that changes
 * the chain it is given. An edit does not touch the cached values, so it shows once update() is
 * called with the new chain.
 */
#include "app/effects/EffectsControl.h"

#include "app/effects/EffectsMath.h"
#include "app/ui/ControlMath.h"

#include <cmath>

namespace vellor::effects {

namespace {

// NaN differs from itself, so a plain == would make update() report a change on each pass while a
// stored value gives a NaN position, as a NaN gain does.
bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

using Map = std::function<double(double)>;
using Label = std::function<QString(double)>;

// Field accessors are generic lambdas returning a reference into the chain,
// so one accessor serves reading (const chain) and writing.
template <class Field>
ControlSpec knob(QString key, Field field, Map toPosition, Map fromPosition, Label label) {
    ControlSpec s;
    s.key = std::move(key);
    s.position = [=](const EffectsChain& c) { return toPosition(field(c)); };
    s.text = [=](const EffectsChain& c) { return label(field(c)); };
    s.move = [=](EffectsChain& c, double v) { field(c) = fromPosition(v); };
    return s;
}

// A fraction stored as the knob position itself.
template <class Field>
ControlSpec fractionKnob(QString key, Field field) {
    const Map same = [](double v) { return v; };
    return knob(std::move(key), field, same, same, percentLabel);
}

template <class Field>
ControlSpec toggle(QString key, Field field) {
    ControlSpec s;
    s.key = std::move(key);
    s.isOn = [=](const EffectsChain& c) { return bool(field(c)); };
    s.toggle = [=](EffectsChain& c) { field(c) = !field(c); };
    return s;
}

// A choice among a list of frequencies; its text is the stored frequency's caption.
template <class Field>
ControlSpec frequencyChoice(QString key, Field field, std::span<const double> choices) {
    ControlSpec s;
    s.key = std::move(key);
    s.options = consoleFreqLabels(choices);
    // The lambdas copy the span, not the numbers, so choices must outlive the spec; the
    // namespace-scope constexpr arrays passed in do. A stored 90 Hz is not in kHighPassFreqs, so
    // index gives -1 while text still reads 90.
    s.index = [=](const EffectsChain& c) { return choiceIndex(choices, field(c)); };
    s.text = [=](const EffectsChain& c) { return consoleFreqLabel(field(c)); };
    s.choose = [=](EffectsChain& c, int i) { field(c) = choices[static_cast<size_t>(i)]; };
    return s;
}

// A choice stored as its index.
template <class Field>
ControlSpec indexChoice(QString key, Field field, QStringList options) {
    ControlSpec s;
    s.key = std::move(key);
    // Read before options is moved from, since its size can't be relied on afterwards.
    const auto count = options.size();
    s.options = std::move(options);
    s.index = [=](const EffectsChain& c) {
        // The range test runs on the 64-bit value; casting to int first could turn a huge stored
        // number into a valid-looking index. With four options, a stored 4 reads as -1.
        const std::int64_t i = field(c);
        return i >= 0 && i < count ? static_cast<int>(i) : -1;
    };
    s.choose = [=](EffectsChain& c, int i) { field(c) = i; };
    return s;
}

// Each accessor copies band and picks one member from what it returns, so band must return a
// reference for writes to land in the chain. With the 200 to 2000 Hz range, position 0.5 stores
// 200 * 10^0.5, about 632 Hz.
template <class Band>
void addBand(std::vector<ControlSpec>& out, const QString& name, Band band, FreqRange range) {
    out.push_back(knob(
        name + QStringLiteral(".freq"), [band](auto& c) -> auto& { return band(c).freq; },
        [range](double hz) { return bandFreqPosition(hz, range); },
        [range](double v) { return bandFreqFromPosition(v, range); }, paramFreqLabel));
    out.push_back(knob(name + QStringLiteral(".gain"), [band](auto& c) -> auto& { return band(c).gain; },
                       eqGainPosition, eqGainFromPosition, eqGainLabel));
    out.push_back(knob(name + QStringLiteral(".q"), [band](auto& c) -> auto& { return band(c).q; }, qPosition,
                       qFromPosition, qLabel));
    out.push_back(toggle(name + QStringLiteral(".isEnabled"), [band](auto& c) -> auto& { return band(c).isEnabled; }));
}

// The trailing auto& matters: plain auto would return a copy, leaving move and toggle no chain
// field to assign to.
#define FIELD(path) [](auto& c) -> auto& { return c.path; }

} // namespace

std::vector<ControlSpec> panelControls() {
    std::vector<ControlSpec> out;

    // Equaliser: switches, the editor choice, the console bands.
    out.push_back(toggle(QStringLiteral("eq.isEnabled"), FIELD(eq.isEnabled)));
    {
        ControlSpec mode;
        mode.key = QStringLiteral("eq.mode");
        // The buttons name the editors; the stored value (toString) stays as files have it.
        for (EQMode m : allEQModes)
            mode.options << (m == EQMode::parametric ? QStringLiteral("PARAM") : QStringLiteral("CONSOLE"));
        // Options and choose both follow allEQModes, but this reader has its numbers fixed:
        // parametric is 1, anything else 0. A new order in allEQModes must be matched here, or
        // index points at the wrong caption.
        mode.index = [](const EffectsChain& c) { return c.eq.mode == EQMode::parametric ? 1 : 0; };
        mode.choose = [](EffectsChain& c, int i) { c.eq.mode = allEQModes[static_cast<size_t>(i)]; };
        out.push_back(std::move(mode));
    }
    out.push_back(toggle(QStringLiteral("eq.hpfEnabled"), FIELD(eq.hpfEnabled)));
    out.push_back(frequencyChoice(QStringLiteral("eq.hpfFreq"), FIELD(eq.hpfFreq), kHighPassFreqs));
    out.push_back(toggle(QStringLiteral("eq.lpfEnabled"), FIELD(eq.lpfEnabled)));
    out.push_back(knob(QStringLiteral("eq.lowGain"), FIELD(eq.lowGain), eqGainPosition, eqGainFromPosition, eqGainLabel));
    out.push_back(
        knob(QStringLiteral("eq.lowMidGain"), FIELD(eq.lowMidGain), eqGainPosition, eqGainFromPosition, eqGainLabel));
    out.push_back(frequencyChoice(QStringLiteral("eq.lowMidFreq"), FIELD(eq.lowMidFreq), kLowMidFreqs));
    out.push_back(
        knob(QStringLiteral("eq.highMidGain"), FIELD(eq.highMidGain), eqGainPosition, eqGainFromPosition, eqGainLabel));
    out.push_back(frequencyChoice(QStringLiteral("eq.highMidFreq"), FIELD(eq.highMidFreq), kHighMidFreqs));
    out.push_back(
        knob(QStringLiteral("eq.highGain"), FIELD(eq.highGain), eqGainPosition, eqGainFromPosition, eqGainLabel));

    // Parametric bands.
    addBand(out, QStringLiteral("eq.band1"), FIELD(eq.band1), kBandRanges[0]);
    // Neighbouring bands overlap, so one frequency sits at different positions: 1000 Hz is at
    // log10(5), about 0.70, in band 2 (200 to 2000 Hz), and at log10(1.25), about 0.10, in band 3
    // (800 to 8000 Hz).
    addBand(out, QStringLiteral("eq.band2"), FIELD(eq.band2), kBandRanges[1]);
    addBand(out, QStringLiteral("eq.band3"), FIELD(eq.band3), kBandRanges[2]);
    addBand(out, QStringLiteral("eq.band4"), FIELD(eq.band4), kBandRanges[3]);

    // Compressor.
    out.push_back(toggle(QStringLiteral("compressor.isEnabled"), FIELD(compressor.isEnabled)));
    out.push_back(knob(QStringLiteral("compressor.threshold"), FIELD(compressor.threshold), thresholdPosition,
                       thresholdFromPosition, thresholdLabel));
    out.push_back(knob(QStringLiteral("compressor.ratio"), FIELD(compressor.ratio), ratioPosition, ratioFromPosition,
                       ratioLabel));
    out.push_back(knob(QStringLiteral("compressor.attack"), FIELD(compressor.attack), attackPosition,
                       attackFromPosition, millisecondsLabel));
    out.push_back(knob(QStringLiteral("compressor.release"), FIELD(compressor.release), releasePosition,
                       releaseFromPosition, millisecondsLabel));
    out.push_back(knob(QStringLiteral("compressor.makeupGain"), FIELD(compressor.makeupGain), makeupPosition,
                       makeupFromPosition, makeupLabel));

    // Reverb.
    out.push_back(toggle(QStringLiteral("reverb.isEnabled"), FIELD(reverb.isEnabled)));
    out.push_back(fractionKnob(QStringLiteral("reverb.roomSize"), FIELD(reverb.roomSize)));
    out.push_back(fractionKnob(QStringLiteral("reverb.damping"), FIELD(reverb.damping)));
    out.push_back(knob(QStringLiteral("reverb.preDelay"), FIELD(reverb.preDelay), preDelayPosition,
                       preDelayFromPosition, millisecondsLabel));
    out.push_back(fractionKnob(QStringLiteral("reverb.mix"), FIELD(reverb.mix)));

    // Delay.
    out.push_back(toggle(QStringLiteral("delay.isEnabled"), FIELD(delay.isEnabled)));
    out.push_back(fractionKnob(QStringLiteral("delay.feedback"), FIELD(delay.feedback)));
    out.push_back(fractionKnob(QStringLiteral("delay.mix"), FIELD(delay.mix)));
    out.push_back(toggle(QStringLiteral("delay.isTempoSynced"), FIELD(delay.isTempoSynced)));
    // The chain stores the index itself, so reordering beatDivisionLabels() would put the wrong
    // caption on stored values.
    out.push_back(indexChoice(QStringLiteral("delay.beatDivision"), FIELD(delay.beatDivision), beatDivisionLabels()));
    out.push_back(knob(QStringLiteral("delay.time"), FIELD(delay.time), delayTimePosition, delayTimeFromPosition,
                       delayTimeLabel));

    // Pitch shift.
    out.push_back(toggle(QStringLiteral("pitchShift.isEnabled"), FIELD(pitchShift.isEnabled)));
    {
        // With position, isOn and index left empty, update() keeps their defaults, and move,
        // toggle and choose return at once.
        ControlSpec semitones;
        semitones.key = QStringLiteral("pitchShift.semitones");
        semitones.text = [](const EffectsChain& c) { return semitonesLabel(c.pitchShift.semitones); };
        semitones.step = [](EffectsChain& c, int direction) {
            c.pitchShift.semitones = semitonesStep(c.pitchShift.semitones, direction);
        };
        out.push_back(std::move(semitones));
    }
    {
        // Spelled out because the cents functions work on std::int64_t, while the maps and label
        // of knob() take double.
        ControlSpec cents;
        cents.key = QStringLiteral("pitchShift.cents");
        cents.position = [](const EffectsChain& c) { return centsPosition(c.pitchShift.cents); };
        cents.text = [](const EffectsChain& c) { return centsLabel(c.pitchShift.cents); };
        cents.move = [](EffectsChain& c, double v) { c.pitchShift.cents = centsFromPosition(v); };
        out.push_back(std::move(cents));
    }

    // Distortion.
    out.push_back(toggle(QStringLiteral("distortion.isEnabled"), FIELD(distortion.isEnabled)));
    out.push_back(indexChoice(QStringLiteral("distortion.preset"), FIELD(distortion.preset), distortionPresetLabels()));
    out.push_back(knob(QStringLiteral("distortion.preGain"), FIELD(distortion.preGain), drivePosition,
                       driveFromPosition, driveLabel));
    out.push_back(fractionKnob(QStringLiteral("distortion.mix"), FIELD(distortion.mix)));
    return out;
}

#undef FIELD

// ---- EffectsControl ---------------------------------------------------------

EffectsControl::EffectsControl(ControlSpec spec, Writer write, QObject* parent)
    : QObject(parent), spec_(std::move(spec)), write_(std::move(write)) {}

// A position past the end, say 1.3, is handed on as 1, which keeps the stored value within the
// control's range. The edit captures this, so write_ must run it while the control exists.
void EffectsControl::move(double position) {
    if (!spec_.move) return;
    const double v = ui::clampUnit(position);
    write_([this, v](EffectsChain& c) { spec_.move(c, v); });
}

// Flips the value found in the chain passed to the edit, not the cached isOn_, so a stale display
// can't decide the outcome.
void EffectsControl::toggle() {
    if (!spec_.toggle) return;
    write_([this](EffectsChain& c) { spec_.toggle(c); });
}

// This test guards the array lookups inside the specs, which use the index unchecked. It also
// refuses -1, the mark for a stored value that matches no option.
void EffectsControl::choose(int index) {
    if (!spec_.choose || index < 0 || index >= spec_.options.size()) return;
    write_([this, index](EffectsChain& c) { spec_.choose(c, index); });
}

// Direction is passed on as it is; semitonesStep looks at its sign alone, so +5 still moves one
// semitone, and 0 writes the chain with the value unchanged.
void EffectsControl::step(int direction) {
    if (!spec_.step) return;
    write_([this, direction](EffectsChain& c) { spec_.step(c, direction); });
}

// A missing reader yields the same default its member starts with (0.0, empty, false, -1), so a
// property the kind does not use never causes a signal.
void EffectsControl::update(const EffectsChain& chain) {
    const double position = spec_.position ? spec_.position(chain) : 0.0;
    QString text = spec_.text ? spec_.text(chain) : QString();
    const bool isOn = spec_.isOn ? spec_.isOn(chain) : false;
    const int index = spec_.index ? spec_.index(chain) : -1;
    if (sameNumber(position, position_) && text == text_ && isOn == isOn_ && index == index_) return;
    position_ = position;
    text_ = std::move(text);
    isOn_ = isOn;
    index_ = index;
    // Emitted after all four members are set: one signal serves all the properties, and a handler
    // reading them must find a consistent set.
    emit changed();
}

} // namespace vellor::effects
