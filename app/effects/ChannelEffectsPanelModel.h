#pragma once
// The channel effects panel's logic: one channel's effects chain edited
// through a two-way binding, the visible tab, the reset with its
// confirmation, closing, and the compressor's gain-reduction meter.
//
// The panel holds no effects data of its own. Every edit reads the chain
// through the binding, changes one member and writes the whole chain back
// at once; coalescing and applying the chain to the sound is the binding
// owner's business. The controls (EffectsControl, by key) show what the
// binding returned after the last write or reload(); a host whose chain
// changes by other means calls reload().
//
// The EQ editor shown (NEVE or PARAM) is the chain's own EQSettings.mode,
// chosen through the control "eq.mode", so the editor on screen is always
// the one that sounds.
//
// Main thread only.
#include "app/effects/EffectsControl.h"
#include "engine/Models/EffectsChain.h"
#include "platform/core/Scheduler.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <optional>

namespace vellor::effects {

enum class EffectsTab { eq, comp, fx };
QString toString(EffectsTab tab); // "EQ", "COMP", "FX"
// Exactly "EQ", "COMP" or "FX"; none for anything else.
std::optional<EffectsTab> effectsTabFromString(const QString& raw);

struct ChainBinding {
    std::function<EffectsChain()> get;
    std::function<void(const EffectsChain&)> set;
};

struct FlagBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

class ChannelEffectsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QString channelName READ channelName NOTIFY channelChanged)
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY channelChanged)
    Q_PROPERTY(QColor channelColor READ channelColor NOTIFY channelChanged)
    Q_PROPERTY(double bpm READ bpm NOTIFY bpmChanged)
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString activeTab READ activeTabText WRITE setActiveTabText NOTIFY activeTabChanged)
    Q_PROPERTY(bool showResetConfirm READ showResetConfirm WRITE setShowResetConfirm NOTIFY showResetConfirmChanged)
    Q_PROPERTY(QString resetTitle READ resetTitle NOTIFY resetTextChanged)
    Q_PROPERTY(QString resetMessage READ resetMessage NOTIFY resetTextChanged)
    Q_PROPERTY(QString resetAction READ resetAction NOTIFY resetTextChanged)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(QString delayReadout READ delayReadout NOTIFY delayReadoutChanged)
    Q_PROPERTY(double grLevel READ grLevel NOTIFY grLevelChanged)
public:
    struct Options {
        // Where the gain-reduction meter reads the channel's compressor: its
        // current reduction in dB (a positive amount). None: the meter stays at 0.
        std::function<float()> gainReductionDb;
        // The meter's clock; the real scheduler when null.
        Scheduler* scheduler = nullptr;
    };
    // The meter reads the compressor about 30 times a second while the COMP
    // tab of a visible panel is shown.
    static constexpr double kMeterInterval = 1.0 / 30.0;

    // A binding left empty is kept by the panel itself (a default chain; visible).
    ChannelEffectsPanelModel(QString channelName, QColor channelColor, double bpm, ChainBinding chain,
                             FlagBinding isVisible, Options options, QObject* parent = nullptr);
    ChannelEffectsPanelModel(QString channelName, QColor channelColor, double bpm, ChainBinding chain,
                             FlagBinding isVisible, QObject* parent = nullptr)
        : ChannelEffectsPanelModel(std::move(channelName), channelColor, bpm, std::move(chain), std::move(isVisible),
                                   Options{}, parent) {}
    ~ChannelEffectsPanelModel() override;

    const QString& channelName() const { return channelName_; }
    QString channelTitle() const { return channelName_.toUpper(); }
    QColor channelColor() const { return channelColor_; }
    double bpm() const { return bpm_; }
    QStringList tabs() const;
    EffectsTab activeTab() const { return activeTab_; }
    QString activeTabText() const { return toString(activeTab_); }
    bool showResetConfirm() const { return showResetConfirm_; }
    QString resetTitle() const;
    QString resetMessage() const;
    QString resetAction() const;
    bool isVisible() const { return isVisible_; }
    QString delayReadout() const;
    double grLevel() const { return grLevel_; }

    void setActiveTab(EffectsTab tab);
    // Accepts only "EQ", "COMP" and "FX".
    void setActiveTabText(const QString& raw);
    void setShowResetConfirm(bool show);
    // The host hands the panel another channel or tempo; the view state stays.
    void setChannel(const QString& name, const QColor& color);
    void setBpm(double bpm);
    void setGainReductionSource(std::function<float()> source);

    // The control with this key (see panelControls()), or null.
    Q_INVOKABLE vellor::effects::EffectsControl* control(const QString& key) const;
    // Restores the defaults of what the visible tab edits: EQ and COMP in one
    // write, FX in four (reverb, delay, pitch shift, distortion).
    Q_INVOKABLE void resetCurrentTab();
    // Writes false to the visibility binding; the chain is not written.
    Q_INVOKABLE void close();
    // Reads the chain and the visibility again through their bindings.
    Q_INVOKABLE void reload();

signals:
    void channelChanged();
    void bpmChanged();
    void activeTabChanged();
    void showResetConfirmChanged();
    void resetTextChanged();
    void isVisibleChanged();
    void delayReadoutChanged();
    void grLevelChanged();

private:
    void write(const std::function<void(EffectsChain&)>& edit);
    void showChain(const EffectsChain& chain);
    void updateMeter();
    void readMeter();
    void setGrLevel(double level);

    QString channelName_;
    QColor channelColor_;
    double bpm_;
    ChainBinding chain_;
    FlagBinding isVisibleBinding_;
    Options options_;
    Scheduler& scheduler_;

    EffectsTab activeTab_ = EffectsTab::eq;
    bool showResetConfirm_ = false;
    bool isVisible_ = false;
    EffectsChain shown_;
    QString delayReadout_;
    double grLevel_ = 0.0;
    Scheduler::TaskId meterTask_ = 0;
    std::map<QString, EffectsControl*> controls_;
    EffectsChain ownChain_;
    bool ownVisible_ = true;
};

} // namespace vellor::effects
