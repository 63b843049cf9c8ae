#include "app/state/EffectsMixState.h"

#include "app/state/RecordValues.h"
#include "platform/core/FileFailure.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

#include <utility>

namespace vellor {

namespace {
constexpr const char* kTag = "AppState";
} // namespace

EffectsMixState::EffectsMixState(VellorEngine& engine, const LibraryState& library, QObject* parent)
    : QObject(parent), engine_(engine), library_(library) {
    connect(&engine_, &VellorEngine::effectsChainsSaved, this, [this](const QString& title, const QString& error) {
        if (error.isEmpty()) {
            log(kTag, QStringLiteral("🎛️ Saved effects chains for: ") + title);
            return saveWorked(Kept::effects);
        }
        log(kTag, QStringLiteral("❌ Failed to save effects chains: ") + error);
        if (caughtEffectsFailure_) {
            *caughtEffectsFailure_ = error;
            return;
        }
        saveFailed(Kept::effects,
                   saveFailedText(QStringLiteral("Effects changes to \"%1\" were not saved").arg(title), error));
    });
    // Nothing failed, yet what the file held did not reach the song: where it is now.
    connect(&engine_, &VellorEngine::effectsFileKeptAside, this, [this](const QString& title, const QString& keptAs) {
        showSaveProblem(QStringLiteral("The saved effects of \"%1\" could not be read; that file is kept as %2 in the "
                                       "song's folder.")
                            .arg(title, oneLine(keptAs)));
    });
    connect(&engine_, &VellorEngine::songFileSaveFailed, this,
            [this](const QString& title, const QString& file, const QString& error) {
                const bool record = file == QLatin1String("song.json");
                const QString what = record ? QStringLiteral("The new tempo of \"%1\" was not saved")
                                            : QStringLiteral("The click sync of \"%1\" was not saved");
                saveFailed(record ? Kept::songRecord : Kept::beatSync,
                           saveFailedText(what.arg(oneLine(title)), error));
            });
}

void EffectsMixState::saveFailed(Kept what, const QString& text) {
    failed_.insert(what);
    // The first failure stays on screen (a tapped tempo's beat sync fails
    // right after it); Retry writes them all.
    if (!saveProblem_.isEmpty()) return;
    saveProblem_ = text;
    emit saveProblemChanged();
}

void EffectsMixState::saveWorked(Kept what) {
    if (failed_.erase(what) == 0 || !failed_.empty()) return;
    dismissSaveProblem();
}

void EffectsMixState::retryFailedSaves() {
    const std::set<Kept> retry = std::exchange(failed_, {});
    dismissSaveProblem();
    for (const Kept k : retry) {
        switch (k) {
        case Kept::effects: engine_.saveEffectsChains(); break;
        case Kept::songRecord: engine_.saveSongRecord(); break;
        case Kept::beatSync: engine_.saveBeatSync(); break;
        }
    }
}

void EffectsMixState::showSaveProblem(const QString& text) {
    if (text == saveProblem_) return;
    saveProblem_ = text;
    emit saveProblemChanged();
}

void EffectsMixState::dismissSaveProblem() {
    if (saveProblem_.isEmpty()) return;
    saveProblem_.clear();
    emit saveProblemChanged();
}

// ---------------------------------------------------------------- chains

Status EffectsMixState::saveEffectsChainsNow() {
    QString failure;
    caughtEffectsFailure_ = &failure;
    engine_.saveEffectsChains();
    caughtEffectsFailure_ = nullptr;
    if (!failure.isEmpty()) return fail(failure);
    return {};
}

void EffectsMixState::setEffectsChain(const EffectsChain& chain, const QString& channel) {
    log(kTag, QStringLiteral("🎛️ setEffectsChain for ") + oneLine(channel) + QStringLiteral(" — EQ enabled: ") +
                  (chain.eq.isEnabled ? QStringLiteral("true") : QStringLiteral("false")));
    engine_.setEffectsChain(channel, chain);
}

void EffectsMixState::flushPending(bool save) {
    if (!engine_.effectsSavePending()) return;
    if (save) engine_.saveEffectsChains();
    else engine_.dropPendingEffectsSave();
}

void EffectsMixState::setSelectedEffectsChannel(std::optional<QString> channel) {
    if (channel == selectedEffectsChannel_) return;
    selectedEffectsChannel_ = std::move(channel);
    emit selectedEffectsChannelChanged();
}

// ---------------------------------------------------------------- mix and trim

std::optional<MixerSnapshot> EffectsMixState::savedMix(const Song& song) const {
    const auto folder = library_.songFolder(song);
    return folder ? songfiles::loadMix(*folder) : std::nullopt;
}

Status EffectsMixState::saveMix(const Song& song, const MixerSnapshot& mix) const {
    const auto folder = library_.songFolder(song);
    if (!folder) return fail(QStringLiteral("the song has no package folder"));
    return songfiles::saveMix(*folder, mix);
}

// ---------------------------------------------------------------- QML forms

QVariant EffectsMixState::effectsChainValue(const QString& channel) const {
    return QVariant::fromValue(EffectsChainValue(effectsChain(channel)));
}

void EffectsMixState::setEffectsChainValue(const QVariant& chain, const QString& channel) {
    if (const auto c = recordOf<EffectsChainValue>(chain)) setEffectsChain(*c, channel);
    else log(kTag, QStringLiteral("❌ Not an effects chain for ") + oneLine(channel));
}

} // namespace vellor
