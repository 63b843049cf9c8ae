#pragma once
// The click strip: the engine's click switch and volume, followed through
// their change signals (whoever changed them). The engine, not the strip,
// holds the click's settings.
#include "app/mixer/StripModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::mixer {

class ClickStripModel : public vellor::mixer::LitStripModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(QString volumeText READ volumeText NOTIFY volumeChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool showSyncControls READ showSyncControls NOTIFY showSyncControlsChanged)
    // Playing, not paused, and the click on.
    Q_PROPERTY(bool clickActive READ clickActive NOTIFY lightChanged)
public:
    explicit ClickStripModel(QObject* parent = nullptr);

    double volume() const;
    // Sets the click's volume in the engine.
    void setVolume(double volume);
    QString volumeText() const { return clickVolumeText(volume()); }
    bool isEnabled() const;
    bool showSyncControls() const { return showSync_; }
    bool clickActive() const;

    Q_INVOKABLE void faderMoved(double v);
    // The ON/OFF switch.
    Q_INVOKABLE void toggleEnabled();
    // The SYNC button.
    Q_INVOKABLE void toggleSyncControls();

signals:
    void volumeChanged();
    void enabledChanged();
    void showSyncControlsChanged();

protected:
    BeatLightLook look() const override;
    void onAppear() override;
    void follow(MixerHost& host) override;

private:
    void clickChanged();

    bool showSync_ = false;
};

} // namespace vellor::mixer
