#pragma once
// The click strip: its own copies of the click generator's on/off flag and
// volume, written straight to the generator, mirrored into the application
// state's click flag, and read back from the generator when the strip comes
// on screen and 0.3 s after the selected song's id or the live setlist's
// current entry changes. The generator, not the strip, holds the click's
// settings.
#include "app/mixer/StripModel.h"

#include <QString>

#include <optional>

namespace vellor::mixer {

class ClickStripModel : public LitStripModel {
    Q_OBJECT
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(QString volumeText READ volumeText NOTIFY volumeChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool showSyncControls READ showSyncControls NOTIFY showSyncControlsChanged)
    // Playing, not paused, and the click on.
    Q_PROPERTY(bool clickActive READ clickActive NOTIFY lightChanged)
public:
    static constexpr double kReadBackDelay = 0.3;

    explicit ClickStripModel(QObject* parent = nullptr);

    double volume() const { return volume_; }
    // Sets the strip's volume; after the strip has come on screen a change
    // goes to the generator.
    void setVolume(double volume);
    QString volumeText() const { return clickVolumeText(volume_); }
    bool isEnabled() const { return enabled_; }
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
    void onSongIdChanged() override;
    void follow(MixerHost& host) override;

private:
    void setEnabledCopy(bool on);
    void delayedReadBack();

    double volume_ = 0.85;
    bool enabled_ = false;
    bool showSync_ = false;
    std::optional<int> lastEntryIndex_;
};

} // namespace vellor::mixer
