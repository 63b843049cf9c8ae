#pragma once
// One control of the effects panel as QML sees it: a knob, a switch, a
// choice (segments, menu) or a stepper bound to one field of the channel's
// EffectsChain. It reads what it shows from the panel's chain and hands
// every edit to the panel, which writes the whole chain through its binding:
//     NeveKnob { value: c.position; valueLabel: c.text; onMoved: (v) => c.move(v) }
//     NeveSwitch { isOn: c.isOn; onToggled: c.toggle() }
// Which of the properties mean something depends on the control's kind.
#include "engine/Models/EffectsChain.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vellor::effects {

// What a control reads from and writes to a chain. Readers that a kind does
// not use stay empty.
struct ControlSpec {
    QString key;
    QStringList options;
    std::function<double(const EffectsChain&)> position;
    std::function<QString(const EffectsChain&)> text;
    std::function<bool(const EffectsChain&)> isOn;
    std::function<int(const EffectsChain&)> index;
    // Edits of a copy of the chain; the panel writes the result back.
    std::function<void(EffectsChain&, double position)> move;
    std::function<void(EffectsChain&)> toggle;
    std::function<void(EffectsChain&, int index)> choose;
    std::function<void(EffectsChain&, int direction)> step;
};

class EffectsControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QStringList options READ options CONSTANT)
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool isOn READ isOn NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
public:
    // `write` applies an edit to the panel's chain.
    using Writer = std::function<void(const std::function<void(EffectsChain&)>& edit)>;

    EffectsControl(ControlSpec spec, Writer write, QObject* parent = nullptr);

    const QString& key() const { return spec_.key; }
    const QStringList& options() const { return spec_.options; }
    double position() const { return position_; }
    const QString& text() const { return text_; }
    bool isOn() const { return isOn_; }
    int index() const { return index_; }

    // A knob position (clamped to 0..1 here too), a toggle of the switch, a
    // choice by index (out-of-range indexes do nothing), a step up (+1) or
    // down (-1). Each is one write of the chain.
    Q_INVOKABLE void move(double position);
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void step(int direction);

    // Reads the control's values from the chain; emits changed() when any differs.
    void update(const EffectsChain& chain);

signals:
    void changed();

private:
    ControlSpec spec_;
    Writer write_;
    double position_ = 0.0;
    QString text_;
    bool isOn_ = false;
    int index_ = -1;
};

// Every control of the panel, keyed as "<member>.<field>" after the chain
// ("eq.lowGain", "eq.band2.freq", "compressor.ratio", "delay.beatDivision",
// "pitchShift.semitones" ...). The same table serves both equaliser editors,
// the compressor and the FX sections.
std::vector<ControlSpec> panelControls();

} // namespace vellor::effects
