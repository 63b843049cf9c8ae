/*
 * Edits a working copy of one setlist and writes it back through the store, watching for changes
 * made to the file meanwhile. Edits alter setlist_ and then announce it; those to entries go
 * through changed, which rebuilds the rows as well. opened_ is the state last in step with the
 * store, so comparing it with setlist_ tells whether there is something to save, and readAt_ is
 * the file version a save expects. A save goes through storeCopy and comes back in stored, where
 * the AfterSave value it carried decides between closing and going live. A file changed on disk
 * leads to a question first, and the answer resumes or drops that save.
 */
#include "app/setlists/SetlistEditorModel.h"

#include "app/setlists/AddSongsModel.h"
#include "app/setlists/SetlistLogic.h"
#include "app/setlists/SetlistRows.h"
#include "app/state/AppState.h"
#include "app/state/SetlistManager.h"
#include "app/ui/ChannelDisplay.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <QLocale>
#include <QPointer>

namespace vellor::setlists {

namespace {
constexpr std::string_view kTag = "SetlistEditor";
}

SetlistEntryRowData entryRow(const SetlistEntry& e, int position, const TrimLookup& trims) {
    SetlistEntryRowData r;
    r.entryId = QString::fromStdString(e.id);
    r.position = QString::number(position + 1);
    r.title = QString::fromStdString(e.songTitle);
    r.isDummy = e.isDummy;
    // The artist wins; "Click track" stands in only for a click-only entry without one, and a song
    // without an artist keeps an empty subtitle.
    if (!e.songArtist.empty()) r.subtitle = QString::fromStdString(e.songArtist);
    else if (e.isDummy) r.subtitle = QStringLiteral("Click track");
    r.tempoText = ui::wholeBpmText(e.effectiveBpm()) + QStringLiteral(" BPM");
    r.tempoOverridden = e.bpmOverride.has_value();
    if (e.isDummy && e.timeSignature)
        r.timeSignatureText = QStringLiteral("%1/%2").arg(e.timeSignature->beats).arg(e.timeSignature->noteValue);
    if (e.key) r.keyText = QString::fromStdString(*e.key);
    // A trimmed song shows the length it plays.
    if (!e.isDummy && e.songDuration) r.durationText = fmt::minutesSeconds(playedSeconds(e, trims));
    r.hasNotes = !e.notes.empty();
    r.hasMix = e.mixerSnapshot.has_value();
    r.notes = QString::fromStdString(e.notes);
    // An override of 128 on a song of 120 puts 128 in the field while the original text still says
    // 120. Without an override the field's text stays empty.
    if (e.bpmOverride) r.bpmFillText = ui::wholeBpmText(*e.bpmOverride);
    r.originalText = QStringLiteral("original: ") + ui::wholeBpmText(e.songBpm);
    r.countInChoice = countInChoice(e.countInBars);
    return r;
}

// opened_ is copied from setlist_, because the parameter has been moved from by then; setlist_
// must therefore be declared before opened_. Without an app the model still edits and saves, but
// follows no library changes.
SetlistEditorModel::SetlistEditorModel(PerformanceSetlist setlist, FileVersion readAt,
                                       SetlistManager& store, AppState* app, QObject* parent)
    : QObject(parent), setlist_(std::move(setlist)), opened_(setlist_), readAt_(std::move(readAt)), store_(store),
      app_(app) {
    if (app_) connect(&app_->library(), &LibraryState::songUpdated, this, &SetlistEditorModel::takeSongFacts);
    // Rows of a trimmed song count the library's trim of it, as it changes.
    if (app_) connect(&app_->engine().songManager(), &SongManager::trimChanged, this, &SetlistEditorModel::changed);
    refreshRows();
}

void SetlistEditorModel::takeSongFacts(const Song& song) {
    // The new facts go into both copies. Given to setlist_ alone, a change in the library would
    // look like an unsaved edit of the user's.
    opened_.takeSongFacts(song);
    if (setlist_.takeSongFacts(song)) changed();
}

SetlistEditorModel::~SetlistEditorModel() = default;

void SetlistEditorModel::changed() {
    // The rows are renewed before the signal, so whoever reacts to setlistChanged finds them in
    // step with the entries.
    refreshRows();
    emit setlistChanged();
}

QString SetlistEditorModel::durationText() const { return playedDurationText(setlist_, libraryTrims(app_.data())); }

// Builds every row again and leaves it to RowList to apply only the differences, matched by entry
// id. A delegate being typed in thus survives the edit it causes.
void SetlistEditorModel::refreshRows() {
    std::vector<RowList::Row> rows;
    const TrimLookup trims = libraryTrims(app_.data());
    for (int i = 0; i < int(setlist_.entries.size()); ++i) {
        const SetlistEntry& e = setlist_.entries[std::size_t(i)];
        rows.emplace_back(QString::fromStdString(e.id), QVariant::fromValue(entryRow(e, i, trims)));
    }
    rows_.setRows(std::move(rows));
}

// Null for a row outside the list. The pointer goes straight into the vector, so it must not be
// kept across an insertion, removal or move.
SetlistEntry* SetlistEditorModel::entryAt(int row) {
    if (row < 0 || row >= int(setlist_.entries.size())) return nullptr;
    return &setlist_.entries[std::size_t(row)];
}

void SetlistEditorModel::appendEntries(std::vector<SetlistEntry> entries) {
    if (entries.empty()) return;
    for (auto& e : entries) setlist_.entries.push_back(std::move(e));
    changed();
}

void SetlistEditorModel::setName(const QString& name) {
    if (name == this->name()) return;
    setlist_.name = name.toStdString();
    // No row shows the setlist's name, so the rows need no rebuild.
    emit setlistChanged();
}

QString SetlistEditorModel::countText() const { return songsText(qsizetype(setlist_.entries.size())); }

QStringList SetlistEditorModel::transitionLabels() const {
    QStringList out;
    for (TransitionMode m : allTransitionModes) out << transitionLabel(m);
    return out;
}

int SetlistEditorModel::transitionIndex() const {
    for (int i = 0; i < int(allTransitionModes.size()); ++i)
        if (allTransitionModes[std::size_t(i)] == setlist_.transitionMode) return i;
    // A mode that is not in the list is shown as the first one; setlist_ itself keeps its value.
    return 0;
}

void SetlistEditorModel::setTransitionIndex(int index) {
    if (index < 0 || index >= int(allTransitionModes.size())) return;
    const TransitionMode mode = allTransitionModes[std::size_t(index)];
    if (mode == setlist_.transitionMode) return;
    setlist_.transitionMode = mode;
    emit setlistChanged();
}

QString SetlistEditorModel::gapText() const { return setlists::gapText(setlist_.gapSeconds, QLocale()); }

void SetlistEditorModel::setGapText(const QString& text) {
    const auto typed = parseGap(text, QLocale());
    // Half-typed text that is no number leaves the last good gap in place.
    if (!typed) return;
    RangeCheck check(QStringLiteral("Gap field of \"%1\"").arg(name()), kTag);
    const double gap = check.clamp("gapSeconds", *typed, ranges::kGapSeconds);
    // Told once the keystroke that typed it is done with the field.
    if (gap != *typed) QMetaObject::invokeMethod(this, &SetlistEditorModel::gapHeld, Qt::QueuedConnection);
    // Compared only after gapHeld is queued. With the gap already at its upper limit, typing a
    // larger number changes nothing in the setlist, but the field shows that number and still has
    // to be corrected.
    if (gap == setlist_.gapSeconds) return;
    setlist_.gapSeconds = gap;
    emit setlistChanged();
}

QStringList SetlistEditorModel::countInLabels() const { return setlists::countInLabels(); }

void SetlistEditorModel::setShowCreateDummy(bool v) {
    if (v == showCreateDummy_) return;
    showCreateDummy_ = v;
    emit showCreateDummyChanged();
}

void SetlistEditorModel::setShowBulkImport(bool v) {
    if (v == showBulkImport_) return;
    showBulkImport_ = v;
    emit showBulkImportChanged();
}

void SetlistEditorModel::setNotes(int row, const QString& notes) {
    SetlistEntry* e = entryAt(row);
    if (!e || e->notes == notes.toStdString()) return;
    e->notes = notes.toStdString();
    changed();
}

void SetlistEditorModel::setBpmText(int row, const QString& text) {
    SetlistEntry* e = entryAt(row);
    if (!e) return;
    const auto bpm = parseTempoOverride(text);
    // Text that gives no tempo removes the override. Two empty optionals compare equal, so nothing
    // is announced when there was none to remove.
    if (bpm == e->bpmOverride) return;
    e->bpmOverride = bpm;
    changed();
}

void SetlistEditorModel::resetBpm(int row) { setBpmText(row, QString()); }

void SetlistEditorModel::setCountInChoice(int row, int choice) {
    SetlistEntry* e = entryAt(row);
    const auto bars = countInBars(choice);
    if (!e || !bars) return;
    e->countInBars = *bars;
    changed();
}

void SetlistEditorModel::removeEntry(int row) {
    // The range check comes first because begin() + row is undefined for a row outside the list.
    if (!entryAt(row)) return;
    setlist_.entries.erase(setlist_.entries.begin() + row);
    changed();
}

void SetlistEditorModel::moveEntry(int from, int destination) {
    // The qualified name reaches the free function; unqualified, this member would hide it.
    if (setlists::moveEntry(setlist_.entries, from, destination)) changed();
}

void SetlistEditorModel::openAddSongs() {
    if (addSongs_) return;
    addSongs_ = new AddSongsModel(app_ ? app_->songs() : std::vector<Song>{}, *this, this);
    emit addSongsChanged();
}

void SetlistEditorModel::closeAddSongs() {
    if (!addSongs_) return;
    // Deleted later, since the call may come from a handler of that very object. The pointer is
    // cleared and announced first, so QML lets go of it before it dies.
    addSongs_->deleteLater();
    addSongs_ = nullptr;
    emit addSongsChanged();
}

void SetlistEditorModel::setSaving(bool saving) {
    if (saving == saving_) return;
    saving_ = saving;
    emit savingChanged();
}

void SetlistEditorModel::setAskOverwrite(bool ask) {
    if (ask == askOverwrite_) return;
    askOverwrite_ = ask;
    emit askOverwriteChanged();
}

// Starts one of three writes, all of which end in stored: over a file the user agreed to
// overwrite, again from the file when nothing was edited, or as a normal save against readAt_.
void SetlistEditorModel::storeCopy(AfterSave then, bool overwrite) {
    setSaving(true);
    const QPointer<SetlistEditorModel> self(this);
    auto done = [self, then](const SetlistWrite& written) {
        // The answer can arrive after the editor is gone; it is then dropped.
        if (!self) return;
        self->setSaving(false);
        self->stored(written, then);
    };
    // Names the version the question was about, not readAt_, which is known to be out of date by
    // now.
    if (overwrite) return store_.saveCopy(setlist_, overwriteAt_, std::move(done));
    // Nothing edited here: the setlist is written again as its file holds it now.
    if (!hasUnsavedEdits())
        return store_.restampSetlists({setlist_.id}, [done](const std::vector<SetlistWrite>& written) {
            // One id was passed in, and front() relies on getting an answer for it.
            done(written.front());
        });
    store_.saveCopy(setlist_, readAt_, std::move(done));
}

void SetlistEditorModel::stored(const SetlistWrite& written, AfterSave then) {
    if (written.changedOnDisk) {
        log(kTag, QStringLiteral("⚠️ \"%1\" changed on disk since it was opened; asking before overwriting it")
                      .arg(oneLine(name())));
        // Kept for answerOverwrite, which repeats the save with the same follow-up against the
        // version found on disk.
        overwriteFor_ = then;
        overwriteAt_ = written.version;
        return setAskOverwrite(true);
    }
    if (!written.ok()) {
        log(kTag, QStringLiteral("❌ Could not save setlist: ") + written.failure);
        // Go Live goes live with the copy all the same.
        if (then == AfterSave::goLive) return goLiveWith(setlist_);
        // opened_ and readAt_ stay as they were on this path, so the edits still count as unsaved
        // and another attempt starts from the same version.
        saveError_ = QStringLiteral("Could not save setlist: ") + written.failure;
        emit saveErrorChanged();
        if (then == AfterSave::closeAsked) emit closeDeclined();
        return;
    }
    // From here on the copy counts as saved, and the next save expects the version just written.
    opened_ = setlist_;
    readAt_ = written.version;
    if (then != AfterSave::goLive) {
        emit closed();
        return;
    }
    // Live on what was written: the copy, or the file as it held it.
    const PerformanceSetlist* now = store_.find(setlist_.id);
    goLiveWith(now ? *now : setlist_);
}

void SetlistEditorModel::goLiveWith(const PerformanceSetlist& setlist) {
    // Live mode is entered before closed goes out: `setlist` may refer to this model's own
    // setlist_, which may not outlive the closing.
    if (app_) app_->enterLiveMode(setlist);
    emit closed();
}

void SetlistEditorModel::saveAndClose() {
    // One save at a time: a second request while the first is under way is dropped.
    if (!saving_) storeCopy(AfterSave::close, false);
}

void SetlistEditorModel::goLive() {
    if (canGoLive() && !saving_) storeCopy(AfterSave::goLive, false);
}

bool SetlistEditorModel::hasUnsavedEdits() const { return !(setlist_ == opened_); }

QString SetlistEditorModel::askToSaveTitle() const {
    return saveRefused() ? QStringLiteral("Discard Changes?") : QStringLiteral("Save Changes?");
}

QString SetlistEditorModel::askToSaveMessage() const {
    if (saveRefused())
        return QStringLiteral("The changes to \"%1\" could not be saved. Close without saving? They are lost.")
            .arg(name());
    return QStringLiteral("Save the changes to \"%1\" before closing? Without saving they are lost.").arg(name());
}

void SetlistEditorModel::setAskToSave(bool ask) {
    if (ask == askToSave_) return;
    askToSave_ = ask;
    emit askToSaveChanged();
}

// Answers the asker with closed or closeDeclined, at once or after the question. Without edits it
// closes and writes nothing, unlike saveAndClose, which writes the file again.
void SetlistEditorModel::requestClose() {
    // A save under way, or its question open: the sheet stays as it is.
    if (saving_ || askOverwrite_) {
        emit closeDeclined();
        return;
    }
    if (!hasUnsavedEdits()) {
        emit closed();
        return;
    }
    setAskToSave(true);
}

void SetlistEditorModel::answerSave() {
    setAskToSave(false);
    if (saving_) return;
    // closeAsked rather than close, so that a failed save or a declined overwrite also emits
    // closeDeclined to whoever wanted to close.
    storeCopy(AfterSave::closeAsked, false);
}

void SetlistEditorModel::answerDontSave() {
    setAskToSave(false);
    emit closed();
}

void SetlistEditorModel::answerCancel() {
    setAskToSave(false);
    emit closeDeclined();
}

QString SetlistEditorModel::askOverwriteMessage() const {
    return QStringLiteral("\"%1\" was changed on disk since it was opened here, by another program or a sync tool. "
                          "Save this copy over it? The changes made there are lost.")
        .arg(name());
}

void SetlistEditorModel::answerOverwrite() {
    if (!askOverwrite_) return;
    // Lowered before the save starts, because stored may raise the question again if the file has
    // changed once more; lowering it afterwards could wipe out that second question.
    setAskOverwrite(false);
    storeCopy(overwriteFor_, true);
}

// Nothing is written and readAt_ stays at the old version, so a later save of these edits is
// checked against it again.
void SetlistEditorModel::answerKeepEditing() {
    if (!askOverwrite_) return;
    setAskOverwrite(false);
    // Declined as a refused save is: the sheet can be left without saving.
    saveError_ = QStringLiteral("Not saved: \"%1\" was changed on disk since it was opened here, and it was not "
                                "overwritten.")
                     .arg(name());
    emit saveErrorChanged();
    if (overwriteFor_ == AfterSave::closeAsked) emit closeDeclined();
}

} // namespace vellor::setlists
