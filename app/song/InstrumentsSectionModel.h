#pragma once
// The song page's stems: one card per stem in the order the user chose, the
// counter against the limit of 12, the hint line, reordering (a card's menu
// or a drag onto another card) and deleting a stem after a confirmation.
//
// The chosen order is kept in "stem_order.json" of the song package, shared
// with the mixer's channel row: the shown order is the saved one completed
// with the song's other stems in name order, rebuilt whenever the song's id
// or its set of stems changes, so the grid always shows every stem of its
// song. A move by the menu, and a drag that changed the order, save the song
// and the order; the engine is left alone, so a playing song plays on where
// it is. A deletion goes through the song library, then reloads and
// reselects. Save and delete failures are logged, not shown.
//
// Main thread only.
#include "app/state/AppState.h"
#include "engine/Models/Song.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>


namespace vellor::song {

class InstrumentsSectionModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Comes from the song page's model")
    Q_PROPERTY(QStringList orderedKeys READ orderedKeys NOTIFY orderChanged)
    Q_PROPERTY(QString draggedItem READ draggedItem NOTIFY draggedItemChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY orderChanged)
    // The song holds the most stems it can.
    Q_PROPERTY(bool atLimit READ atLimit NOTIFY orderChanged)
    Q_PROPERTY(QString hintText READ hintText NOTIFY orderChanged)
    Q_PROPERTY(QString hintSymbol READ hintSymbol NOTIFY orderChanged)
    Q_PROPERTY(bool showDeleteConfirm READ showDeleteConfirm NOTIFY deleteChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY deleteChanged)
public:
    enum Role { KeyRole = Qt::UserRole + 1, TitleRole, ModeRole, SymbolRole, ColorRole, FirstRole, LastRole };

    explicit InstrumentsSectionModel(QObject* parent = nullptr);

    void setApp(AppState* app) { app_ = app; }
    void setSong(const std::optional<Song>& song);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QStringList& orderedKeys() const { return keys_; }
    QString draggedItem() const { return dragged_.value_or(QString()); }
    int stemCount() const;
    QString counterText() const;
    bool atLimit() const;
    QString hintText() const;
    QString hintSymbol() const;
    bool showDeleteConfirm() const { return showDeleteConfirm_; }
    QString deleteMessage() const;
    const std::optional<QString>& stemToDelete() const { return stemToDelete_; }

    // One place left (-1) or right (+1), then saved; nothing at either end.
    Q_INVOKABLE void moveItem(const QString& key, int direction);
    Q_INVOKABLE void startDrag(const QString& key);
    // The dragged card entered the card of `key`: it takes that card's place.
    Q_INVOKABLE void dragEntered(const QString& key);
    // The drag ended on a card: saved when the order changed.
    Q_INVOKABLE void performDrop();
    // The drag ended elsewhere: the order stays as the drag left it, unsaved.
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void askDelete(const QString& key);
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();

    void saveOrder();
    void deleteStem(const QString& key);

signals:
    void orderChanged();
    void draggedItemChanged();
    void deleteChanged();

private:
    void rebuildOrder();
    void setOrder(QStringList keys);
    void setDragged(std::optional<QString> key);

    QPointer<AppState> app_;
    std::optional<Song> song_;
    QStringList keys_;
    std::optional<QString> dragged_;
    QStringList orderAtDragStart_;
    bool showDeleteConfirm_ = false;
    std::optional<QString> stemToDelete_;
};

} // namespace vellor::song
