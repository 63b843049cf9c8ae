#pragma once
// One stem's strip: its own copies of the channel's volume and user mute,
// written straight to the engine on every change and read back from it when
// the strip comes on screen and 0.15 s after the selected song's id changes.
// Solo is no stored flag: it is derived from the engine's user mutes each
// time it is asked, and pressing S mutes every other stem.
#include "app/mixer/StripModel.h"

#include <QColor>
#include <QString>

namespace vellor::mixer {

class ChannelStripModel : public LitStripModel {
    Q_OBJECT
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
    static constexpr double kReadBackDelay = 0.15;

    explicit ChannelStripModel(QObject* parent = nullptr);

    QString instrumentName() const { return name_; }
    void setInstrumentName(const QString& name);
    QColor stripColor() const;
    QString shortName() const;

    double volume() const { return volume_; }
    // Sets the strip's volume; a change goes to the engine.
    void setVolume(double volume);
    QString volumeDB() const;
    bool isMuted() const { return muted_; }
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
    // Reads the volume and the user mute back from the engine.
    Q_INVOKABLE void syncFromEngine();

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
    void onSongIdChanged() override;
    void follow(MixerHost& host) override;

private:
    void setMutedCopy(bool muted);

    QString name_;
    double volume_ = 0.8;
    bool muted_ = false;
};

} // namespace vellor::mixer
