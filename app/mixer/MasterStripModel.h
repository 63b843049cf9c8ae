#pragma once
// The master strip: the engine's master volume, followed through its change
// signal; the output level its meter shows; and the EQ button of the master
// channel ("master").
#include "app/mixer/StripModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellor::mixer {

class MasterStripModel : public vellor::mixer::StripModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(QString gainText READ gainText NOTIFY volumeChanged)
    Q_PROPERTY(double outputLevel READ outputLevel NOTIFY outputLevelChanged)
    Q_PROPERTY(bool eqSelected READ eqSelected NOTIFY eqSelectedChanged)
public:
    static constexpr const char* kChannel = "master";

    explicit MasterStripModel(QObject* parent = nullptr);

    double volume() const;
    // Sets the engine's master volume.
    void setVolume(double volume);
    QString gainText() const;
    double outputLevel() const;
    bool eqSelected() const;

    Q_INVOKABLE void faderMoved(double v);
    Q_INVOKABLE void pressEq();

signals:
    void volumeChanged();
    void outputLevelChanged();
    void eqSelectedChanged();

protected:
    void onAppear() override;
    void follow(MixerHost& host) override;
};

} // namespace vellor::mixer
