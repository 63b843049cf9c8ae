/*
 * Ties the mixer screen to the application state: it creates the strips' host, feeds the selected
 * song to the stem drop and keeps the effects panel in step with the selected channel. Nothing
 * works on the state until attach() has run; from then on signals drive everything, and
 * followEffectsSelection() is the one place that creates the panel or moves it to another channel.
 */
#include "app/mixer/MixerScreenModel.h"

#include "app/effects/EffectsPanelContainer.h"
#include "app/mixer/AppStateMixerHost.h"
#include "app/state/AppState.h"
#include "app/ui/ChannelDisplay.h"
#include "platform/core/Log.h"

namespace vellor::mixer {

// The lambda looks the song up at each call, because no state is attached yet at construction. The
// pointer aims into the state's own optional, so it must not be kept past a change of the
// selection.
MixerScreenModel::MixerScreenModel(QObject* parent)
    : AppStateModel(parent),
      drop_(new ui::StemDrop(QStringLiteral("MixerDrop"),
                         [this]() -> const Song* { return app() && app()->selectedSong() ? &*app()->selectedSong() : nullptr; },
                         this)) {}

MixerScreenModel::~MixerScreenModel() = default;

MixerHost* MixerScreenModel::host() const { return host_; }

bool MixerScreenModel::effectsOpen() const { return app() && app()->selectedEffectsChannel().has_value(); }

void MixerScreenModel::attach(AppState& app) {
    host_ = new AppStateMixerHost(app, this);
    drop_->setApp(&app);
    connect(&app, &AppState::selectedEffectsChannelChanged, this, &MixerScreenModel::followEffectsSelection);
    connect(&app, &AppState::selectedSongChanged, this, [this] {
        if (effects_) effects_->refresh();
    });
    // The chains are the engine's: the panel shows every change, whoever made it.
    connect(&app.engine(), &VellorEngine::effectsChainChanged, this, [this](const QString& channel) {
        // Changes to a channel other than the shown one are skipped; the panel reads its chain
        // when it is switched there.
        if (effects_ && effects_->channel() == channel) effects_->refresh();
    });
    connect(&app.engine(), &VellorEngine::effectsChainsReset, this, [this] {
        if (effects_) effects_->refresh();
    });
    // A channel may have been selected before the connections above existed, so the selection is
    // followed once by hand.
    followEffectsSelection();
}

void MixerScreenModel::setShowRoutingSheet(bool v) {
    if (v == showRoutingSheet_) return;
    showRoutingSheet_ = v;
    emit showRoutingSheetChanged();
}

// Creates the panel on the first selection and reuses it for later ones. effectsOpen() reads the
// selection itself, so each path has to end in effectsChanged, even when the container stays the
// same.
void MixerScreenModel::followEffectsSelection() {
    AppState* state = app();
    const auto channel = state->selectedEffectsChannel();
    if (!channel) {
        emit effectsChanged();
        return;
    }
    const QColor colour = ui::channelColor(*channel);
    if (effects_) {
        // The same channel arrives here when its panel is reopened after closing: the container
        // still holds it and only needs fresh values.
        if (effects_->channel() != *channel) effects_->setChannel(*channel, colour);
        else effects_->refresh();
    } else {
        // The callbacks hold a bare pointer to the state, so the state must outlive the container,
        // which is a child of this model.
        effects::EffectsPanelHost h;
        h.effectsChain = [state](const QString& ch) { return state->effectsChain(ch); };
        h.setEffectsChain = [state](const EffectsChain& chain, const QString& ch) { state->setEffectsChain(chain, ch); };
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
