/*
 * Turns clicks on a copy of the library into a set of row numbers, and that set into entries for
 * the editor. A click changes the selection first, then rebuilds the rows, then signals, so
 * listeners find rows and selection in step. Songs, rows and selection share one numbering, which
 * holds because the song list stays as the constructor received it.
 */
#include "app/setlists/AddSongsModel.h"

#include "app/setlists/SetlistEditorModel.h"
#include "app/setlists/SetlistLogic.h"
#include "app/setlists/SetlistRows.h"
#include "app/ui/ChannelDisplay.h"

#include <algorithm>

namespace vellor::setlists {

AddSongsModel::AddSongsModel(std::vector<Song> songs, SetlistEditorModel& editor, QObject* parent)
    : QObject(parent), songs_(std::move(songs)), editor_(editor) {
    refreshRows();
}

QString AddSongsModel::selectedText() const { return QString::number(selected_.size()) + QStringLiteral(" selected"); }

void AddSongsModel::clickRow(int row, int modifiers) {
    if (row < 0 || row >= int(songs_.size())) return;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // A Shift-click leaves the anchor where it was: click 2, Shift-click 5 gives 2 to 5, then
    // Shift-click 0 gives 0 to 2. Before any anchor exists, it acts as a plain or Ctrl-click.
    if (shift && anchor_ >= 0) {
        if (!ctrl) selected_.clear();
        for (int i = std::min(anchor_, row); i <= std::max(anchor_, row); ++i) selected_.insert(i);
    } else if (ctrl) {
        // erase returns 0 when the row was not selected, and only then is it inserted.
        if (!selected_.erase(row)) selected_.insert(row);
        anchor_ = row;
    } else {
        selected_ = {row};
        anchor_ = row;
    }
    refreshRows();
    emit selectionChanged();
}

void AddSongsModel::add() {
    std::vector<SetlistEntry> added;
    for (int row : selected_) { // std::set: library order
        const Song& s = songs_[std::size_t(row)];
        added.emplace_back(s.id, s.title, s.artist, s.bpm, s.duration, std::string());
    }
    editor_.appendEntries(std::move(added));
    editor_.closeAddSongs();
}

void AddSongsModel::cancel() { editor_.closeAddSongs(); }

void AddSongsModel::refreshRows() {
    std::set<std::string> inSet;
    for (const auto& e : editor_.setlist().entries) inSet.insert(e.songId);
    std::vector<RowList::Row> rows;
    for (int i = 0; i < int(songs_.size()); ++i) {
        const Song& s = songs_[std::size_t(i)];
        LibrarySongRow r;
        r.songId = QString::fromStdString(s.id);
        r.title = QString::fromStdString(s.title);
        r.artist = QString::fromStdString(s.artist);
        r.tempoText = ui::wholeBpmText(s.bpm) + QStringLiteral(" BPM");
        r.inSet = inSet.count(s.id) > 0;
        r.selected = selected_.count(i) > 0;
        rows.emplace_back(QString::number(i), QVariant::fromValue(r));
    }
    rows_.setRows(std::move(rows));
}

} // namespace vellor::setlists
