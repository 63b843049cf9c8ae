/*
 * Keeps the order and widths of the stem strips and runs dragging and deleting. The order is
 * loaded when the app state is attached and when the song's id or stem count changes; a drag
 * rearranges it in memory, and only a drop saves it. Deleting takes two steps, askDelete and then
 * confirmDelete or cancelDelete, which share the pending stem's name.
 */
#include "app/mixer/MixerChannelsModel.h"

#include "app/mixer/ChannelRowLogic.h"
#include "app/ui/StemOrder.h"
#include "app/state/AppState.h"
#include "platform/core/Log.h"

namespace vellor::mixer {

namespace {
constexpr const char* kTag = "Mixer";
}

void MixerChannelsModel::attach(AppState& app) {
    const auto& song = app.selectedSong();
    // Id and count are noted here so that the first song signal is compared with the song whose
    // order is loaded below.
    lastSongId_ = song ? std::optional(song->id) : std::nullopt;
    lastCount_ = song ? std::optional(song->instruments.size()) : std::nullopt;
    connect(&app, &AppState::selectedSongChanged, this, &MixerChannelsModel::onSongChanged);
    connect(&app, &AppState::isDummyModeChanged, this, &MixerChannelsModel::layoutChanged);
    loadOrder();
    emit layoutChanged();
}

void MixerChannelsModel::onSongChanged() {
    const auto& song = app()->selectedSong();
    const auto id = song ? std::optional(song->id) : std::nullopt;
    const auto count = song ? std::optional(song->instruments.size()) : std::nullopt;
    // The count is compared too, because a stem can be added or removed while the id stays the
    // same. Other song changes keep the current order and only announce the layout.
    const bool reload = id != lastSongId_ || count != lastCount_;
    lastSongId_ = id;
    lastCount_ = count;
    if (reload) loadOrder();
    emit layoutChanged();
}

QString MixerChannelsModel::layout() const {
    if (!app()) return QStringLiteral("none");
    // A selected song wins over dummy mode, so the click-only row appears only without one.
    if (app()->selectedSong()) return QStringLiteral("song");
    if (app()->isDummyMode()) return QStringLiteral("clickOnly");
    return QStringLiteral("none");
}

void MixerChannelsModel::setRowWidth(double w) {
    if (w == rowWidth_) return;
    rowWidth_ = w;
    emit widthsChanged();
}

// Six stems in a row 800 wide give 800 / 8 = 100 for each strip.
double MixerChannelsModel::stripWidth() const { return mixer::stripWidth(rowWidth_, int(orderedKeys_.size())); }
double MixerChannelsModel::clickOnlyStripWidth() const { return mixer::clickOnlyStripWidth(stripWidth(), rowWidth_); }

void MixerChannelsModel::setOrderedKeys(QStringList keys) {
    if (keys == orderedKeys_) return;
    orderedKeys_ = std::move(keys);
    QStringList names = orderedKeys_;
    names.sort();
    // The names are compared sorted, so a mere reordering, as in a drag, does not raise
    // stemNamesChanged; an added or removed stem does.
    if (names != stemNames_) {
        stemNames_ = std::move(names);
        emit stemNamesChanged();
    }
    emit orderedKeysChanged();
    emit widthsChanged();
}

void MixerChannelsModel::setDraggedItem(std::optional<QString> name) {
    if (name == draggedItem_) return;
    draggedItem_ = std::move(name);
    emit draggedItemChanged();
}

void MixerChannelsModel::loadOrder() {
    if (!app() || !app()->selectedSong()) return;
    const Song& song = *app()->selectedSong();
    setOrderedKeys(ui::arrangedNames(song, app()->stemOrder(song).value_or(QStringList{})));
}

bool MixerChannelsModel::startDrag(const QString& name) {
    if (!app() || app()->mixerLocked()) return false;
    setDraggedItem(name);
    return true;
}

void MixerChannelsModel::dragEntered(const QString& item) {
    if (!draggedItem_) return;
    // Works on a copy, because setOrderedKeys compares with the current list and would find no
    // change if that were edited in place.
    QStringList order = orderedKeys_;
    if (ui::moveOnDragEnter(order, *draggedItem_, item)) setOrderedKeys(std::move(order));
}

void MixerChannelsModel::performDrop() {
    if (app() && app()->selectedSong()) {
        // A drop that leaves the order as stored (a strip dropped back on
        // itself) has nothing to save.
        const Song song = *app()->selectedSong();
        // Both orders pass through arrangedNames before the comparison, with a missing stored
        // order taken as an empty list.
        if (ui::arrangedNames(song, orderedKeys_) != ui::arrangedNames(song, app()->stemOrder(song).value_or(QStringList{})))
            saveOrder(song);
    }
    setDraggedItem(std::nullopt);
}

void MixerChannelsModel::dragEnded() { setDraggedItem(std::nullopt); }

// Uses the app state unchecked, so callers must have made sure there is one, as performDrop does.
void MixerChannelsModel::saveOrder(const Song& song) {
    if (const auto saved = app()->saveStemOrder(song, ui::arrangedNames(song, orderedKeys_)); !saved) {
        log(kTag, QStringLiteral("Failed to save order: ") + saved.error());
        app()->reportSaveFailure(QStringLiteral("The channels' new order was not saved"), saved.error());
        return;
    }
    log(kTag, "✅ Saved channel order");
}

QString MixerChannelsModel::deleteMessage() const { return ui::deleteStemMessage(stemToDelete()); }

void MixerChannelsModel::askDelete(const QString& name) {
    stemToDelete_ = name;
    showDeleteConfirm_ = true;
    emit deleteChanged();
}

void MixerChannelsModel::cancelDelete() {
    stemToDelete_.reset();
    showDeleteConfirm_ = false;
    emit deleteChanged();
}

void MixerChannelsModel::confirmDelete() {
    showDeleteConfirm_ = false;
    AppState* state = app();
    if (stemToDelete_ && state && state->selectedSong())
        if (const auto deleted = state->deleteStem(*stemToDelete_); !deleted) {
            log(kTag, QStringLiteral("Failed to delete stem: ") + deleted.error());
            state->reportSaveFailure(QStringLiteral("The stem was not deleted"), deleted.error());
        }
    // Cleared only after the deletion, which needs the name, and whether or not it succeeded. The
    // signal comes last, when flag and name are both settled.
    stemToDelete_.reset();
    emit deleteChanged();
}

} // namespace vellor::mixer
