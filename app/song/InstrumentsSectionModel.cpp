/*
 * Presents a song's stems as list rows and turns moves, drags and deletions into calls on the
 * application state. keys_ holds the shown order and changes through setOrder, which tells the
 * view whether a card moved or the list was reset. Menu moves save at once, while a drag reorders
 * live and saves in performDrop. Deletion runs from askDelete to confirmDelete or cancelDelete,
 * with the stem's key kept in between.
 */
#include "app/song/InstrumentsSectionModel.h"

#include "app/ui/StemOrder.h"
#include "app/song/SongPageLogic.h"
#include "app/ui/ChannelDisplay.h"
#include "app/state/AppState.h"
#include "platform/core/Log.h"

#include <set>

namespace vellor::song {

namespace {
constexpr const char* kTag = "InstrumentsSection";

std::set<std::string> keysOf(const Song& song) {
    std::set<std::string> keys;
    for (const auto& [key, config] : song.instruments) keys.insert(key);
    return keys;
}
} // namespace

InstrumentsSectionModel::InstrumentsSectionModel(QObject* parent) : QAbstractListModel(parent) {}

void InstrumentsSectionModel::setSong(const std::optional<Song>& song) {
    // Worked out before song_ is replaced, since it compares the old song with the new one. Edits
    // that keep the id and the stem names, such as a new title, leave the order alone.
    const bool rebuild = !song_ || !song || song_->id != song->id || keysOf(*song_) != keysOf(*song);
    if (song == song_) return;
    song_ = song;
    if (rebuild) {
        // A drag begun on the previous set of stems must not go on moving the new cards; without a
        // dragged key, dragEntered does nothing.
        setDragged(std::nullopt);
        rebuildOrder();
    } else if (!keys_.isEmpty()) {
        emit dataChanged(index(0), index(int(keys_.size()) - 1)); // a stem's mode may have changed
    }
}

void InstrumentsSectionModel::rebuildOrder() {
    if (!song_) {
        setOrder({});
        return;
    }
    const auto saved = app_ ? app_->stemOrder(*song_) : std::nullopt;
    // Without an application or a saved order the list passed is empty, and arrangedNames places
    // the stems by itself.
    setOrder(ui::arrangedNames(*song_, saved.value_or(QStringList{})));
}

void InstrumentsSectionModel::setOrder(QStringList keys) {
    if (keys == keys_) return;
    // A single element moved (a swap or a drag) keeps the cards, so the grid
    // can slide them; anything else starts over.
    bool moved = false;
    if (keys.size() == keys_.size() && keys.size() > 1) {
        // Tries each single move until one gives the new order. Swapped neighbours count as one:
        // [a, b, c] to [b, a, c] is found at from 0, to 1. Once a move is found, keys has been
        // moved from, so both loop conditions stop further comparisons.
        for (qsizetype from = 0; from < keys_.size() && !moved; ++from)
            for (qsizetype to = 0; to < keys_.size() && !moved; ++to) {
                if (from == to) continue;
                QStringList trial = keys_;
                trial.move(from, to);
                if (trial != keys) continue;
                // Qt wants the row to insert before, counted while the moved row is still in
                // place. Moving a to the end of [a, b, c] is from 0, to 2, so the destination is
                // 3; moving up needs no correction.
                beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
                keys_ = std::move(keys);
                endMoveRows();
                moved = true;
            }
    }
    if (!moved) {
        beginResetModel();
        keys_ = std::move(keys);
        endResetModel();
    } else if (!keys_.isEmpty()) {
        // These two roles depend on the row and not on the key, and a row move alone does not make
        // views read them again.
        emit dataChanged(index(0), index(int(keys_.size()) - 1), {FirstRole, LastRole});
    }
    emit orderChanged();
}

int InstrumentsSectionModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(keys_.size()); }

QVariant InstrumentsSectionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || !song_) return {};
    const QString& key = keys_[index.row()];
    switch (role) {
    case KeyRole: return key;
    case TitleRole: return key.toUpper();
    case ModeRole: {
        const auto it = song_->instruments.find(key.toStdString());
        // A key without an instrument in the song gets an empty mode instead of an error.
        return it == song_->instruments.end() ? QString() : QString::fromUtf8(toString(it->second.playbackMode)).toUpper();
    }
    case SymbolRole: return instrumentSymbol(key);
    case ColorRole: return ui::instrumentColor(key);
    case FirstRole: return index.row() == 0;
    case LastRole: return index.row() == rowCount() - 1;
    default: return {};
    }
}

QHash<int, QByteArray> InstrumentsSectionModel::roleNames() const {
    return {{KeyRole, "key"},       {TitleRole, "title"}, {ModeRole, "mode"}, {SymbolRole, "symbol"},
            {ColorRole, "tint"},    {FirstRole, "first"}, {LastRole, "last"}};
}

int InstrumentsSectionModel::stemCount() const { return song_ ? int(song_->instruments.size()) : 0; }
QString InstrumentsSectionModel::counterText() const { return stemCounterText(stemCount()); }
bool InstrumentsSectionModel::atLimit() const { return stemCount() >= kMaxStems; }

QString InstrumentsSectionModel::hintText() const {
    if (atLimit()) return QStringLiteral("Maximum of %1 stems reached").arg(kMaxStems);
    return QStringLiteral("Drag audio files to add stems · Right-click to reorder or delete");
}

QString InstrumentsSectionModel::hintSymbol() const {
    return atLimit() ? QStringLiteral("exclamationmark.circle") : QStringLiteral("plus.circle");
}

QString InstrumentsSectionModel::deleteMessage() const { return ui::deleteStemMessage(stemToDelete_.value_or(QString())); }

void InstrumentsSectionModel::setDragged(std::optional<QString> key) {
    if (key == dragged_) return;
    dragged_ = std::move(key);
    emit draggedItemChanged();
}

void InstrumentsSectionModel::moveItem(const QString& key, int direction) {
    const qsizetype i = keys_.indexOf(key);
    if (i < 0) return;
    const qsizetype j = i + direction;
    // The first card moved left gives j = -1 and the last moved right gives j = size; both leave
    // the order alone and save nothing.
    if (j < 0 || j >= keys_.size()) return;
    QStringList order = keys_;
    order.swapItemsAt(i, j);
    setOrder(std::move(order));
    saveOrder();
}

void InstrumentsSectionModel::startDrag(const QString& key) {
    // Remembered so that performDrop can tell a real change from a card carried around and brought
    // back.
    orderAtDragStart_ = keys_;
    setDragged(key);
}

void InstrumentsSectionModel::dragEntered(const QString& key) {
    if (!dragged_) return;
    // Works on a copy, so keys_ itself changes only inside setOrder, between the signals the view
    // relies on.
    QStringList order = keys_;
    if (ui::moveOnDragEnter(order, *dragged_, key)) setOrder(std::move(order));
}

void InstrumentsSectionModel::performDrop() {
    // Must be read before the next line clears dragged_, or no drop would ever be saved.
    const bool changed = dragged_ && keys_ != orderAtDragStart_;
    setDragged(std::nullopt);
    if (changed) saveOrder();
}

void InstrumentsSectionModel::dragEnded() { setDragged(std::nullopt); }

void InstrumentsSectionModel::saveOrder() {
    if (!app_ || !song_) return;
    // A copy, so the song passed on stays whole even if the call leads to setSong replacing song_.
    // On failure the cards keep the new order on screen.
    const Song song = *song_;
    // Every stem of the song goes into the saved order, shown or not.
    if (const auto saved = app_->saveStemOrder(song, ui::arrangedNames(song, keys_)); !saved) {
        log(kTag, QStringLiteral("Failed to save order: ") + saved.error());
        app_->reportSaveFailure(QStringLiteral("The stems' new order was not saved"), saved.error());
        return;
    }
    // The order is how the cards are shown, not what the engine plays: the
    // song keeps playing where it is.
    log(kTag, "✅ Saved stem order");
}

void InstrumentsSectionModel::askDelete(const QString& key) {
    stemToDelete_ = key;
    showDeleteConfirm_ = true;
    emit deleteChanged();
}

void InstrumentsSectionModel::cancelDelete() {
    stemToDelete_.reset();
    showDeleteConfirm_ = false;
    emit deleteChanged();
}

void InstrumentsSectionModel::confirmDelete() {
    // Copied because deleteStem takes a reference and resets stemToDelete_, and because a slot on
    // deleteChanged could call cancelDelete. The member itself stays set here, so deleteMessage
    // still names the stem while the dialog closes.
    const auto key = stemToDelete_;
    showDeleteConfirm_ = false;
    emit deleteChanged();
    if (key) deleteStem(*key);
    else cancelDelete();
}

void InstrumentsSectionModel::deleteStem(const QString& key) {
    if (app_ && song_) {
        const Song song = *song_;
        if (const auto removed = app_->library().deleteStem(song, key); !removed) {
            log(kTag, QStringLiteral("Failed to delete stem: ") + removed.error());
            app_->reportSaveFailure(QStringLiteral("The stem was not deleted"), removed.error());
        } else
            app_->reloadSong(song.id);
    }
    // Runs after success and failure alike, so a failed deletion does not leave the confirmation
    // open; another try starts again at askDelete.
    stemToDelete_.reset();
    showDeleteConfirm_ = false;
    emit deleteChanged();
}

} // namespace vellor::song
