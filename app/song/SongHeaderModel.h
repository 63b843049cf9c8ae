#pragma once
// The song page's header: title, artist, the badges, and the cover art
// stored as "cover.jpg" in the song package.
//
// The cover is loaded when the header gets a song and again whenever the
// song's id changes, so a header never keeps another song's picture. A
// picked image is read, scaled, encoded (CoverArt.h) and stored through the
// song library; a file that cannot be read, or a failed save, is logged and
// leaves the shown art as it was. Removing the art removes the file (errors
// ignored) and shows the placeholder.
//
// The picker is a dialog the page opens (`imageDialogRequested`, answered
// with `imageDialogClosed`) unless another ImagePicker is set.
//
// Main thread only.
#include "app/state/AppState.h"
#include "app/song/CoverArt.h"
#include "app/song/SongPageLogic.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>


namespace vellor::song {

// The badges, one row each (roles: label, value).
class MetaBadgeList : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setBadges(std::vector<MetaBadge> badges);
    const std::vector<MetaBadge>& badges() const { return badges_; }

private:
    std::vector<MetaBadge> badges_;
};

class SongHeaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Comes from the song page's model")
    Q_PROPERTY(QString title READ title NOTIFY songChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY songChanged)
    Q_PROPERTY(QAbstractListModel* badges READ badgeList CONSTANT)
    // Cover art is shown (else the placeholder).
    Q_PROPERTY(bool hasCover READ hasCover NOTIFY coverChanged)
    // The stored picture, a new address after every change.
    Q_PROPERTY(QUrl coverSource READ coverSource NOTIFY coverChanged)
public:
    explicit SongHeaderModel(QObject* parent = nullptr);
    ~SongHeaderModel() override;

    // Follows the library's cover art changes for the song it shows.
    void setApp(AppState* app);
    // The song shown (none: an empty header).
    void setSong(const std::optional<Song>& song);
    // Replaces the dialog (null: the dialog again). Not owned.
    void setImagePicker(ImagePicker* picker) { picker_ = picker; }

    QString title() const;
    QString artist() const;
    MetaBadgeList* badgeList() const { return badges_; }
    bool hasCover() const { return hasCover_; }
    QUrl coverSource() const;

    Q_INVOKABLE void pickImage();
    Q_INVOKABLE void deleteCoverArt();
    void loadCoverArt();
    // The dialog closed: the chosen file, or an empty address when cancelled.
    Q_INVOKABLE void imageDialogClosed(const QUrl& file);
    // The pencil: the song editor opens for the song.
    Q_INVOKABLE void openEditor();

signals:
    void songChanged();
    void coverChanged();
    void imageDialogRequested();
    void editorRequested();

private:
    void useImage(const Song& song, const QString& file);
    void setCover(bool shown);

    QPointer<AppState> app_;
    std::optional<Song> song_;
    MetaBadgeList* badges_;
    bool hasCover_ = false;
    int coverRevision_ = 0;
    QString coverFile_;
    ImagePicker* picker_ = nullptr;
    std::function<void(std::optional<QString>)> pendingDialog_;
};

} // namespace vellor::song
