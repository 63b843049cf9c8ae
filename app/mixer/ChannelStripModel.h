#pragma once
// One stem's strip: the engine's volume and user mute of its instrument,
// shown as the engine holds them and followed through its change signals
// (whoever changed them). Solo is no stored flag: it is derived from the
// engine's user mutes, and pressing S mutes every other stem, so every strip
// a solo silences shows its M lit.
#include "app/mixer/StripModel.h"

#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellor::mixer {

class ChannelStripModel : public vellor::mixer::LitStripModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString instrumentName READ instrumentName WRITE setInstrumentName NOTIFY instrumentNameChanged)
    Q_PROPERTY(QColor stripColor READ stripColor NOTIFY instrumentNameChanged)
    Q_PROPERTY(QString shortName READ shortName NOTIFY instrumentNameChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(QString volumeDB READ volumeDB NOTIFY volumeChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY mutedChanged)
    // Playing, not paused and not muted. (The beat light's colour is the
    // strip's, dimmed while muted.)
    Q_PROPERTY(bool isActive READ isActive NOTIFY lightChanged)
    Q_PROPERTY(bool isSoloed READ isSoloed NOTIFY soloChanged)
    Q_PROPERTY(bool eqSelected READ eqSelected NOTIFY eqSelectedChanged)
    // The fader takes no input while the mixer is locked.
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
public:
    explicit ChannelStripModel(QObject* parent = nullptr);

    QString instrumentName() const { return name_; }
    void setInstrumentName(const QString& name);
    QColor stripColor() const;
    QString shortName() const;

    double volume() const;
    // Sets the instrument's volume in the engine.
    void setVolume(double volume);
    QString volumeDB() const;
    bool isMuted() const;
    bool isActive() const;
    bool isSoloed() const;
    bool eqSelected() const;
    bool locked() const;

    // The fader moved to v: the volume follows one turn of the main loop later.
    Q_INVOKABLE void faderMoved(double v);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleSolo();
    // Opens this channel's effects panel, or closes it when it is open.
    Q_INVOKABLE void pressEq();

signals:
    void instrumentNameChanged();
    void volumeChanged();
    void mutedChanged();
    void soloChanged();
    void eqSelectedChanged();
    void lockedChanged();

protected:
    BeatLightLook look() const override;
    void onAppear() override;
    void follow(MixerHost& host) override;

private:
    void mutesChanged();

    QString name_;
};

} // namespace vellor::mixer
