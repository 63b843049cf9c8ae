/*
 * Keeps a channel's effects panel in step with a chain and a visibility flag that are reached
 * through bindings. An edit from a control or a reset goes through write(), which reads the chain,
 * changes it, stores it and passes what the binding then returns to showChain() for the controls
 * and the delay text. Tab, visibility and meter source together decide whether the periodic meter
 * task runs, so a change to any of them ends in updateMeter().
 */
#include "app/effects/ChannelEffectsPanelModel.h"

#include "app/effects/EffectsMath.h"

namespace vellor::effects {

QString toString(EffectsTab tab) {
    switch (tab) {
    case EffectsTab::comp: return QStringLiteral("COMP");
    case EffectsTab::fx: return QStringLiteral("FX");
    case EffectsTab::eq: break;
    }
    // EQ leaves the switch by break, so this return also serves a value outside the enum.
    return QStringLiteral("EQ");
}

std::optional<EffectsTab> effectsTabFromString(const QString& raw) {
    for (EffectsTab t : {EffectsTab::eq, EffectsTab::comp, EffectsTab::fx})
        if (raw == toString(t)) return t;
    return std::nullopt;
}

ChannelEffectsPanelModel::ChannelEffectsPanelModel(QString channelName, QColor channelColor, double bpm,
                                                   ChainBinding chain, FlagBinding isVisible, Options options,
                                                   QObject* parent)
    : QObject(parent), channelName_(std::move(channelName)), channelColor_(channelColor), bpm_(bpm),
      chain_(std::move(chain)), isVisibleBinding_(std::move(isVisible)), options_(std::move(options)),
      scheduler_(options_.scheduler ? *options_.scheduler : realScheduler()) {
    // Without a host the panel keeps the chain and its visibility itself.
    if (!chain_.get || !chain_.set) {
        chain_.get = [this] { return ownChain_; };
        chain_.set = [this](const EffectsChain& c) { ownChain_ = c; };
    }
    if (!isVisibleBinding_.get || !isVisibleBinding_.set) {
        isVisibleBinding_.get = [this] { return ownVisible_; };
        isVisibleBinding_.set = [this](bool v) { ownVisible_ = v; };
    }
    const auto writer = [this](const std::function<void(EffectsChain&)>& edit) { write(edit); };
    for (ControlSpec& spec : panelControls()) {
        // The key is copied first because the spec is moved into the control on the next line.
        const QString key = spec.key;
        controls_[key] = new EffectsControl(std::move(spec), writer, this);
    }
    // Comes last: it updates the controls made above and may start the meter.
    reload();
}

ChannelEffectsPanelModel::~ChannelEffectsPanelModel() {
    // The task calls back into this object, so it must not outlive it.
    if (meterTask_) scheduler_.cancel(meterTask_);
}

QStringList ChannelEffectsPanelModel::tabs() const {
    return {toString(EffectsTab::eq), toString(EffectsTab::comp), toString(EffectsTab::fx)};
}

QString ChannelEffectsPanelModel::resetTitle() const {
    return QStringLiteral("Reset %1 for %2?").arg(activeTabText(), channelName_);
}

QString ChannelEffectsPanelModel::resetMessage() const {
    return QStringLiteral("This will clear all %1 settings for this channel.").arg(activeTabText());
}

QString ChannelEffectsPanelModel::resetAction() const { return QStringLiteral("Reset ") + activeTabText(); }

QString ChannelEffectsPanelModel::delayReadout() const { return delayReadout_; }

void ChannelEffectsPanelModel::setActiveTab(EffectsTab tab) {
    if (tab == activeTab_) return;
    activeTab_ = tab;
    emit activeTabChanged();
    emit resetTextChanged();
    updateMeter();
}

void ChannelEffectsPanelModel::setActiveTabText(const QString& raw) {
    if (const auto tab = effectsTabFromString(raw)) setActiveTab(*tab);
}

void ChannelEffectsPanelModel::setShowResetConfirm(bool show) {
    if (show == showResetConfirm_) return;
    showResetConfirm_ = show;
    emit showResetConfirmChanged();
}

void ChannelEffectsPanelModel::setChannel(const QString& name, const QColor& color) {
    if (name == channelName_ && color == channelColor_) return;
    channelName_ = name;
    channelColor_ = color;
    emit channelChanged();
    emit resetTextChanged();
}

void ChannelEffectsPanelModel::setBpm(double bpm) {
    if (bpm == bpm_) return;
    bpm_ = bpm;
    emit bpmChanged();
    // The delay text depends on the tempo. The chain last shown is reused, so the binding is not
    // read here.
    showChain(shown_);
}

void ChannelEffectsPanelModel::setGainReductionSource(std::function<float()> source) {
    options_.gainReductionDb = std::move(source);
    // Swapping one source for another leaves a running task alone, and its next tick reads the new
    // one. An empty source stops the task and returns the level to 0.
    updateMeter();
}

EffectsControl* ChannelEffectsPanelModel::control(const QString& key) const {
    const auto it = controls_.find(key);
    return it == controls_.end() ? nullptr : it->second;
}

void ChannelEffectsPanelModel::write(const std::function<void(EffectsChain&)>& edit) {
    EffectsChain chain = chain_.get();
    edit(chain);
    chain_.set(chain);
    // Reads back instead of showing the local copy, so a host that adjusts or refuses the edit is
    // shown as it stands.
    showChain(chain_.get());
}

void ChannelEffectsPanelModel::showChain(const EffectsChain& chain) {
    shown_ = chain;
    for (auto& [key, control] : controls_) control->update(shown_);
    QString readout = effects::delayReadout(bpm_, shown_.delay.beatDivision, shown_.delay.time);
    if (readout != delayReadout_) {
        delayReadout_ = std::move(readout);
        emit delayReadoutChanged();
    }
}

void ChannelEffectsPanelModel::resetCurrentTab() {
    switch (activeTab_) {
    // The EQ mode is part of EQSettings, so this also returns the editor choice to its default.
    case EffectsTab::eq: write([](EffectsChain& c) { c.eq = EQSettings{}; }); break;
    case EffectsTab::comp: write([](EffectsChain& c) { c.compressor = CompressorSettings{}; }); break;
    case EffectsTab::fx:
        // The host's setter runs after each of these, so it sees chains that are only partly reset
        // in between.
        write([](EffectsChain& c) { c.reverb = ReverbSettings{}; });
        write([](EffectsChain& c) { c.delay = DelaySettings{}; });
        write([](EffectsChain& c) { c.pitchShift = PitchShiftSettings{}; });
        write([](EffectsChain& c) { c.distortion = DistortionSettings{}; });
        break;
    }
}

void ChannelEffectsPanelModel::close() {
    isVisibleBinding_.set(false);
    // Visibility is taken from the binding again, so a host that keeps its flag true keeps the
    // panel visible.
    reload();
}

void ChannelEffectsPanelModel::reload() {
    showChain(chain_.get());
    const bool visible = isVisibleBinding_.get();
    if (visible != isVisible_) {
        isVisible_ = visible;
        emit isVisibleChanged();
    }
    // Must follow the update of isVisible_, which decides whether the meter runs.
    updateMeter();
}

// ---- gain-reduction meter ---------------------------------------------------

void ChannelEffectsPanelModel::updateMeter() {
    const bool wanted = isVisible_ && activeTab_ == EffectsTab::comp && options_.gainReductionDb;
    // A task id of 0 means no task is running. Calls that change nothing stop here, so a second
    // task is never started and the level is not reset mid-run. Going from COMP to EQ makes wanted
    // false while the id is set, which leads to the cancel below.
    if (wanted == (meterTask_ != 0)) return;
    if (wanted) {
        // Each opening of the COMP tab starts the meter from rest.
        setGrLevel(0.0);
        meterTask_ = scheduler_.every(Scheduler::seconds(kMeterInterval), [this] { readMeter(); }, this);
    } else {
        scheduler_.cancel(meterTask_);
        meterTask_ = 0;
        setGrLevel(0.0);
    }
}

void ChannelEffectsPanelModel::readMeter() {
    if (!options_.gainReductionDb) return;
    setGrLevel(gainReductionLevel(options_.gainReductionDb()));
}

void ChannelEffectsPanelModel::setGrLevel(double level) {
    if (level == grLevel_) return;
    grLevel_ = level;
    emit grLevelChanged();
}

} // namespace vellor::effects
