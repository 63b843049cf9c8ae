#pragma once
// The mixer screen: the strips' host on the application state, the effects
// panel of the selected channel, the routing sheet's flag, and audio files
// dropped onto the screen on their way through the naming sheet into the
// selected song.
//
// A drop is taken while a song is selected and holds fewer than 12 stems.
// Each dropped file with an accepted extension is logged and collected on the
// next turn of the main loop, up to 12 minus the song's stems; 0.3 s after a
// file is collected the naming sheet opens when files wait and it is not open
// yet. A file collected while the sheet is open joins it with its proposed
// name. When the sheet closes the collected list empties; after a successful
// import the library is reloaded and the song selected again.
//
// Main thread only; every delay runs on the application state's scheduler.
#include "app/state/AppStateModel.h"
#include "app/mixer/MixerHost.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <string>

namespace vellor::effects {
class EffectsPanelContainer;
}

namespace vellor::mixer {

class AppStateMixerHost;
class StemNamingModel;

class MixerScreenModel : public AppStateModel {
    Q_OBJECT
    // The strips' host (null until the state is given).
    Q_PROPERTY(vellor::mixer::MixerHost* host READ host NOTIFY appChanged)
    Q_PROPERTY(bool showRoutingSheet READ showRoutingSheet WRITE setShowRoutingSheet NOTIFY showRoutingSheetChanged)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setDropTargeted NOTIFY isDropTargetedChanged)
    Q_PROPERTY(bool showStemNaming READ showStemNaming WRITE setShowStemNaming NOTIFY showStemNamingChanged)
    // The collected files (local paths), in the order they were collected.
    Q_PROPERTY(QStringList droppedStemFiles READ droppedStemFiles NOTIFY droppedStemFilesChanged)
    // The open sheet's model; null when the sheet is closed or was opened
    // after the song went away.
    Q_PROPERTY(QObject* stemNaming READ stemNamingObject NOTIFY showStemNamingChanged)
    // The effects panel: its container stays after the panel closes, so the
    // panel can slide out; `effectsOpen` says whether it is shown.
    Q_PROPERTY(QObject* effects READ effectsObject NOTIFY effectsChanged)
    Q_PROPERTY(bool effectsOpen READ effectsOpen NOTIFY effectsChanged)
public:
    static constexpr double kNamingDelay = 0.3;

    explicit MixerScreenModel(QObject* parent = nullptr);
    ~MixerScreenModel() override;

    MixerHost* host() const;
    bool showRoutingSheet() const { return showRoutingSheet_; }
    void setShowRoutingSheet(bool v);
    bool isDropTargeted() const { return isDropTargeted_; }
    void setDropTargeted(bool v);
    bool showStemNaming() const { return showStemNaming_; }
    void setShowStemNaming(bool v);
    const QStringList& droppedStemFiles() const { return dropped_; }
    StemNamingModel* stemNaming() const { return naming_; }
    effects::EffectsPanelContainer* effects() const { return effects_; }
    bool effectsOpen() const;

    // Takes dropped items (file URLs); answers whether the drop is taken.
    Q_INVOKABLE bool handleDrop(const QList<QUrl>& urls);

signals:
    void showRoutingSheetChanged();
    void isDropTargetedChanged();
    void showStemNamingChanged();
    void droppedStemFilesChanged();
    void effectsChanged();

protected:
    void attach(AppState& app) override;

private:
    QObject* stemNamingObject() const;
    QObject* effectsObject() const;
    void collect(const QString& file, int limit, int stemsBefore);
    void openNamingWhenWaiting();
    void namingCompleted();
    void followEffectsSelection();

    AppStateMixerHost* host_ = nullptr;
    bool showRoutingSheet_ = false;
    bool isDropTargeted_ = false;
    bool showStemNaming_ = false;
    QStringList dropped_;
    StemNamingModel* naming_ = nullptr;
    std::optional<std::string> namingSongId_;
    effects::EffectsPanelContainer* effects_ = nullptr;
};

} // namespace vellor::mixer
