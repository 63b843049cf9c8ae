/*
 * Holds what the song page's header shows and carries a picked image through reading, scaling,
 * encoding and saving. setSong supplies the text and badges, and loadCoverArt decides between
 * cover and placeholder. pickImage asks either a set picker or the page's dialog; both answer
 * through the same callback, which ends in useImage. Changes to the cover's visibility or content
 * pass through setCover, so the address QML sees changes with them.
 */
#include "app/song/SongHeaderModel.h"

#include "app/state/AppState.h"
#include "platform/core/Log.h"

#include <QFileInfo>
#include <QUrlQuery>

namespace vellor::song {

namespace {
constexpr const char* kTag = "SongHeader";
enum Role { LabelRole = Qt::UserRole + 1, ValueRole };
} // namespace

int MetaBadgeList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(badges_.size()); }

QVariant MetaBadgeList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const MetaBadge& b = badges_[std::size_t(index.row())];
    if (role == LabelRole) return b.label;
    if (role == ValueRole) return b.value;
    return {};
}

QHash<int, QByteArray> MetaBadgeList::roleNames() const { return {{LabelRole, "label"}, {ValueRole, "value"}}; }

void MetaBadgeList::setBadges(std::vector<MetaBadge> badges) {
    // Equal badges skip the reset, which would make views rebuild their rows.
    if (badges == badges_) return;
    beginResetModel();
    badges_ = std::move(badges);
    endResetModel();
}

SongHeaderModel::SongHeaderModel(QObject* parent) : QObject(parent), badges_(new MetaBadgeList(this)) {}

SongHeaderModel::~SongHeaderModel() = default;

QString SongHeaderModel::title() const { return song_ ? QString::fromStdString(song_->title) : QString(); }
QString SongHeaderModel::artist() const { return song_ ? QString::fromStdString(song_->artist) : QString(); }

QUrl SongHeaderModel::coverSource() const {
    if (!hasCover_) return {};
    QUrl url = QUrl::fromLocalFile(coverFile_);
    // New art can be stored under the same path, and an unchanged address would not trigger a
    // reload. The counter makes it differ, for example "?v=3" and then "?v=4".
    url.setQuery(QStringLiteral("v=%1").arg(coverRevision_));
    return url;
}

void SongHeaderModel::setApp(AppState* app) {
    if (app == app_) return;
    // Drops the connections to the previous application's library, so its cover changes no longer
    // reach this header.
    if (app_) disconnect(&app_->library(), nullptr, this, nullptr);
    app_ = app;
    if (!app_) return;
    // Art stored or removed elsewhere (the library's row menu) shows here at once.
    connect(&app_->library(), &LibraryState::coverArtChanged, this, [this](const QString& songId) {
        if (song_ && QString::fromStdString(song_->id) == songId) loadCoverArt();
    });
}

void SongHeaderModel::setSong(const std::optional<Song>& song) {
    // Compared before song_ is overwritten. An edit that keeps the id updates text and badges
    // without decoding the cover again.
    const bool otherId = !song_ || !song || song_->id != song->id;
    if (song == song_) return;
    song_ = song;
    badges_->setBadges(song_ ? metaBadges(*song_) : std::vector<MetaBadge>{});
    emit songChanged();
    if (otherId) loadCoverArt();
}

void SongHeaderModel::setCover(bool shown) {
    hasCover_ = shown;
    // Also counts when the cover is hidden, so art shown later never reuses an earlier address.
    ++coverRevision_;
    emit coverChanged();
}

void SongHeaderModel::loadCoverArt() {
    std::optional<QString> file;
    if (app_ && song_) file = app_->library().coverArtFile(*song_);
    // The file is decoded just to learn whether it is readable; a damaged one gives the
    // placeholder. The pixels are dropped, as QML gets only the address.
    if (file && readImageFile(*file)) {
        coverFile_ = *file;
        setCover(true);
    } else {
        setCover(false);
    }
}

void SongHeaderModel::pickImage() {
    if (!app_ || !song_) return;
    // The user may switch songs while choosing, so the callback keeps the song the picture was
    // asked for.
    const Song song = *song_;
    // The answer may come after this header is gone; the guarded pointer is then null and the file
    // is ignored.
    QPointer<SongHeaderModel> self(this);
    auto done = [self, song](std::optional<QString> file) {
        if (self && file && !file->isEmpty()) self->useImage(song, *file);
    };
    if (picker_) {
        picker_->pickImage(std::move(done));
        return;
    }
    // A second request before the dialog closes replaces the first, whose callback is then never
    // run.
    pendingDialog_ = std::move(done);
    emit imageDialogRequested();
}

void SongHeaderModel::imageDialogClosed(const QUrl& file) {
    auto done = std::move(pendingDialog_);
    // A moved-from std::function has no specified content, so it is cleared explicitly. Emptying
    // it before the call makes a second close do nothing and lets the callback start a new
    // request.
    pendingDialog_ = nullptr;
    if (!done) return;
    if (file.isLocalFile()) done(file.toLocalFile());
    else done(std::nullopt);
}

void SongHeaderModel::useImage(const Song& song, const QString& file) {
    // The application may have gone away while the dialog was open.
    if (!app_) return;
    const auto image = readImageFile(file);
    if (!image) {
        log(kTag, QStringLiteral("Could not read image ") + oneLine(QFileInfo(file).fileName()) + QStringLiteral(": ") +
                      image.error());
        return;
    }
    // Scaling comes first, so flattening and encoding work on at most 600 pixels a side.
    const QByteArray jpeg = encodeCover(scaledCover(*image));
    if (jpeg.isEmpty()) {
        log(kTag, QStringLiteral("Could not encode image ") + oneLine(QFileInfo(file).fileName()));
        return;
    }
    if (auto saved = app_->library().saveCoverArt(song, jpeg); !saved) {
        log(kTag, QStringLiteral("Failed to save cover art: ") + saved.error());
        app_->reportSaveFailure(QStringLiteral("The cover art was not saved"), saved.error());
        return;
    }
    // Shown only while the header still shows that song.
    if (song_ && song_->id == song.id) {
        if (const auto stored = app_->library().coverArtFile(song)) coverFile_ = *stored;
        setCover(true);
    }
}

void SongHeaderModel::deleteCoverArt() {
    if (!app_ || !song_) return;
    // A failed removal is reported and leaves the cover on screen; the placeholder appears only
    // once the library has confirmed the removal.
    if (auto removed = app_->library().deleteCoverArt(*song_); !removed) {
        log(kTag, QStringLiteral("Failed to remove cover art: ") + removed.error());
        app_->reportSaveFailure(QStringLiteral("The cover art was not removed"), removed.error());
        return;
    }
    setCover(false);
}

void SongHeaderModel::openEditor() { emit editorRequested(); }

} // namespace vellor::song
