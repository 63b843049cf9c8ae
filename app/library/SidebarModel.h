#pragma once
// The library sidebar's view-model: the sorted song rows, the sort menu, the
// count, the live-mode position, and the actions on a row (select, open in
// the mixer, delete, remove the artwork). All of it goes through AppState.
#include "app/library/SongRows.h"
#include "app/library/SongSortOrder.h"
#include "app/state/AppStateModel.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vellor::library {

struct SortMenuEntry {
    Q_GADGET
    Q_PROPERTY(int index MEMBER index CONSTANT)
    Q_PROPERTY(QString caption MEMBER caption CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(bool checked MEMBER checked CONSTANT)
public:
    int index = 0;
    QString caption;
    QString symbol;
    bool checked = false;
};

class SidebarModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int sortOrder READ sortIndex WRITE setSortIndex NOTIFY sortOrderChanged)
    Q_PROPERTY(QVariantList sortMenu READ sortMenu NOTIFY sortOrderChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int songCount READ songCount NOTIFY rowsChanged)
    // The row shown as selected: a song chosen during a live set, else the
    // loaded one. Apart from the rows, so that a selection repaints two rows
    // and leaves the list (and where it is scrolled to) as it stands.
    Q_PROPERTY(QString selectedSongId READ selectedSongId NOTIFY selectedSongIdChanged)
    Q_PROPERTY(bool liveMode READ liveMode NOTIFY liveChanged)
    // "2/5" while a setlist is active, else empty.
    Q_PROPERTY(QString livePosition READ livePosition NOTIFY liveChanged)
    // "Delete Song" where no trash can take the package: the question asked
    // before it is removed for good.
    Q_PROPERTY(bool showDeleteConfirm READ showDeleteConfirm NOTIFY deleteConfirmChanged)
    Q_PROPERTY(QString deleteConfirmMessage READ deleteConfirmMessage NOTIFY deleteConfirmChanged)
public:
    using AppStateModel::AppStateModel;

    SongSortOrder sortOrder() const { return order_; }
    void setSortOrder(SongSortOrder order);
    int sortIndex() const { return static_cast<int>(order_); }
    void setSortIndex(int index);
    QVariantList sortMenu() const;
    QVariantList rows() const { return rows_; }
    const std::vector<Song>& sorted() const { return sorted_; }
    int songCount() const;
    QString selectedSongId() const { return selectedSongId_; }
    bool liveMode() const;
    QString livePosition() const;

    // A row click: selects the song and shows the library.
    Q_INVOKABLE void open(const QString& songId);
    Q_INVOKABLE void openInMixer(const QString& songId);
    // "Delete Song": into the trash at once; where there is no trash, asks first.
    Q_INVOKABLE void deleteSong(const QString& songId);
    bool showDeleteConfirm() const { return !songToDelete_.isEmpty(); }
    QString deleteConfirmMessage() const;
    // The answers to that question.
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    // Removes the song's "cover.jpg" (a failure is ignored).
    Q_INVOKABLE void removeArtwork(const QString& songId);
    // Re-reads the artwork files (the rows come into view again).
    Q_INVOKABLE void refreshArtwork() { rebuild(); }

signals:
    void sortOrderChanged();
    void rowsChanged();
    void selectedSongIdChanged();
    void liveChanged();
    void deleteConfirmChanged();

protected:
    void attach(AppState& app) override;

private:
    void rebuild();
    void followSelection();
    const Song* find(const QString& songId) const;

    SongSortOrder order_ = SongSortOrder::titleAZ;
    std::vector<Song> sorted_;
    QVariantList rows_;
    QString selectedSongId_;
    QString songToDelete_, titleToDelete_;
};

// The splash's clock and sound: start() plays the launch sound and reports
// complete() once, 2.5 s later, on the application's scheduler.
class SplashModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr double kCompleteSeconds = 2.5;
    using AppStateModel::AppStateModel;
    Q_INVOKABLE void start();

signals:
    void complete();

protected:
    void attach(AppState&) override {}
};

} // namespace vellor::library
