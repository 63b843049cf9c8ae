#pragma once
// The master strip: its own copy of the master volume, written straight to
// the engine on every change and read back when the strip comes on screen
// and 0.15 s after the selected song's id changes; the output level its
// meter shows; and the EQ button of the master channel ("master").
#include "app/mixer/StripModel.h"

#include <QString>

namespace vellor::mixer {

class MasterStripModel : public StripModel {
    Q_OBJECT
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(QString gainText READ gainText NOTIFY volumeChanged)
    Q_PROPERTY(double outputLevel READ outputLevel NOTIFY outputLevelChanged)
    Q_PROPERTY(bool eqSelected READ eqSelected NOTIFY eqSelectedChanged)
public:
    static constexpr double kReadBackDelay = 0.15;
    static constexpr const char* kChannel = "master";

    explicit MasterStripModel(QObject* parent = nullptr);

    double volume() const { return volume_; }
    // Sets the strip's volume; a change goes to the engine.
    void setVolume(double volume);
    QString gainText() const;
    double outputLevel() const;
    bool eqSelected() const;

    Q_INVOKABLE void faderMoved(double v);
    Q_INVOKABLE void pressEq();
    Q_INVOKABLE void syncFromEngine();

signals:
    void volumeChanged();
    void outputLevelChanged();
    void eqSelectedChanged();

protected:
    void onAppear() override;
    void onSongIdChanged() override;
    void follow(MixerHost& host) override;

private:
    double volume_ = 1.0;
};

} // namespace vellor::mixer
