#pragma once
// What every strip's view-model shares: the host it works on, its coming on
// screen (the end of its creation in QML, or appear() from C++), and the
// fader's write one turn of the main loop after the pointer event.
#include "app/mixer/MixerHost.h"
#include "app/mixer/StripLogic.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::mixer {

class StripModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vellor::mixer::MixerHost* host READ host WRITE setHost NOTIFY hostChanged)
    // Whether a song is selected.
    Q_PROPERTY(bool hasSong READ hasSong NOTIFY songChanged)
    // Seconds a beat light takes to follow a flip of the beat pulse.
    Q_PROPERTY(double pulseSeconds READ pulseSeconds NOTIFY songChanged)
public:
    explicit StripModel(QObject* parent = nullptr);

    MixerHost* host() const { return host_; }
    void setHost(MixerHost* host);
    bool appeared() const { return appeared_; }

    // The strip comes on screen: reads its values from the host and starts
    // following it. Runs once; QML calls it when the strip is created.
    void appear();

    bool hasSong() const;
    double pulseSeconds() const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void hostChanged();
    void songChanged();

protected:
    // The first read-back as the strip comes on screen.
    virtual void onAppear() = 0;
    // Connects the host's signals this strip follows (after onAppear).
    virtual void follow(MixerHost& host) = 0;

    // The selected song's instrument names, in the song's order.
    QStringList instruments() const;
    std::optional<double> songBpm() const;
    // Runs fn on the main loop after `seconds`, unless this model is gone.
    void later(double seconds, std::function<void()> fn);

private:
    void start();

    QPointer<MixerHost> host_;
    bool completed_ = false;
    bool appeared_ = false;
};

// A strip with a beat light: its look, and a signal for each change of it.
class LitStripModel : public vellor::mixer::StripModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A strip's light model is its channel or click strip model")
    Q_PROPERTY(double glowAlpha READ glowAlpha NOTIFY lightChanged)
    Q_PROPERTY(double glowRadius READ glowRadius NOTIFY lightChanged)
    Q_PROPERTY(double lightScale READ lightScale NOTIFY lightChanged)
    Q_PROPERTY(double lightOpacity READ lightOpacity NOTIFY lightChanged)
public:
    using StripModel::StripModel;

    double glowAlpha() const { return look().glowAlpha; }
    double glowRadius() const { return look().glowRadius; }
    double lightScale() const { return look().scale; }
    double lightOpacity() const { return look().opacity; }

signals:
    // The beat light's look changed; `animated` on a flip of the beat pulse.
    void lightChanged(bool animated = false);
    // The playback position moved (each position tick while playing): the
    // clock a light's ease steps on, so that the lights move on the frames
    // the position and the meter draw anyway.
    void positionTick();

protected:
    virtual BeatLightLook look() const = 0;
    // Follows the transport and the beat pulse.
    void followBeat(MixerHost& host);
};

} // namespace vellor::mixer
