#pragma once
// The setlist library screen: the application's setlist store, brought up
// to date off the main thread each time the screen is given the application
// state (the window builds the screen anew each time it shows it), its
// entries showing the library's record of their songs (a record changed
// later included); the cards in the manual order the user gave them; the
// create sheet, the delete alert and the error alert; card dragging with its
// live move; archive export and import; the editor sheet.
//
// The card order survives a reload: every drop stores the ids in order under
// the setting "setlistOrder"; a load puts setlists missing from it first
// (newest first: new and imported ones on top), then the stored order.
//
// Export and import work off the main thread in the store; meanwhile `busy`
// holds and a second export or import is refused. The file dialogs ask one
// question at a time.
//
// Main thread only.
#include "app/setlists/ArchiveDialogs.h"
#include "app/setlists/RowList.h"
#include "app/state/AppStateModel.h"
#include "app/state/SetlistManager.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vellor::setlists {

class SetlistEditorModel;

class SetlistScreenModel : public vellor::AppStateModel {
    Q_OBJECT
    Q_MOC_INCLUDE("app/setlists/SetlistEditorModel.h")
    QML_ELEMENT
    // The setlists as SetlistCardRow rows, in display order.
    Q_PROPERTY(QObject* cards READ cardsObject CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY setlistsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY setlistsChanged)
    Q_PROPERTY(bool showCreateSheet READ showCreateSheet WRITE setShowCreateSheet NOTIFY showCreateSheetChanged)
    Q_PROPERTY(QString newSetlistName READ newSetlistName WRITE setNewSetlistName NOTIFY newSetlistNameChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY newSetlistNameChanged)
    Q_PROPERTY(bool showDeleteConfirm READ showDeleteConfirm NOTIFY deleteChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY deleteChanged)
    // The error alert is shown while this is not empty, under errorTitle
    // ("Import Failed", "Export Failed", "Delete Failed", "Setlist Not
    // Opened", "Setlist Not Saved" after a drop).
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY errorMessageChanged)
    // Why "Create" did not make the setlist; shown in the sheet, which stays
    // open with the name. Cleared by the next try or a new name.
    Q_PROPERTY(QString createError READ createError NOTIFY createErrorChanged)
    Q_PROPERTY(bool showError READ showError NOTIFY errorMessageChanged)
    Q_PROPERTY(QString draggedSetlistId READ draggedSetlistId NOTIFY draggedSetlistIdChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Where the last export went, shown until dismissed; else empty. The
    // heading and message of that notice name the songs left out of it.
    Q_PROPERTY(QString exportedTo READ exportedTo NOTIFY exportedToChanged)
    Q_PROPERTY(QString exportedHeading READ exportedHeading NOTIFY exportedToChanged)
    Q_PROPERTY(QString exportedMessage READ exportedMessage NOTIFY exportedToChanged)
    // The setlist whose card was clicked and whose editor is on its way (its
    // file waits its turn on the store's worker), else empty: the card shows
    // it is opening.
    Q_PROPERTY(QString openingSetlistId READ openingSetlistId NOTIFY openingSetlistIdChanged)
    // The open editor sheet's model, else null.
    Q_PROPERTY(vellor::setlists::SetlistEditorModel* editor READ editor NOTIFY editorChanged)
    // The questions for the QML file dialogs (null when a test answers them).
    Q_PROPERTY(vellor::setlists::QuickArchiveDialogs* dialogs READ quickDialogs CONSTANT)
public:
    static constexpr const char* kOrderKey = "setlistOrder";

    explicit SetlistScreenModel(QObject* parent = nullptr);
    ~SetlistScreenModel() override;

    SetlistManager& store() { return *store_; }
    RowList& cardRows() { return cards_; }
    SetlistEditorModel* editor() const { return editor_; }
    // Answers the file questions in place of the QML dialogs (not owned);
    // null: the QML dialogs again.
    void setDialogs(ArchiveDialogs* dialogs) { dialogs_ = dialogs ? dialogs : quickDialogs_.get(); }

    QString countText() const;
    // Once the store has been read: until then the screen shows no cards and no empty state.
    bool isEmpty() const { return store_->hasLoaded() && store_->setlists().empty(); }
    bool showCreateSheet() const { return showCreateSheet_; }
    void setShowCreateSheet(bool v);
    QString newSetlistName() const { return newSetlistName_; }
    void setNewSetlistName(const QString& name);
    bool canCreate() const;
    bool showDeleteConfirm() const { return setlistToDelete_.has_value(); }
    QString deleteMessage() const;
    QString errorMessage() const { return errorMessage_; }
    QString errorTitle() const { return errorTitle_; }
    QString createError() const { return createError_; }
    bool showError() const { return !errorMessage_.isEmpty(); }
    QString draggedSetlistId() const { return dragged_; }
    bool busy() const { return busy_; }
    const QString& openingSetlistId() const { return opening_; }
    QString exportedTo() const { return exportedTo_; }
    // "Setlist Exported", or "Setlist Exported Without 2 Songs" when songs were left out.
    QString exportedHeading() const;
    // "Saved to <path>", then the songs left out by title.
    QString exportedMessage() const;
    Q_INVOKABLE void dismissExported();
    // Opens the folder of the exported archive in the desktop's file manager.
    Q_INVOKABLE void showExportedInFolder();

    // Reads the files that changed since the store last read them (on a
    // worker) and applies the manual order.
    Q_INVOKABLE void reload();
    // "Create": a setlist with the trimmed name, on top; once it is written,
    // clears the name and closes the sheet. Nothing for a blank name. A
    // failed save keeps the sheet open with the name and says why
    // (createError).
    Q_INVOKABLE void createSetlist();
    Q_INVOKABLE void requestDelete(const QString& id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void dismissError();
    // Opens the editor sheet on the setlist as its file holds it once the
    // store's worker has read it (after what was asked before); a file gone
    // or unreadable is told ("Setlist Not Opened") and its card goes.
    // Meanwhile openingSetlistId names it and other cards' clicks wait.
    Q_INVOKABLE void openSetlist(const QString& id);

    // Card dragging: a drag starts on a card, enters other cards (the card
    // takes the hovered one's place at once), and is dropped on a card (the
    // order stored, every setlist saved again as its file holds it, on the
    // store's worker; a setlist not saved is named in the error alert) or
    // ends elsewhere (undimmed).
    Q_INVOKABLE void startDrag(const QString& id);
    Q_INVOKABLE void dragEntered(const QString& id);
    Q_INVOKABLE void drop();
    Q_INVOKABLE void endDrag();

    Q_INVOKABLE void exportSetlist(const QString& id);
    Q_INVOKABLE void importSetlist();

    // The window is about to close: true when the open editor sheet has
    // unsaved edits, in which case it asks whether to save them and the
    // close must wait; closeMayProceed() follows once it has closed.
    Q_INVOKABLE bool holdClose();

signals:
    void setlistsChanged();
    void showCreateSheetChanged();
    void newSetlistNameChanged();
    void deleteChanged();
    void errorMessageChanged();
    void createErrorChanged();
    void draggedSetlistIdChanged();
    void busyChanged();
    void openingSetlistIdChanged();
    void exportedToChanged();
    void editorChanged();
    void closeMayProceed();

protected:
    void attach(AppState& app) override;

private:
    // Exports the setlist as read from its file (exportSetlist).
    void exportRead(const PerformanceSetlist& setlist);
    QObject* cardsObject() { return &cards_; }
    QuickArchiveDialogs* quickDialogs() const;
    QString songsDirectory() const;
    std::optional<PerformanceSetlist> find(const QString& id) const;
    void useStore(SetlistManager& store);
    void applyStoredOrder();
    void refreshCards();
    void storeOrder();
    void setError(const QString& title, const QString& message);
    void setCreateError(const QString& message);
    void setBusy(bool busy);
    void setOpening(const QString& id);
    void setDragged(const QString& id);
    void openEditor(const PerformanceSetlist& setlist, FileVersion readAt);
    QString nameOf(const QString& id) const;
    void exportChosen(const ExportedSetlist& exported, std::optional<QString> destination);

    SetlistManager ownStore_; // until the application state is given
    SetlistManager* store_ = &ownStore_;
    RowList cards_;
    bool showCreateSheet_ = false;
    QString newSetlistName_;
    std::optional<PerformanceSetlist> setlistToDelete_;
    QString errorMessage_;
    QString errorTitle_;
    QString createError_;
    QString dragged_;
    bool busy_ = false;
    bool creating_ = false; // a create is on its way to the disk
    QString opening_;       // the card's setlist being read for its editor
    QString exportedTo_;
    QStringList exportedLeftOut_;
    SetlistEditorModel* editor_ = nullptr;
    bool closeHeld_ = false;
    std::unique_ptr<QuickArchiveDialogs> quickDialogs_;
    ArchiveDialogs* dialogs_ = nullptr;
};

} // namespace vellor::setlists
