#pragma once
// The add-songs sheet: the library songs of the moment the sheet opened,
// a selection made with click, Ctrl-click and Shift-click, and "Add", which
// appends one entry per selected song, in library order, to the editor's
// working copy (a song already in the set is added again). Nothing is saved.
#include "app/setlists/RowList.h"
#include "engine/Models/Song.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <set>
#include <string>
#include <vector>

namespace vellor::setlists {

class SetlistEditorModel;

class AddSongsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Comes from the setlist screen")
    // The songs as LibrarySongRow rows.
    Q_PROPERTY(QObject* songs READ songsObject CONSTANT)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY selectionChanged)
public:
    AddSongsModel(std::vector<Song> songs, SetlistEditorModel& editor, QObject* parent = nullptr);

    QString selectedText() const;
    bool canAdd() const { return !selected_.empty(); }
    int selectedCount() const { return int(selected_.size()); }
    RowList& songRows() { return rows_; }

    // A click on a row with the keyboard modifiers held (Qt::KeyboardModifiers):
    // alone it selects that row only, with Ctrl it toggles it, with Shift it
    // selects the rows from the last clicked one to it (added to the
    // selection with Ctrl as well).
    Q_INVOKABLE void clickRow(int row, int modifiers);
    // Appends the selection to the working copy and closes the sheet.
    Q_INVOKABLE void add();
    // Closes the sheet; nothing else.
    Q_INVOKABLE void cancel();

signals:
    void selectionChanged();

private:
    QObject* songsObject() { return &rows_; }
    void refreshRows();

    std::vector<Song> songs_;
    SetlistEditorModel& editor_;
    RowList rows_;
    std::set<int> selected_; // row numbers
    int anchor_ = -1;
};

} // namespace vellor::setlists
