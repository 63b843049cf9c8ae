#pragma once
// The setlist editor sheet: a working copy of one setlist (name, transition,
// gap, entries with their notes and overrides) that only "Save & Close" and
// "Go Live" store. Every control, entry row and child sheet changes the copy
// alone; the store, the library screen and the setlist file see nothing of it
// before a save.
//
// The sheet starts from the setlist as its file held it when the sheet was
// opened (the version of that file comes with it). A song's record changed in
// the library meanwhile (an edit saved, a tapped tempo): its entries take the
// song's facts in the copy and in what the sheet was opened with (the
// setlist's file has them too), so they are no edit of the user's.
//
// Saves run on the store's worker; until one is answered (`saving`) the
// sheet takes no second one. The copy is never written over a file that
// changed since the sheet opened it (another program, a sync tool; the same
// bytes written again are no change): the sheet asks first ("Overwrite
// Setlist?"); "Overwrite" writes the copy over the file as the question
// found it (changed again since, it asks again), "Cancel" goes back to
// editing with nothing written, as after a refused save.
//
// "Save & Close" keeps the sheet open when the store cannot write, with the
// working copy and the reason in `saveError` (and a log line). "Go Live"
// stores the copy, logs a failure, and goes live with the copy either way.
// With nothing edited in the sheet, both write the setlist again as its file
// holds it then (a new updatedAt), and Go Live goes live on that.
// Escape closes a sheet without unsaved edits and leaves one with them open;
// any other close (the window closing, the application quitting) goes
// through requestClose(), which asks whether to save unsaved edits. Once the
// store has refused the copy, or the user has declined to overwrite a file
// changed on disk, the sheet can be left without saving: Escape and "Cancel"
// go through requestClose() too, which then asks whether to discard the
// edits ("Discard Changes?"), since saving them again would most likely be
// refused, or asked about, again.
//
// Main thread only.
#include "app/setlists/RowList.h"
#include "app/setlists/SetlistLogic.h"
#include "app/state/SetlistRecords.h"
#include "platform/core/SafeFile.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vellor {
class AppState;
class SetlistManager;
struct SetlistWrite;
} // namespace vellor

namespace vellor::setlists {

class AddSongsModel;

class SetlistEditorModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("app/setlists/AddSongsModel.h")
    QML_ELEMENT
    QML_UNCREATABLE("Comes from the setlist screen")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY setlistChanged)
    // The entries as SetlistEntryRowData rows.
    Q_PROPERTY(QObject* entries READ entriesObject CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY setlistChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY setlistChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY setlistChanged)
    Q_PROPERTY(QStringList transitionLabels READ transitionLabels CONSTANT)
    Q_PROPERTY(int transitionIndex READ transitionIndex WRITE setTransitionIndex NOTIFY setlistChanged)
    Q_PROPERTY(bool showGap READ showGap NOTIFY setlistChanged)
    Q_PROPERTY(QString gapText READ gapText NOTIFY setlistChanged)
    Q_PROPERTY(QStringList countInLabels READ countInLabels CONSTANT)
    Q_PROPERTY(bool canGoLive READ canGoLive NOTIFY setlistChanged)
    // "Could not save setlist: " and the reason after a failed "Save & Close",
    // or why nothing was saved after "Cancel" on "Overwrite Setlist?"; else empty.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    // The add-songs sheet's model while that sheet is open, else null.
    Q_PROPERTY(vellor::setlists::AddSongsModel* addSongs READ addSongs NOTIFY addSongsChanged)
    Q_PROPERTY(bool showCreateDummy READ showCreateDummy WRITE setShowCreateDummy NOTIFY showCreateDummyChanged)
    Q_PROPERTY(bool showBulkImport READ showBulkImport WRITE setShowBulkImport NOTIFY showBulkImportChanged)
    // The working copy differs from the setlist the sheet was opened with.
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY setlistChanged)
    // The last save was refused (or declined): the sheet can be left without saving.
    Q_PROPERTY(bool saveRefused READ saveRefused NOTIFY saveErrorChanged)
    // The question on closing is shown: "Save Changes?", or after a refused
    // save "Discard Changes?" (which offers no save); its title and message.
    Q_PROPERTY(bool askToSave READ askToSave NOTIFY askToSaveChanged)
    Q_PROPERTY(QString askToSaveTitle READ askToSaveTitle NOTIFY askToSaveChanged)
    Q_PROPERTY(QString askToSaveMessage READ askToSaveMessage NOTIFY askToSaveChanged)
    // A save is on its way to the disk.
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // The question before the copy is written over a file changed since the
    // sheet opened it ("Overwrite Setlist?"), and its message.
    Q_PROPERTY(bool askOverwrite READ askOverwrite NOTIFY askOverwriteChanged)
    Q_PROPERTY(QString askOverwriteMessage READ askOverwriteMessage NOTIFY askOverwriteChanged)
public:
    // `readAt`: the version of the setlist's file when `setlist` was read
    // from it (no stamp: there was no file).
    SetlistEditorModel(PerformanceSetlist setlist, FileVersion readAt, SetlistManager& store,
                       AppState* app, QObject* parent = nullptr);
    ~SetlistEditorModel() override;

    const PerformanceSetlist& setlist() const { return setlist_; }
    // The child sheets append through here.
    void appendEntries(std::vector<SetlistEntry> entries);
    RowList& entryRows() { return rows_; }

    QString name() const { return QString::fromStdString(setlist_.name); }
    void setName(const QString& name);
    bool isEmpty() const { return setlist_.entries.empty(); }
    QString countText() const;
    // Trimmed songs count their trimmed length.
    QString durationText() const;
    QStringList transitionLabels() const;
    int transitionIndex() const;
    void setTransitionIndex(int index);
    bool showGap() const { return setlist_.transitionMode == TransitionMode::autoAdvance; }
    QString gapText() const;
    QStringList countInLabels() const;
    bool canGoLive() const { return !setlist_.entries.empty(); }
    QString saveError() const { return saveError_; }
    bool saveRefused() const { return !saveError_.isEmpty(); }
    AddSongsModel* addSongs() const { return addSongs_; }
    bool showCreateDummy() const { return showCreateDummy_; }
    void setShowCreateDummy(bool v);
    bool showBulkImport() const { return showBulkImport_; }
    void setShowBulkImport(bool v);

    // The gap as typed in the user's locale, held to its range (with a log
    // line and gapHeld()); text that is not a finite number keeps the gap.
    Q_INVOKABLE void setGapText(const QString& text);

    // The entry rows' reports, for the entry at zero-based `row`.
    Q_INVOKABLE void setNotes(int row, const QString& notes);
    // The tempo field's text; anything but a whole number text removes the override.
    Q_INVOKABLE void setBpmText(int row, const QString& text);
    Q_INVOKABLE void resetBpm(int row);
    // One of the count-in choices (index into countInLabels).
    Q_INVOKABLE void setCountInChoice(int row, int choice);
    Q_INVOKABLE void removeEntry(int row);
    // Moves the entry at `from` in front of the one at `destination` (counted before the move).
    Q_INVOKABLE void moveEntry(int from, int destination);

    Q_INVOKABLE void openAddSongs();
    Q_INVOKABLE void closeAddSongs();

    Q_INVOKABLE void saveAndClose();
    Q_INVOKABLE void goLive();
    bool hasUnsavedEdits() const;
    bool askToSave() const { return askToSave_; }
    QString askToSaveTitle() const;
    QString askToSaveMessage() const;
    // A close from outside the sheet, or Escape: closes at once without
    // unsaved edits, else asks (askToSave) and closes on the answer.
    Q_INVOKABLE void requestClose();
    // The answers: "Save" (Save & Close; a failed save keeps the sheet open
    // with its reason), "Don't Save" or "Discard" (closes, the edits
    // dropped), "Cancel" (back to editing; closeDeclined()).
    Q_INVOKABLE void answerSave();
    Q_INVOKABLE void answerDontSave();
    Q_INVOKABLE void answerCancel();
    bool saving() const { return saving_; }
    bool askOverwrite() const { return askOverwrite_; }
    QString askOverwriteMessage() const;
    // The answers to "Overwrite Setlist?": write the copy over the file as
    // found (then do what the save was for), or go back to editing with
    // nothing written, the save declined (saveRefused).
    Q_INVOKABLE void answerOverwrite();
    Q_INVOKABLE void answerKeepEditing();

signals:
    void setlistChanged();
    void saveErrorChanged();
    void addSongsChanged();
    void showCreateDummyChanged();
    void showBulkImportChanged();
    // The sheet is done; its owner lets it go.
    void closed();
    void askToSaveChanged();
    // The user chose to go on editing, or the save asked for failed.
    void closeDeclined();
    void savingChanged();
    void askOverwriteChanged();
    // A typed gap was out of range and was held: the field shows gapText
    // again. Queued, after the edit that typed it.
    void gapHeld();

private:
    QObject* entriesObject() { return &rows_; }
    SetlistEntry* entryAt(int row);
    void changed();
    void refreshRows();

    // What a save was asked for: Save & Close, the "Save" of the close
    // question, Go Live.
    enum class AfterSave { close, closeAsked, goLive };
    void setAskToSave(bool ask);
    void setSaving(bool saving);
    void setAskOverwrite(bool ask);
    // Stores the copy: over a file changed since it was read only with
    // `overwrite` (and only over the file as the question found it); with
    // nothing edited, the file as it is, restamped.
    void storeCopy(AfterSave then, bool overwrite);
    void stored(const SetlistWrite& written, AfterSave then);
    void goLiveWith(const PerformanceSetlist& setlist);
    void takeSongFacts(const Song& song);

    PerformanceSetlist setlist_;
    PerformanceSetlist opened_;
    FileVersion readAt_;
    FileVersion overwriteAt_; // the file as "Overwrite Setlist?" found it
    bool askToSave_ = false;
    bool saving_ = false;
    bool askOverwrite_ = false;
    AfterSave overwriteFor_ = AfterSave::close;
    SetlistManager& store_;
    QPointer<AppState> app_;
    RowList rows_;
    QString saveError_;
    AddSongsModel* addSongs_ = nullptr;
    bool showCreateDummy_ = false;
    bool showBulkImport_ = false;
};

// The row an entry shows at zero-based position `position`.
struct SetlistEntryRowData;
SetlistEntryRowData entryRow(const SetlistEntry& entry, int position, const TrimLookup& trims = {});

} // namespace vellor::setlists
