#pragma once
// The current song's sound as it is kept beside it: each channel's effects
// chain as the application edits it (the chains are the engine's: held,
// heard and saved there), the channel whose effects panel is open and the
// saved mix ("mix.json"); and the saves the engine makes by itself (the
// effects chains, a tapped tempo, the click's sync) that failed: each held
// with what it was to write, what the user is told, and a retry of each.
//
// Main thread only.
#include "app/state/LibraryState.h"
#include "app/state/SongStateFiles.h"
#include "engine/Transport/VellorEngine.h"
#include "platform/core/SafeFile.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellor {

class EffectsMixState : public QObject {
    Q_OBJECT
public:
    EffectsMixState(VellorEngine& engine, const LibraryState& library, QObject* parent = nullptr);
    ~EffectsMixState() override;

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
    // MIX): a failure comes back here instead of going to saveProblem (the
    // write is held all the same).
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
    // A write the engine made by itself (a song's effects chains, a tapped
    // tempo's song.json, the click's sync) that failed is held, one for each
    // file, with what it was to write and for which song, until it is on
    // disk: a later write of the same file that works (whoever makes it)
    // drops it, a later one that fails takes its place. A song.json write is
    // held as its change of the record: a later change that fails folds into
    // it, and a write of the file that works (the song editor's, a length
    // correction, a stem added) drops only the members it wrote; the held
    // write is on disk when nothing of it is left. Loading another song
    // drops none; a song that loads again takes what is held of it first
    // (VellorEngine::setHeldWrites).
    //
    // The problems to tell, newest last, each until it is dismissed: why a
    // held write failed ("Effects changes to \"Song\" were not saved: The
    // disk is full."), or a screen's (showSaveProblem). The newest shows;
    // the others wait behind it. A later failure of the same file takes the
    // place of the earlier one (six failed tempo saves are one problem, with
    // the latest reason); a tapped tempo's click sync failing with it is
    // part of the tempo's problem. A problem of held writes goes once every
    // one of them is on disk.
    const QString& saveProblem() const;
    // How many problems wait behind the one shown, in words ("1 more
    // problem"); empty for none.
    QString saveProblemMore() const;
    // Writes every held write again, each into its own song's file,
    // whichever song is loaded now, and nothing else (an edit still waiting
    // for its save is saved first). Each that lands goes; each that fails
    // again is told anew, whether its problem was still told or not. A held
    // file that changed on disk since its write failed is not written over
    // at once: this Retry says so, and the next one writes it. Whether
    // nothing is held any more.
    bool retryFailedSaves();
    // What the held writes were to save, oldest first ("The new tempo of
    // \"Song\"", "Effects changes to \"Song\""), counted as the problems
    // count them: a tapped tempo's click sync that failed with it is part of
    // the tempo's line while both are held.
    QStringList heldSaves() const;
    // The user lets every held write go (quitting without them, or the
    // application ends with them still held): each is logged and dropped,
    // with the problems that stood for them.
    void letHeldSavesGo();
    // The song is deleted: its held writes have nowhere to go; each is
    // logged and dropped, with the problems that stood for them.
    void letSongsWritesGo(const std::string& songId);
    // Whether the problem shown is a save that Retry writes again.
    bool saveProblemRetryable() const;
    // The problem shown is put away; the one before it shows. Its writes stay held.
    void dismissSaveProblem();
    // A save of a screen's own that failed and cannot be retried from here
    // (a stems' order, a deleted stem, cover art), or an effects file that
    // could not be read and was kept aside by a save: told the same way.
    void showSaveProblem(const QString& text);
    // Such a problem no longer stands (what it told of is over): it goes,
    // shown or waiting. Problems of held writes are not touched.
    void withdrawSaveProblem(const QString& text);

signals:
    void selectedEffectsChannelChanged();
    void saveProblemChanged();

public:
    // A file as a failed write left it: its stamp (none: not there, nor
    // perhaps its folder) and a digest of what it held.
    struct FileState {
        std::optional<FileStamp> stamp;
        QByteArray digest;
    };

private:
    // A write that failed, held to be made again.
    struct Held {
        SongFileWrite write;
        QString what; // "The new tempo of \"Song\""
        // The file as the failed write left it.
        FileState left;
        // The held write whose problem this one is part of (a tapped tempo's
        // click sync that failed with it): the file it writes.
        QString partOf;
    };
    // One problem told: its text and the files of the held writes it stands
    // for (none: Retry cannot write it).
    struct Problem {
        QString text;
        std::vector<QString> writes;
    };
    // `write` failed: it is held (in place of an earlier one of its file)
    // and, when `tell`, its problem is told.
    void hold(const SongFileWrite& write, const QString& error, bool tell);
    std::vector<Held>::iterator heldAt(const QString& path);
    // The held writes `which` picks are dropped, each logged with `why`.
    void letGo(const std::function<bool(const Held&)>& which, const QString& why);
    // The file at `path` is on disk as it should be: its held write goes.
    void landed(const QString& path);
    // A change of the record is on disk in the song.json at `path`, where it
    // replaced the file of `replaced`: what it wrote goes from the held
    // change of that file, which lands when nothing of it is left.
    void landedChange(const QString& path, const SongChange& written, const std::optional<FileStamp>& replaced);
    // No problem stands for the file any more; those left standing for
    // nothing go. Whether any problem changed.
    bool forget(const QString& path);

    VellorEngine& engine_;
    const LibraryState& library_;
    std::optional<QString> selectedEffectsChannel_;
    std::vector<Held> held_; // oldest first
    QString* caughtEffectsFailure_ = nullptr; // while saveEffectsChainsNow() runs
    std::vector<Problem> problems_;
    // The song whose new tempo just failed to save, until control returns
    // to the event loop: its click sync, written right after, fails with it.
    std::optional<std::string> tempoFailing_;
};

} // namespace vellor
