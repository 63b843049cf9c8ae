#include "app/state/EffectsMixState.h"

#include "app/state/RecordValues.h"
#include "platform/core/FileFailure.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/SafeFile.h"

#include <QCryptographicHash>

#include <algorithm>
#include <utility>

namespace vellor {

namespace {
constexpr const char* kTag = "AppState";

// What a write was to save, as the user knows it.
QString whatOf(const SongFileWrite& write) {
    if (std::holds_alternative<SongChange>(write.content))
        return QStringLiteral("The new tempo of \"%1\"").arg(write.songTitle);
    if (std::holds_alternative<EffectsChainMap>(write.content))
        return QStringLiteral("Effects changes to \"%1\"").arg(write.songTitle);
    return QStringLiteral("The click sync of \"%1\"").arg(write.songTitle);
}

// A song's own files are small; a larger one counts as changed whatever it holds.
constexpr qint64 kMaxComparedBytes = 16 * 1024 * 1024;

// The file as it stands now: none when it is not there (nor its folder).
EffectsMixState::FileState standing(const SongFileWrite& write) {
    EffectsMixState::FileState now;
    now.stamp = fileStamp(write.path());
    if (now.stamp)
        if (const auto bytes = readRegularFile(write.path(), {}, kMaxComparedBytes))
            now.digest = QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256);
    return now;
}

// Whether the file still holds what it held. The stamp alone would do, but
// for its change time: giving a locked file its write permission back (what
// lets Retry write) moves only that, so with only that moved the bytes tell.
// A rewrite in place that keeps the size and the modification time (touch -r)
// is still a change.
bool holdsTheSame(const EffectsMixState::FileState& a, const EffectsMixState::FileState& b) {
    if (!a.stamp || !b.stamp) return a.stamp.has_value() == b.stamp.has_value();
    if (*a.stamp == *b.stamp) return true;
    FileStamp sameChange = *b.stamp;
    sameChange.changedNs = a.stamp->changedNs;
    return *a.stamp == sameChange && !a.digest.isEmpty() && a.digest == b.digest;
}
} // namespace

EffectsMixState::EffectsMixState(VellorEngine& engine, const LibraryState& library, QObject* parent)
    : QObject(parent), engine_(engine), library_(library) {
    connect(&engine_, &VellorEngine::songFileWritten, this, [this](const SongFileWrite& write, const QString& error) {
        const bool effects = std::holds_alternative<EffectsChainMap>(write.content);
        if (effects)
            log(kTag, error.isEmpty() ? QStringLiteral("🎛️ Saved effects chains for: ") + write.songTitle
                                      : QStringLiteral("❌ Failed to save effects chains: ") + error);
        // A change of the record lands as far as it goes (songFileSaved).
        if (error.isEmpty()) {
            if (!std::holds_alternative<SongChange>(write.content)) landed(write.path());
            return;
        }
        if (effects && caughtEffectsFailure_) {
            *caughtEffectsFailure_ = error;
            return hold(write, error, false);
        }
        hold(write, error, true);
    });
    // song.json written by any save (a tapped tempo, the song editor, a stem
    // added, a length corrected).
    connect(&engine_.songManager(), &SongManager::songFileSaved, this, &EffectsMixState::landedChange);
    // A song that loads takes what is held of it.
    engine_.setHeldWrites([this](const std::string& songId) {
        std::vector<SongFileWrite> writes;
        for (const Held& h : held_)
            if (h.write.songId == songId) writes.push_back(h.write);
        return writes;
    });
    // Nothing failed, yet what the file held did not reach the song: where it is now.
    connect(&engine_, &VellorEngine::effectsFileKeptAside, this, [this](const QString& title, const QString& keptAs) {
        showSaveProblem(QStringLiteral("The saved effects of \"%1\" could not be read; that file is kept as %2 in the "
                                       "song's folder.")
                            .arg(title, oneLine(keptAs)));
    });
}

EffectsMixState::~EffectsMixState() { engine_.setHeldWrites({}); }

const QString& EffectsMixState::saveProblem() const {
    static const QString none;
    return problems_.empty() ? none : problems_.back().text;
}

QString EffectsMixState::saveProblemMore() const {
    const auto more = problems_.size() > 1 ? qsizetype(problems_.size() - 1) : 0;
    if (more == 0) return {};
    return more == 1 ? QStringLiteral("1 more problem") : QStringLiteral("%1 more problems").arg(more);
}

bool EffectsMixState::saveProblemRetryable() const { return !problems_.empty() && !problems_.back().writes.empty(); }

QStringList EffectsMixState::heldSaves() const {
    QStringList what;
    for (const Held& h : held_) {
        // Told as a part of another held write's line, as the banner tells it.
        const bool withIts = !h.partOf.isEmpty() &&
                             std::ranges::any_of(held_, [&](const Held& o) { return o.write.path() == h.partOf; });
        if (!withIts) what << h.what;
    }
    return what;
}

void EffectsMixState::letHeldSavesGo() {
    letGo([](const Held&) { return true; }, QStringLiteral("let go"));
}

void EffectsMixState::letSongsWritesGo(const std::string& songId) {
    letGo([&](const Held& h) { return h.write.songId == songId; }, QStringLiteral("its song deleted"));
}

void EffectsMixState::letGo(const std::function<bool(const Held&)>& which, const QString& why) {
    const auto going = std::ranges::stable_partition(held_, [&](const Held& h) { return !which(h); });
    if (going.empty()) return;
    for (const Held& h : going) {
        log(kTag, QStringLiteral("⚠️ Not saved, %1: %2 (%3)").arg(why, h.what, h.write.fileName()));
        forget(h.write.path());
    }
    held_.erase(going.begin(), going.end());
    emit saveProblemChanged();
}

void EffectsMixState::hold(const SongFileWrite& made, const QString& error, bool tell) {
    const QString path = made.path();
    SongFileWrite write = made;
    if (const auto earlier = heldAt(path); earlier != held_.end()) {
        // Two changes of the record: the held one goes on with the newer on top.
        const auto* older = std::get_if<SongChange>(&earlier->write.content);
        if (const auto* newer = std::get_if<SongChange>(&made.content); older && newer) {
            SongChange both = *older;
            both.fold(*newer);
            write.content = std::move(both);
        }
        held_.erase(earlier);
    }
    held_.push_back({write, whatOf(write), standing(write)});
    if (!tell) return emit saveProblemChanged();

    const bool plural = std::holds_alternative<EffectsChainMap>(write.content); // "Effects changes"
    const QString notSaved = plural ? QStringLiteral(" were not saved") : QStringLiteral(" was not saved");
    Problem failed{saveFailedText(whatOf(write) + notSaved, error), {path}};
    // A tapped tempo writes the song's record, then its click sync: when
    // both fail, the tempo's problem stands for both.
    const auto itsTempo = [&](const QString& held) {
        const auto h = heldAt(held);
        return h != held_.end() && h->write.songId == write.songId && std::holds_alternative<SongChange>(h->write.content);
    };
    const bool withTempo = std::holds_alternative<songfiles::BeatSync>(write.content) &&
                           tempoFailing_ == write.songId && !problems_.empty() &&
                           std::ranges::any_of(problems_.back().writes, itsTempo);
    if (withTempo) {
        failed = std::move(problems_.back());
        problems_.pop_back();
        if (const auto tempo = std::ranges::find_if(failed.writes, itsTempo); tempo != failed.writes.end())
            held_.back().partOf = *tempo;
        failed.writes.push_back(path);
    }
    forget(path);
    problems_.push_back(std::move(failed));
    if (std::holds_alternative<SongChange>(write.content)) {
        tempoFailing_ = write.songId;
        QMetaObject::invokeMethod(this, [this] { tempoFailing_.reset(); }, Qt::QueuedConnection);
    }
    emit saveProblemChanged();
}

bool EffectsMixState::forget(const QString& path) {
    bool changed = false;
    for (auto it = problems_.begin(); it != problems_.end();) {
        const bool stood = std::erase(it->writes, path) > 0;
        changed |= stood;
        if (stood && it->writes.empty()) it = problems_.erase(it);
        else ++it;
    }
    return changed;
}

std::vector<EffectsMixState::Held>::iterator EffectsMixState::heldAt(const QString& path) {
    return std::ranges::find_if(held_, [&](const Held& h) { return h.write.path() == path; });
}

void EffectsMixState::landed(const QString& path) {
    const auto held = heldAt(path);
    const bool wasHeld = held != held_.end();
    if (wasHeld) held_.erase(held);
    if (forget(path) || wasHeld) emit saveProblemChanged();
}

void EffectsMixState::landedChange(const QString& path, const SongChange& written,
                                   const std::optional<FileStamp>& replaced) {
    const auto held = heldAt(path);
    if (held == held_.end()) return landed(path);
    auto* change = std::get_if<SongChange>(&held->write.content);
    if (!change) return landed(path);
    change->drop(written);
    if (change->empty()) return landed(path);
    // This program's own write, made to the file as the failed one left it:
    // no change on disk by anything else since. A file changed by another
    // program before it is still not written over by the next Retry.
    if (replaced && held->left.stamp == replaced) held->left = standing(held->write);
}

bool EffectsMixState::retryFailedSaves() {
    // An edit still waiting for its save is newer than anything held.
    flushPending(true);
    std::vector<QString> paths;
    for (const Held& h : held_) paths.push_back(h.write.path());
    for (const QString& path : paths) {
        const auto it = heldAt(path);
        if (it == held_.end()) continue; // written meanwhile
        const Held held = *it;
        // Changed by something else since (or put there, where there was
        // none or no folder): not written over unasked.
        if (!holdsTheSame(standing(held.write), held.left))
            hold(held.write,
                 QStringLiteral("%1 has changed on disk since; Retry writes over it").arg(held.write.fileName()), true);
        else
            engine_.writeAgain(held.write);
    }
    return held_.empty();
}

void EffectsMixState::showSaveProblem(const QString& text) {
    if (text == saveProblem()) return;
    std::erase_if(problems_, [&text](const Problem& p) { return p.writes.empty() && p.text == text; });
    problems_.push_back({text, {}});
    emit saveProblemChanged();
}

void EffectsMixState::withdrawSaveProblem(const QString& text) {
    if (std::erase_if(problems_, [&text](const Problem& p) { return p.writes.empty() && p.text == text; }) > 0)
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
    // A controller's offset waiting for its write, likewise.
    if (engine_.beatSyncSavePending()) {
        if (save) engine_.flushBeatSyncSave();
        else engine_.dropPendingBeatSyncSave();
    }
    if (!engine_.effectsSavePending()) return;
    if (save) engine_.saveEffectsChains();
    else engine_.dropPendingEffectsSave();
}

void EffectsMixState::setSelectedEffectsChannel(std::optional<QString> channel) {
    if (channel == selectedEffectsChannel_) return;
    selectedEffectsChannel_ = std::move(channel);
    emit selectedEffectsChannelChanged();
}

// ---------------------------------------------------------------- mix

std::optional<MixerSnapshot> EffectsMixState::savedMix(const Song& song) const {
    const auto folder = library_.songFolder(song);
    return folder ? songfiles::loadMix(*folder) : std::nullopt;
}

Status EffectsMixState::saveMix(const Song& song, const MixerSnapshot& mix) const {
    const auto folder = library_.songFolderForWriting(song);
    if (!folder) return fail(folder.error());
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
