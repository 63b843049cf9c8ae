/*
 * Keeps the cards of the setlist library in step with a store and turns the user's actions into
 * store requests whose results come back in callbacks. The store holds the one list of setlists;
 * the cards are rebuilt from it, so reordering changes the store first and the rows follow.
 * Callbacks that touch the screen hold it through a QPointer, since it can be destroyed before a
 * result arrives. Export and import share the busy flag, opening a card has its own guard, and a
 * finished import ends in the same open path as a click.
 */
#include "app/setlists/SetlistScreenModel.h"

#include "app/setlists/SetlistEditorModel.h"
#include "app/setlists/SetlistLogic.h"
#include "app/setlists/SetlistRows.h"
#include "app/state/AppState.h"
#include "platform/core/FileFailure.h"
#include "platform/core/Log.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <map>
#include <utility>

namespace vellor::setlists {

namespace {

constexpr std::string_view kTag = "SetlistManager";

QString q(const std::string& s) { return QString::fromStdString(s); }

SetlistCardRow cardRow(const PerformanceSetlist& s, bool dimmed, const TrimLookup& trims) {
    SetlistCardRow r;
    r.setlistId = q(s.id);
    r.name = q(s.name);
    r.entryCount = QString::number(s.entries.size());
    r.songsText = songsText(qsizetype(s.entries.size()));
    r.durationText = playedDurationText(s, trims); // trimmed songs count their trimmed length
    r.transitionText = transitionLabel(s.transitionMode);
    r.dimmed = dimmed;
    return r;
}

// What the user reads when an archive was not imported: a full disk (or
// another failed write) by its reason, else a sentence by what went wrong.
QString importFailureText(const SetlistError& e) {
    // A description that reasonForUser rewords wins over the error code, so a failed write is told
    // by its cause even when the code alone would call the file damaged.
    if (reasonForUser(e.description) != e.description)
        return saveFailedText(QStringLiteral("The setlist was not imported"), e.description);
    switch (e.code) {
    case SetlistManager::ToolFailed: return QStringLiteral("This file is not a setlist archive, or it is damaged.");
    case SetlistManager::NoSetlistJson:
        return QStringLiteral("This archive holds no setlist: there is no setlist.json at its top.");
    case SetlistManager::Refused:
        return QStringLiteral("This file is damaged, or it is not a setlist archive that can be opened safely.");
    case SetlistManager::InvalidSetlist: return QStringLiteral("The setlist in this archive cannot be read.");
    // The description becomes the start of the sentence and the full stop is added here, so it has
    // to read as a phrase without one.
    case SetlistManager::InvalidSong: return e.description + QStringLiteral(". Nothing was imported.");
    case SetlistManager::Cancelled: return QStringLiteral("The import was cancelled.");
    default: return saveFailedText(QStringLiteral("The setlist was not imported"), e.description);
    }
}

} // namespace

// The default answerer can be taken from quickDialogs_ here because that member is declared before
// dialogs_ and so is already built.
SetlistScreenModel::SetlistScreenModel(QObject* parent)
    : AppStateModel(parent), quickDialogs_(std::make_unique<QuickArchiveDialogs>()), dialogs_(quickDialogs_.get()) {
    useStore(ownStore_);
}

SetlistScreenModel::~SetlistScreenModel() = default;

void SetlistScreenModel::useStore(SetlistManager& store) {
    // Drops the old store's connections to this object, so moving from ownStore_ to the
    // application's store leaves only one store driving the cards, and giving the same store twice
    // does not double its signals.
    disconnect(store_, nullptr, this, nullptr);
    store_ = &store;
    connect(store_, &SetlistManager::setlistsChanged, this, [this] {
        refreshCards();
        emit setlistsChanged();
    });
    // What a read found goes in the manual order (and an empty store shows its empty state).
    connect(store_, &SetlistManager::refreshed, this, [this] {
        // The order is applied before the signal so that listeners read the final list. The signal
        // goes out even when nothing moved, because isEmpty also depends on the store having
        // loaded.
        applyStoredOrder();
        emit setlistsChanged();
    });
    // Signals the store sent before it was connected are lost, so what it already holds is read
    // once by hand.
    refreshCards();
    emit setlistsChanged();
}

void SetlistScreenModel::attach(AppState& app) {
    // A trimmed song's card counts the library's trim of it, as it changes.
    connect(&app.engine().songManager(), &SongManager::trimChanged, this, &SetlistScreenModel::refreshCards);
    // The switch has to come before reload(), which reorders and refreshes whichever store store_
    // points to.
    useStore(app.setlistStore());
    reload();
}

// Null while setDialogs has put another answerer in place, so the QML dialogs have nothing to
// serve. The property is CONSTANT: a later swap does not make a QML binding read it again.
QuickArchiveDialogs* SetlistScreenModel::quickDialogs() const {
    return dialogs_ == quickDialogs_.get() ? quickDialogs_.get() : nullptr;
}

// Empty until the application state is given; export and import pass the value on to the store as
// it is.
QString SetlistScreenModel::songsDirectory() const {
    return app() ? app()->engine().songManager().songsDirectory() : QString();
}

void SetlistScreenModel::reload() {
    applyStoredOrder(); // what the store holds shows at once
    store_->refresh();
}

void SetlistScreenModel::applyStoredOrder() {
    const QStringList stored = QSettings().value(QLatin1String(kOrderKey)).toStringList();
    // The function holds the stored ids by reference, so rearrange must run it before returning
    // and must not keep it for later.
    store_->rearrange([&](std::vector<PerformanceSetlist> list) { return applyCardOrder(std::move(list), stored); });
}

// Rebuilds every row instead of patching single ones: a change of name, order, trim or dragged
// card all come through here. The trims are looked up once and shared by all the cards of one
// pass.
void SetlistScreenModel::refreshCards() {
    std::vector<RowList::Row> rows;
    const TrimLookup trims = libraryTrims(app());
    // The check for an empty dragged_ keeps "no drag" from matching a setlist whose id is empty.
    for (const auto& s : store_->setlists())
        rows.emplace_back(q(s.id), QVariant::fromValue(cardRow(s, !dragged_.isEmpty() && q(s.id) == dragged_, trims)));
    cards_.setRows(std::move(rows));
}

// Written to the settings file on the store's worker: a drop never waits for the disk.
void SetlistScreenModel::storeOrder() { store_->storeSetting(QLatin1String(kOrderKey), idsOf(store_->setlists())); }

// Returns a copy, so the setlist waiting in the delete alert stays whole when the store's list is
// reordered or reloaded meanwhile.
std::optional<PerformanceSetlist> SetlistScreenModel::find(const QString& id) const {
    const auto& list = store_->setlists();
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return q(s.id) == id; });
    if (it == list.end()) return std::nullopt;
    return *it;
}

QString SetlistScreenModel::countText() const { return setlistCountText(qsizetype(store_->setlists().size())); }

void SetlistScreenModel::setShowCreateSheet(bool v) {
    if (v == showCreateSheet_) return;
    // Opening starts without the message of an earlier try. The typed name is left alone, so a
    // sheet closed without creating shows it again when reopened.
    if (v) setCreateError(QString());
    showCreateSheet_ = v;
    emit showCreateSheetChanged();
}

void SetlistScreenModel::setNewSetlistName(const QString& name) {
    if (name == newSetlistName_) return;
    newSetlistName_ = name;
    setCreateError(QString());
    emit newSetlistNameChanged();
}

void SetlistScreenModel::setCreateError(const QString& message) {
    if (message == createError_) return;
    createError_ = message;
    emit createErrorChanged();
}

bool SetlistScreenModel::canCreate() const { return !trimmedName(newSetlistName_).isEmpty(); }

void SetlistScreenModel::createSetlist() {
    const QString name = trimmedName(newSetlistName_);
    // creating_ holds from the request until its result, so a second click on "Create" during the
    // write does not make a second setlist.
    if (name.isEmpty() || creating_) return;
    creating_ = true;
    const QPointer<SetlistScreenModel> self(this);
    (void)store_->createSetlist(name.toStdString(), [self](const SetlistWrite& made) {
        if (!self) return;
        // Reset before the result is looked at, because a failed try must leave "Create" usable
        // again.
        self->creating_ = false;
        if (!made.ok()) {
            log(kTag, QStringLiteral("❌ Could not create setlist: ") + made.failure);
            return self->setCreateError(saveFailedText(QStringLiteral("The setlist was not created"), made.failure));
        }
        // Emptying the name also clears createError_, so a message left from an earlier failure
        // goes with it.
        self->setNewSetlistName(QString());
        self->setShowCreateSheet(false);
    });
}

QString SetlistScreenModel::deleteMessage() const {
    const QString name = setlistToDelete_ ? q(setlistToDelete_->name) : QString();
    return QStringLiteral("Delete \"") + name + QStringLiteral("\"? This cannot be undone.");
}

void SetlistScreenModel::requestDelete(const QString& id) {
    // An id the store no longer holds gives no value, and the alert then stays closed.
    setlistToDelete_ = find(id);
    emit deleteChanged();
}

void SetlistScreenModel::confirmDelete() {
    if (setlistToDelete_) {
        // A failure keeps the card, and says why.
        const QPointer<SetlistScreenModel> self(this);
        // The name is copied into the callback because cancelDelete() below empties
        // setlistToDelete_ without waiting for the result. A failure is logged even if the screen
        // has gone; only the alert needs it.
        store_->deleteSetlist(*setlistToDelete_, [self, name = q(setlistToDelete_->name)](Status deleted) {
            if (deleted) return;
            log(kTag, QStringLiteral("❌ Could not delete setlist: ") + deleted.error());
            if (self)
                self->setError(QStringLiteral("Delete Failed"),
                               saveFailedText(QStringLiteral("\"%1\" was not deleted").arg(name), deleted.error()));
        });
    }
    cancelDelete();
}

void SetlistScreenModel::cancelDelete() {
    setlistToDelete_.reset();
    emit deleteChanged();
}

// Title and message share one signal and are both set before it, so QML never pairs a new title
// with an old message. A later error replaces the one on show.
void SetlistScreenModel::setError(const QString& title, const QString& message) {
    errorTitle_ = title;
    errorMessage_ = message;
    emit errorMessageChanged();
}

void SetlistScreenModel::dismissError() { setError(QString(), QString()); }

void SetlistScreenModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

void SetlistScreenModel::setOpening(const QString& id) {
    if (id == opening_) return;
    opening_ = id;
    emit openingSetlistIdChanged();
}

void SetlistScreenModel::openSetlist(const QString& id) {
    if (!opening_.isEmpty() || id.isEmpty()) return;
    // Set before the read is asked for: it is what turns further clicks away, and the callback's
    // reset must come after it.
    setOpening(id);
    // Queued after every write and look asked before: the file as it is then.
    const QPointer<SetlistScreenModel> self(this);
    // Taken now, while the card is still listed; after a failed read the setlist may be gone from
    // the store, and the message would have only the id to show.
    const QString name = nameOf(id);
    store_->readSetlist(id.toStdString(), [self, name](Result<ReadSetlist> read) {
        if (!self) return;
        // Cleared on success and failure alike, since a value left here would make openSetlist
        // ignore every later click.
        self->setOpening(QString());
        if (!read) {
            log(kTag, QStringLiteral("❌ Could not open setlist: ") + read.error());
            return self->setError(QStringLiteral("Setlist Not Opened"),
                                  QStringLiteral("\"%1\" could not be opened: %2.").arg(oneLine(name), read.error()));
        }
        self->openEditor(read->setlist, read->version);
    });
}

QString SetlistScreenModel::nameOf(const QString& id) const {
    const PerformanceSetlist* s = store_->find(id.toStdString());
    return s ? q(s->name) : id;
}

void SetlistScreenModel::openEditor(const PerformanceSetlist& setlist, FileVersion readAt) {
    // Deleted later rather than at once, so an editor replaced while one of its own signals is
    // being handled is not destroyed under that call.
    if (editor_) editor_->deleteLater();
    editor_ = new SetlistEditorModel(setlist, readAt, *store_, app(), this);
    // A held window close belonged to the editor being replaced and must not carry over to the new
    // one.
    closeHeld_ = false;
    connect(editor_, &SetlistEditorModel::closed, this, [this, closing = editor_] {
        // A replaced editor lives until the event loop deletes it and may still report closed;
        // without this check it would take the new editor down with it.
        if (editor_ != closing) return;
        closing->deleteLater();
        editor_ = nullptr;
        emit editorChanged();
        // The flag is cleared before the signal, so closeMayProceed() goes out once per hold. A
        // handler that closes the window at once finds editor_ null, and holdClose() lets it
        // through.
        if (std::exchange(closeHeld_, false)) emit closeMayProceed();
    });
    // The user chose to keep editing. If the flag stayed set, closing the editor normally later
    // would also close the window.
    connect(editor_, &SetlistEditorModel::closeDeclined, this, [this] { closeHeld_ = false; });
    emit editorChanged();
}

bool SetlistScreenModel::holdClose() {
    if (!editor_ || !editor_->hasUnsavedEdits()) return false;
    // Set before the request, because the editor may close during that call and its closed handler
    // reads the flag.
    closeHeld_ = true;
    editor_->requestClose();
    return true;
}

// ---- dragging ----------------------------------------------------------------

void SetlistScreenModel::setDragged(const QString& id) {
    if (id == dragged_) return;
    dragged_ = id;
    refreshCards();
    emit draggedSetlistIdChanged();
}

void SetlistScreenModel::startDrag(const QString& id) { setDragged(id); }

void SetlistScreenModel::dragEntered(const QString& id) {
    const auto moved = moveOnEnter(idsOf(store_->setlists()), dragged_, id);
    // The move is made in the store's list while the drag is still going on, so drop() has only to
    // save the order it finds there.
    if (moved) store_->rearrange([&](std::vector<PerformanceSetlist> list) { return inOrder(std::move(list), *moved); });
}

void SetlistScreenModel::drop() {
    // The order is kept at once; each setlist's file is written again, as
    // it holds it then, on the store's worker.
    storeOrder();
    setDragged(QString());
    std::vector<std::string> ids;
    std::map<std::string, std::string> listedAs; // a file that cannot be read is told by its card's name
    for (const auto& s : store_->setlists()) {
        ids.push_back(s.id);
        listedAs.emplace(s.id, s.name);
    }
    const QPointer<SetlistScreenModel> self(this);
    store_->restampSetlists(std::move(ids), [self, listedAs](const std::vector<SetlistWrite>& written) {
        QStringList names;
        QString reason;
        for (const SetlistWrite& w : written) {
            if (w.ok()) continue;
            const auto listed = listedAs.find(w.id);
            // The name comes from the written setlist, else from the card as listed at the drop,
            // else the id stands in.
            const QString name = oneLine(q(!w.name.empty() ? w.name : listed != listedAs.end() ? listed->second : w.id));
            log(kTag, QStringLiteral("❌ Could not save setlist \"%1\" after the drop: %2").arg(name, w.failure));
            names << u'"' + name + u'"';
            // Every failed setlist is named but only the first reason is given. If "A" and "B"
            // both fail, the alert reads that "A", "B" were not saved, with the reason for "A".
            if (reason.isEmpty()) reason = w.failure;
        }
        if (names.isEmpty() || !self) return;
        const QString which = names.size() == 1 ? names.front() + QStringLiteral(" was not saved")
                                                : names.join(QStringLiteral(", ")) + QStringLiteral(" were not saved");
        self->setError(names.size() == 1 ? QStringLiteral("Setlist Not Saved") : QStringLiteral("Setlists Not Saved"),
                       saveFailedText(which, reason) + QStringLiteral(" The new order of the cards is kept."));
    });
}

// Only undims the card. A move made during the drag stays in the store's list but is not stored,
// so the next applyStoredOrder() puts the stored order back.
void SetlistScreenModel::endDrag() { setDragged(QString()); }

// ---- archives ----------------------------------------------------------------

void SetlistScreenModel::exportSetlist(const QString& id) {
    if (busy_ || !store_->find(id.toStdString())) return;
    // Held across both steps, the read and the making of the archive: a failed read clears it
    // here, otherwise exportRead clears it.
    setBusy(true);
    // The archive holds the setlist as its file holds it once the writes
    // asked before are done, not the list's copy, which may be older.
    const QPointer<SetlistScreenModel> self(this);
    const QString name = nameOf(id);
    store_->readSetlist(id.toStdString(), [self, name](Result<ReadSetlist> read) {
        if (!self) return;
        if (!read) {
            self->setBusy(false);
            log(kTag, QStringLiteral("❌ Export failed: ") + read.error());
            return self->setError(QStringLiteral("Export Failed"),
                                  saveFailedText(QStringLiteral("\"%1\" was not exported").arg(oneLine(name)), read.error()));
        }
        self->exportRead(read->setlist);
    });
}

void SetlistScreenModel::exportRead(const PerformanceSetlist& setlist) {
    const QPointer<SetlistScreenModel> self(this);
    // Name and count are copied because the setlist is a reference into the read's result, which
    // is gone by the time the archive is made.
    const std::string name = setlist.name;
    const std::size_t count = setlist.entries.size();
    store_->exportSetlist(setlist, songsDirectory(), [self, name, count](Result<ExportedSetlist, SetlistError> made) {
        if (!self) return;
        self->setBusy(false);
        if (!made) {
            log(kTag, QStringLiteral("❌ Export failed: ") + made.error().description);
            return self->setError(QStringLiteral("Export Failed"),
                                  saveFailedText(QStringLiteral("The setlist was not exported"), made.error().description));
        }
        const ExportedSetlist exported = *made;
        const ExportPrompt prompt{QStringLiteral("Export Setlist"),
                                  QStringLiteral("Save \"%1\" setlist with %2 songs").arg(q(name)).arg(count),
                                  QFileInfo(exported.archive).fileName()};
        // busy_ is already off while this question is open. If the screen goes before the answer,
        // nobody is left to place the archive, so it is removed.
        self->dialogs_->chooseExportDestination(prompt, [self, exported](std::optional<QString> destination) {
            if (self) self->exportChosen(exported, std::move(destination));
            else QFile::remove(exported.archive);
        });
    });
}

void SetlistScreenModel::exportChosen(const ExportedSetlist& exported, std::optional<QString> destination) {
    const QString& archive = exported.archive;
    // No destination, or an empty one, means the user cancelled: the archive made in advance is
    // deleted and nothing is shown.
    if (!destination || destination->isEmpty()) {
        QFile::remove(archive);
        return;
    }
    if (Status placed = placeArchive(archive, *destination); !placed) {
        // The archive stays where it was made, for the user to fetch.
        log(kTag, QStringLiteral("❌ Export failed: ") + placed.error());
        return setError(QStringLiteral("Export Failed"),
                        saveFailedText(QStringLiteral("The archive could not be saved there"), placed.error()) +
                            QStringLiteral("\nThe exported archive is kept at %1 until Vellor next starts.").arg(archive));
    }
    log(kTag, QStringLiteral("✅ Exported to: ") + *destination);
    // A path here is what shows the notice, so it and the left-out titles are set together before
    // the one signal. A failed placement returns earlier and leaves the previous values.
    exportedTo_ = *destination;
    exportedLeftOut_ = exported.leftOut;
    emit exportedToChanged();
}

// No song left out gives the plain heading, one gives "Without 1 Song", three give "Without 3
// Songs".
QString SetlistScreenModel::exportedHeading() const {
    const auto n = exportedLeftOut_.size();
    if (n == 0) return QStringLiteral("Setlist Exported");
    return n == 1 ? QStringLiteral("Setlist Exported Without 1 Song")
                  : QStringLiteral("Setlist Exported Without %1 Songs").arg(n);
}

QString SetlistScreenModel::exportedMessage() const {
    QString text = QStringLiteral("Saved to ") + exportedTo_;
    if (exportedLeftOut_.isEmpty()) return text;
    QStringList titles;
    for (const QString& title : exportedLeftOut_) titles << u'"' + oneLine(title) + u'"';
    const QString rest = titles.size() == 1
                             ? QStringLiteral("Its entry is in the setlist, but the archive holds no audio for it.")
                             : QStringLiteral("Their entries are in the setlist, but the archive holds no audio for them.");
    // Both values go into a single arg call, so a title that contains "%2" is not filled in by the
    // second one. The path is joined outside it, so percent signs there are untouched too.
    return text + QStringLiteral("\n\nNot in the library, so not in the archive: %1. %2")
                      .arg(titles.join(QStringLiteral(", ")), rest);
}

void SetlistScreenModel::dismissExported() {
    if (exportedTo_.isEmpty()) return;
    exportedTo_.clear();
    exportedLeftOut_.clear();
    emit exportedToChanged();
}

void SetlistScreenModel::showExportedInFolder() {
    // The folder has to be opened first, because dismissExported() clears the path it is taken
    // from.
    if (!exportedTo_.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(exportedTo_).absolutePath()));
    dismissExported();
}

void SetlistScreenModel::importSetlist() {
    if (busy_) return;
    const QPointer<SetlistScreenModel> self(this);
    dialogs_->chooseArchiveToImport([self](std::optional<QString> archive) {
        // busy_ is checked again because it is not held while the dialog is open, and an export
        // may have started in the meantime.
        if (!self || !archive || archive->isEmpty() || self->busy_) return;
        self->setBusy(true);
        self->store_->importSetlist(*archive, self->songsDirectory(), [self](Result<PerformanceSetlist, SetlistError> got) {
            if (!self) return;
            self->setBusy(false);
            if (!got) {
                log(kTag, QStringLiteral("❌ Import failed: ") + got.error().description);
                return self->setError(QStringLiteral("Import Failed"), importFailureText(got.error()));
            }
            // The library is asked to refresh before the editor is opened, since the import was
            // given the songs folder to work with.
            if (self->app()) self->app()->refreshLibrary();
            // Goes through the normal open, so the editor gets the setlist as read from its file.
            // While another card is still opening, this does nothing.
            self->openSetlist(QString::fromStdString(got->id));
        });
    });
}

} // namespace vellor::setlists
