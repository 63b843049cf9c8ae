#pragma once
// The current song's sound as it is kept beside it: each channel's effects
// chain as the application edits it (the chains are the engine's: held,
// heard and saved there), the channel whose effects panel is open and the
// saved mix ("mix.json"); and the saves the engine makes by itself (the
// effects chains, a tapped tempo, the click's sync) that failed: what the
// user is told, and a retry of each.
//
// Main thread only.
#include "app/state/LibraryState.h"
#include "app/state/SongStateFiles.h"
#include "engine/Transport/VellorEngine.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>
#include <set>
#include <vector>

namespace vellor {

class EffectsMixState : public QObject {
    Q_OBJECT
public:
    EffectsMixState(VellorEngine& engine, const LibraryState& library, QObject* parent = nullptr);

    // ---- chains (the engine's) ----
    // The channel's chain; the neutral chain when it has none.
    EffectsChain effectsChain(const QString& channel) const { return engine_.effectsChain(channel); }
    const EffectsChainMap& effectsChains() const { return engine_.effectsChains(); }
    // The channel's chain from now on: heard from the next block, saved with
    // every chain a moment after the last edit (VellorEngine::kEffectsSaveDelay).
    void setEffectsChain(const EffectsChain& chain, const QString& channel);
    // An edit still waiting for its save: saved now, or dropped.
    void flushPending(bool save);
    // Every chain into the current song's effects.json (logged either way).
    void saveEffectsChains() { engine_.saveEffectsChains(); }
    // The same, for a save whose caller tells the user how it went (SAVE
    // MIX): a failure comes back here instead of going to saveProblem.
    Status saveEffectsChainsNow();

    const std::optional<QString>& selectedEffectsChannel() const { return selectedEffectsChannel_; }
    void setSelectedEffectsChannel(std::optional<QString> channel);

    // ---- mix ----
    std::optional<MixerSnapshot> savedMix(const Song& song) const;
    Status saveMix(const Song& song, const MixerSnapshot& mix) const;

    // QML forms (RecordValues.h): an EffectsChainValue.
    QVariant effectsChainValue(const QString& channel) const;
    // A value that is not an EffectsChainValue is refused (logged).
    void setEffectsChainValue(const QVariant& chain, const QString& channel);

    // ---- saves that failed ----
    // The problems to tell, newest last, each until it is dismissed: why one
    // of the engine's own saves failed ("Effects changes to \"Song\" were
    // not saved: The disk is full."), or a screen's (showSaveProblem). The
    // newest shows; the others wait behind it. A later failure of the same
    // save of the same song takes the place of the earlier one (six failed
    // tempo saves are one problem, with the latest reason); a tapped tempo's
    // click sync failing with it is part of the tempo's problem. A save of
    // the effects that works clears their problem.
    const QString& saveProblem() const;
    // How many problems wait behind the one shown, in words ("1 more
    // problem"); empty for none.
    QString saveProblemMore() const;
    // Writes again every file whose save failed and was not written since
    // (the edits are still held), whether its problem is still told or
    // not; the problems of those saves go, and come back if they fail again.
    void retryFailedSaves();
    // Whether the problem shown is a save that Retry writes again.
    bool saveProblemRetryable() const;
    // The problem shown is put away; the one before it shows.
    void dismissSaveProblem();
    // A save of a screen's own that failed and cannot be retried from here
    // (a stems' order, a deleted stem, cover art), or an effects file that
    // could not be read and was kept aside by a save: told the same way.
    void showSaveProblem(const QString& text);

signals:
    void selectedEffectsChannelChanged();
    void saveProblemChanged();

private:
    enum class Kept { effects, songRecord, beatSync };
    // One problem told: its text and, for the engine's own saves, the song
    // and the saves it stands for (none: Retry cannot write it).
    struct Problem {
        QString text;
        QString song;
        std::set<Kept> saves;
    };
    void saveFailed(Kept what, const QString& song, const QString& text);
    void saveWorked(Kept what, const QString& song);
    // The save no longer stands in any problem; those of `song` left
    // standing for nothing go. Whether any problem changed.
    bool forget(Kept what, const QString& song);

    VellorEngine& engine_;
    const LibraryState& library_;
    std::optional<QString> selectedEffectsChannel_;
    std::set<Kept> failed_;
    QString* caughtEffectsFailure_ = nullptr; // while saveEffectsChainsNow() runs
    std::vector<Problem> problems_;
    // The song whose new tempo just failed to save, until control returns
    // to the event loop: its click sync, written right after, fails with it.
    QString tempoFailing_;
};

} // namespace vellor
