#pragma once
// The mixer's channel row: the order of the stem strips, the strip widths for
// the row's width, dragging strips onto each other to reorder them (not while
// the mixer is locked), saving the order after every drop, and deleting a
// stem after a confirmation.
//
// The order the user gives is kept in the song package ("stem_order.json")
// and comes back whenever the row rebuilds its order: when it comes on
// screen, when the selected song's id changes and when its number of
// instruments changes. Saving builds the song's instruments from the shown
// order and never loses one the row does not show.
//
// Main thread only.
#include "app/state/AppStateModel.h"
#include "engine/Models/Song.h"

#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

namespace vellor::mixer {

class MixerChannelsModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList orderedKeys READ orderedKeys NOTIFY orderedKeysChanged)
    // The same names in name order: changes only when the set of names does
    // (a stable model for the strips, which move by their place in orderedKeys).
    Q_PROPERTY(QStringList stemNames READ stemNames NOTIFY stemNamesChanged)
    // The name of the strip being dragged ("" when none).
    Q_PROPERTY(QString draggedItem READ draggedItem NOTIFY draggedItemChanged)
    // "song" (stem strips, click, master), "clickOnly" (click and master
    // only) or "none".
    Q_PROPERTY(QString layout READ layout NOTIFY layoutChanged)
    // The width offered to the row; the view sets it.
    Q_PROPERTY(double rowWidth READ rowWidth WRITE setRowWidth NOTIFY widthsChanged)
    Q_PROPERTY(double stripWidth READ stripWidth NOTIFY widthsChanged)
    Q_PROPERTY(double clickOnlyStripWidth READ clickOnlyStripWidth NOTIFY widthsChanged)
    Q_PROPERTY(bool showDeleteConfirm READ showDeleteConfirm NOTIFY deleteChanged)
    Q_PROPERTY(QString stemToDelete READ stemToDelete NOTIFY deleteChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY deleteChanged)
public:
    using AppStateModel::AppStateModel;

    const QStringList& orderedKeys() const { return orderedKeys_; }
    const QStringList& stemNames() const { return stemNames_; }
    QString draggedItem() const { return draggedItem_.value_or(QString()); }
    QString layout() const;
    double rowWidth() const { return rowWidth_; }
    void setRowWidth(double w);
    double stripWidth() const;
    double clickOnlyStripWidth() const;
    bool showDeleteConfirm() const { return showDeleteConfirm_; }
    QString stemToDelete() const { return stemToDelete_.value_or(QString()); }
    QString deleteMessage() const;

    // Rebuilds the order from the selected song and its saved order.
    Q_INVOKABLE void loadOrder();
    // A drag starts on a strip: false (nothing is dragged) while locked.
    Q_INVOKABLE bool startDrag(const QString& name);
    // The drag enters the strip `item`.
    Q_INVOKABLE void dragEntered(const QString& item);
    // A drop on a strip completes: the order is saved when it differs from
    // the song's stored order.
    Q_INVOKABLE void performDrop();
    // A drag ended without a drop on a strip.
    Q_INVOKABLE void dragEnded();
    // Saves the shown order into the song and its package.
    void saveOrder(const Song& song);

    Q_INVOKABLE void askDelete(const QString& name);
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();

signals:
    void orderedKeysChanged();
    void stemNamesChanged();
    void draggedItemChanged();
    void layoutChanged();
    void widthsChanged();
    void deleteChanged();

protected:
    void attach(AppState& app) override;

private:
    void setOrderedKeys(QStringList keys);
    void setDraggedItem(std::optional<QString> name);
    void onSongChanged();

    QStringList orderedKeys_;
    QStringList stemNames_;
    std::optional<QString> draggedItem_;
    std::optional<QString> stemToDelete_;
    bool showDeleteConfirm_ = false;
    double rowWidth_ = 0.0;
    std::optional<std::string> lastSongId_;
    std::optional<std::size_t> lastCount_;
};

} // namespace vellor::mixer
