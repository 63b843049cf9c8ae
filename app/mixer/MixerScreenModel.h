#pragma once
// The mixer screen: the strips' host on the application state, the effects
// panel of the selected channel, the routing sheet's flag, and audio files
// dropped onto the screen on their way through the naming sheet into the
// selected song (StemDrop, logged as "[MixerDrop]").
//
// Main thread only.
#include "app/state/AppStateModel.h"
#include "app/mixer/MixerHost.h"
#include "app/ui/StemDrop.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace vellor::effects {
class EffectsPanelContainer;
}

namespace vellor::mixer {

class AppStateMixerHost;

class MixerScreenModel : public vellor::AppStateModel {
    Q_OBJECT
    Q_MOC_INCLUDE("app/effects/EffectsPanelContainer.h")
    QML_ELEMENT
    // The strips' host (null until the state is given).
    Q_PROPERTY(vellor::mixer::MixerHost* host READ host NOTIFY appChanged)
    Q_PROPERTY(bool showRoutingSheet READ showRoutingSheet WRITE setShowRoutingSheet NOTIFY showRoutingSheetChanged)
    // Dropped audio files on their way into the selected song.
    Q_PROPERTY(vellor::ui::StemDrop* stemDrop READ stemDrop CONSTANT)
    // The effects panel: its container stays after the panel closes, so the
    // panel can slide out; `effectsOpen` says whether it is shown.
    Q_PROPERTY(vellor::effects::EffectsPanelContainer* effects READ effects NOTIFY effectsChanged)
    Q_PROPERTY(bool effectsOpen READ effectsOpen NOTIFY effectsChanged)
public:
    explicit MixerScreenModel(QObject* parent = nullptr);
    ~MixerScreenModel() override;

    MixerHost* host() const;
    bool showRoutingSheet() const { return showRoutingSheet_; }
    void setShowRoutingSheet(bool v);
    ui::StemDrop* stemDrop() const { return drop_; }
    effects::EffectsPanelContainer* effects() const { return effects_; }
    bool effectsOpen() const;

signals:
    void showRoutingSheetChanged();
    void effectsChanged();

protected:
    void attach(AppState& app) override;

private:
    void followEffectsSelection();

    AppStateMixerHost* host_ = nullptr;
    bool showRoutingSheet_ = false;
    ui::StemDrop* drop_ = nullptr;
    effects::EffectsPanelContainer* effects_ = nullptr;
};

} // namespace vellor::mixer
