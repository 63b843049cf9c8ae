#include "app/mixer/MixerScreenModel.h"

#include "app/effects/EffectsPanelContainer.h"
#include "app/mixer/AppStateMixerHost.h"
#include "app/mixer/StemNaming.h"
#include "app/mixer/StemNamingModel.h"
#include "app/state/AppState.h"
#include "app/ui/ChannelDisplay.h"
#include "platform/core/Log.h"

#include <QFileInfo>

namespace vellor::mixer {

MixerScreenModel::MixerScreenModel(QObject* parent) : AppStateModel(parent) {}

MixerScreenModel::~MixerScreenModel() = default;

MixerHost* MixerScreenModel::host() const { return host_; }
QObject* MixerScreenModel::stemNamingObject() const { return naming_; }
QObject* MixerScreenModel::effectsObject() const { return effects_; }

bool MixerScreenModel::effectsOpen() const { return app() && app()->selectedEffectsChannel().has_value(); }

void MixerScreenModel::attach(AppState& app) {
    host_ = new AppStateMixerHost(app, this);
    connect(&app, &AppState::selectedEffectsChannelChanged, this, &MixerScreenModel::followEffectsSelection);
    connect(&app, &AppState::selectedSongChanged, this, [this] {
        if (effects_) effects_->refresh();
    });
    followEffectsSelection();
}

void MixerScreenModel::setShowRoutingSheet(bool v) {
    if (v == showRoutingSheet_) return;
    showRoutingSheet_ = v;
    emit showRoutingSheetChanged();
}

void MixerScreenModel::setDropTargeted(bool v) {
    if (v == isDropTargeted_) return;
    isDropTargeted_ = v;
    emit isDropTargetedChanged();
}

void MixerScreenModel::setShowStemNaming(bool v) {
    if (v == showStemNaming_) return;
    showStemNaming_ = v;
    if (v) {
        // The sheet is built with the song selected now (none: an empty sheet).
        if (app() && app()->selectedSong()) {
            const Song& song = *app()->selectedSong();
            namingSongId_ = song.id;
            naming_ = new StemNamingModel(*app(), song, dropped_, this);
            connect(naming_, &StemNamingModel::completed, this, &MixerScreenModel::namingCompleted);
        }
    } else {
        if (naming_) naming_->deleteLater();
        naming_ = nullptr;
        namingSongId_.reset();
        if (!dropped_.isEmpty()) {
            dropped_.clear();
            emit droppedStemFilesChanged();
        }
    }
    emit showStemNamingChanged();
}

bool MixerScreenModel::handleDrop(const QList<QUrl>& urls) {
    setDropTargeted(false);
    if (!app() || !app()->selectedSong()) return false;
    const int stems = int(app()->selectedSong()->instruments.size());
    if (stems >= kMaxStems) return false;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString file = url.toLocalFile();
        if (!isAcceptedStemFile(file)) continue;
        logLine(QStringLiteral("[MixerDrop] Got audio file: ") + QFileInfo(file).fileName());
        app()->scheduler().after(std::chrono::milliseconds(0), [this, file, stems] { collect(file, kMaxStems, stems); }, this);
    }
    return true;
}

void MixerScreenModel::collect(const QString& file, int limit, int stemsBefore) {
    if (dropped_.size() < limit - stemsBefore) {
        dropped_ << file;
        emit droppedStemFilesChanged();
        if (naming_) naming_->addFile(file);
    }
    app()->scheduler().after(Scheduler::seconds(kNamingDelay), [this] { openNamingWhenWaiting(); }, this);
}

void MixerScreenModel::openNamingWhenWaiting() {
    if (!dropped_.isEmpty() && !showStemNaming_) setShowStemNaming(true);
}

void MixerScreenModel::namingCompleted() {
    AppState* state = app();
    const auto id = namingSongId_;
    state->refreshLibrary();
    if (id)
        for (const Song& s : state->songs())
            if (s.id == *id) {
                const Song song = s;
                state->selectSong(song);
                break;
            }
    if (!dropped_.isEmpty()) {
        dropped_.clear();
        emit droppedStemFilesChanged();
    }
    // The sheet closes itself after a successful import.
    setShowStemNaming(false);
}

void MixerScreenModel::followEffectsSelection() {
    AppState* state = app();
    const auto channel = state->selectedEffectsChannel();
    if (!channel) {
        emit effectsChanged();
        return;
    }
    const QColor colour = ui::channelColor(*channel);
    if (effects_) {
        if (effects_->channel() != *channel) effects_->setChannel(*channel, colour);
        else effects_->refresh();
    } else {
        effects::EffectsPanelHost h;
        h.effectsChain = [state](const QString& ch) { return state->effectsChain(ch.toStdString()); };
        h.setEffectsChain = [state](const EffectsChain& chain, const QString& ch) { state->setEffectsChain(chain, ch.toStdString()); };
        h.selectedEffectsChannel = [state] { return state->selectedEffectsChannel(); };
        h.clearSelectedEffectsChannel = [state] { state->setSelectedEffectsChannel(std::nullopt); };
        h.selectedSongBpm = [state]() -> std::optional<double> {
            if (!state->selectedSong()) return std::nullopt;
            return state->selectedSong()->bpm;
        };
        h.gainReductionDb = [state](const QString& ch) { return state->engine().gainReductionDb(ch); };
        effects_ = new effects::EffectsPanelContainer(std::move(h), *channel, colour, &state->scheduler(), this);
    }
    emit effectsChanged();
}

} // namespace vellor::mixer
