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
            return saveWorked(Kept::effects, title);
        }
        log(kTag, QStringLiteral("❌ Failed to save effects chains: ") + error);
        if (caughtEffectsFailure_) {
            *caughtEffectsFailure_ = error;
            return;
        }
        saveFailed(Kept::effects, title,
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
                saveFailed(record ? Kept::songRecord : Kept::beatSync, oneLine(title),
                           saveFailedText(what.arg(oneLine(title)), error));
            });
}

const QString& EffectsMixState::saveProblem() const {
    static const QString none;
    return problems_.empty() ? none : problems_.back().text;
}

QString EffectsMixState::saveProblemMore() const {
    const auto more = problems_.size() > 1 ? qsizetype(problems_.size() - 1) : 0;
    if (more == 0) return {};
    return more == 1 ? QStringLiteral("1 more problem") : QStringLiteral("%1 more problems").arg(more);
}

bool EffectsMixState::saveProblemRetryable() const { return !problems_.empty() && !problems_.back().saves.empty(); }

void EffectsMixState::saveFailed(Kept what, const QString& song, const QString& text) {
    failed_.insert(what);
    Problem failed{text, song, {what}};
    // A tapped tempo writes the song's record, then its click sync: when
    // both fail, the tempo's problem stands for both.
    const bool withTempo = what == Kept::beatSync && tempoFailing_ == song && !problems_.empty() &&
                           problems_.back().song == song && problems_.back().saves.count(Kept::songRecord);
    if (withTempo) {
        failed = std::move(problems_.back());
        problems_.pop_back();
        failed.saves.insert(what);
    }
    forget(what, song);
    problems_.push_back(std::move(failed));
    if (what == Kept::songRecord) {
        tempoFailing_ = song;
        QMetaObject::invokeMethod(this, [this] { tempoFailing_.clear(); }, Qt::QueuedConnection);
    }
    emit saveProblemChanged();
}

bool EffectsMixState::forget(Kept what, const QString& song) {
    bool changed = false;
    for (auto it = problems_.begin(); it != problems_.end();) {
        const bool stood = it->saves.erase(what) > 0;
        changed |= stood;
        // Another song's problem stays told, but Retry (which writes the
        // song loaded now) no longer stands for it.
        if (stood && it->saves.empty() && it->song == song) it = problems_.erase(it);
        else ++it;
    }
    return changed;
}

void EffectsMixState::saveWorked(Kept what, const QString& song) {
    failed_.erase(what);
    if (forget(what, song)) emit saveProblemChanged();
}

void EffectsMixState::retryFailedSaves() {
    const std::set<Kept> retry = std::exchange(failed_, {});
    // The problems of these saves go; one that fails again is told anew.
    const auto before = problems_.size();
    std::erase_if(problems_, [](const Problem& p) { return !p.saves.empty(); });
    if (problems_.size() != before) emit saveProblemChanged();
    for (const Kept k : retry) {
        switch (k) {
        case Kept::effects: engine_.saveEffectsChains(); break;
        case Kept::songRecord: engine_.saveSongRecord(); break;
        case Kept::beatSync: engine_.saveBeatSync(); break;
        }
    }
}

void EffectsMixState::showSaveProblem(const QString& text) {
    if (text == saveProblem()) return;
    std::erase_if(problems_, [&text](const Problem& p) { return p.saves.empty() && p.text == text; });
    problems_.push_back({text, {}, {}});
    emit saveProblemChanged();
}

void EffectsMixState::dismissSaveProblem() {
    if (problems_.empty()) return;
    problems_.pop_back();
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
