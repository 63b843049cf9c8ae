#pragma once
// The song page of one song: its header, stems and structure, and audio
// files dropped anywhere on the page on their way through the stem naming
// sheet into the song (logged as "[StemDrop]").
//
// The page is given a song id; the record shown is the selected song when it
// has that id, else the library's song of that id. It follows the selection
// and the library, so a page handed another song (or a reloaded one) shows
// it at once; the drop's view state stays.
//
// Main thread only.
#include "app/ui/StemDrop.h"
#include "app/song/InstrumentsSectionModel.h"
#include "app/song/SongHeaderModel.h"
#include "app/song/StructureModel.h"
#include "app/state/AppStateModel.h"
#include "engine/Models/Song.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::song {

class SongPageModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString songId READ songId WRITE setSongId NOTIFY songIdChanged)
    Q_PROPERTY(bool hasSong READ hasSong NOTIFY songChanged)
    Q_PROPERTY(vellor::song::SongHeaderModel* header READ header CONSTANT)
    Q_PROPERTY(vellor::song::InstrumentsSectionModel* stems READ stems CONSTANT)
    Q_PROPERTY(vellor::song::StructureModel* structure READ structure CONSTANT)
    Q_PROPERTY(vellor::ui::StemDrop* drop READ drop CONSTANT)
    // The song waits for the end of the live set (chosen while it runs): it
    // is shown, not loaded, so the page offers no transport of its own.
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
public:
    explicit SongPageModel(QObject* parent = nullptr);
    ~SongPageModel() override;

    const QString& songId() const { return songId_; }
    void setSongId(const QString& id);
    const std::optional<Song>& song() const { return song_; }
    bool hasSong() const { return song_.has_value(); }
    bool waiting() const;
    // Back to the live set's stage.
    Q_INVOKABLE void backToStage();

    SongHeaderModel* header() const { return header_; }
    InstrumentsSectionModel* stems() const { return stems_; }
    StructureModel* structure() const { return structure_; }
    ui::StemDrop* drop() const { return drop_; }

signals:
    void songIdChanged();
    void songChanged();
    void waitingChanged();

protected:
    void attach(AppState& app) override;

private:
    void resolve();

    QString songId_;
    std::optional<Song> song_;
    SongHeaderModel* header_;
    InstrumentsSectionModel* stems_;
    StructureModel* structure_;
    ui::StemDrop* drop_;
};

} // namespace vellor::song
