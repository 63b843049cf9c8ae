/*
 * Gathers audio files dropped on a song and hands them to the naming sheet. handleDrop() filters
 * the URLs and queues one collect() per accepted file, which sorts it into dropped_ or leftOut_
 * and schedules the sheet's opening. setShowStemNaming() builds the model on opening and clears
 * the gathered files on closing. A completed import reloads the song and closes the sheet.
 */
#include "app/ui/StemDrop.h"

#include "app/ui/StemNaming.h"
#include "app/ui/StemNamingModel.h"
#include "app/state/AppState.h"
#include "platform/core/Log.h"

#include <QFileInfo>

namespace vellor::ui {

StemDrop::StemDrop(QString logTag, SongSource song, QObject* parent)
    : QObject(parent), tag_(std::move(logTag)), song_(std::move(song)) {}

StemDrop::~StemDrop() = default;

void StemDrop::setApp(AppState* app) { app_ = app; }

void StemDrop::logLine(const QString& text) const { log(tag_.toStdString(), text); }

void StemDrop::setDropTargeted(bool v) {
    if (v == isDropTargeted_) return;
    isDropTargeted_ = v;
    emit isDropTargetedChanged();
}

void StemDrop::setShowStemNaming(bool v) {
    if (v == showStemNaming_) return;
    showStemNaming_ = v;
    if (v) {
        // The sheet is built with the screen's song now (none: an empty sheet).
        if (const Song* song = app_ ? song_() : nullptr) {
            // Remembered so that namingCompleted() reloads the song the sheet was built for, even
            // if the screen shows another by then.
            namingSongId_ = song->id;
            naming_ = new StemNamingModel(*app_, *song, dropped_, this);
            connect(naming_, &StemNamingModel::completed, this, &StemDrop::namingCompleted);
        }
    } else {
        // Deleted later because closing can start inside the model's own completed signal, by way
        // of namingCompleted().
        if (naming_) naming_->deleteLater();
        naming_ = nullptr;
        namingSongId_.reset();
        if (!dropped_.isEmpty() || !leftOut_.isEmpty()) {
            dropped_.clear();
            leftOut_.clear();
            emit droppedStemFilesChanged();
        }
    }
    emit showStemNamingChanged();
}

QString StemDrop::leftOutText() const {
    if (leftOut_.isEmpty()) return {};
    const QString files = leftOut_.size() == 1 ? QStringLiteral("1 file left out") : QStringLiteral("%1 files left out").arg(leftOut_.size());
    return files + QStringLiteral(" (a song holds at most %1 stems): ").arg(kMaxStems) + leftOut_.join(QStringLiteral(", "));
}

bool StemDrop::handleDrop(const QList<QUrl>& urls) {
    setDropTargeted(false);
    const Song* song = app_ ? song_() : nullptr;
    if (!song) return false;
    const int stems = int(song->instruments.size());
    if (stems >= kMaxStems) return false;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            logLine(QStringLiteral("No URL from provider: ") +
                    (url.isEmpty() ? QStringLiteral("unknown")
                                   : QStringLiteral("not a local file: ") + oneLine(url.toDisplayString())));
            continue;
        }
        const QString file = url.toLocalFile();
        const QString name = oneLine(QFileInfo(file).fileName());
        if (!isAcceptedStemFile(file)) {
            logLine(QStringLiteral("Skipping non-audio file: ") + name);
            continue;
        }
        logLine(QStringLiteral("Got audio file: ") + name);
        app_->scheduler().after(std::chrono::milliseconds(0), [this, file, stems] { collect(file, kMaxStems, stems); }, this);
    }
    // Says that the drop was taken, not that it held audio: it is true even when every file was
    // skipped.
    return true;
}

void StemDrop::collect(const QString& file, int limit, int stemsBefore) {
    // Files still waiting from an earlier drop count too. With a limit of 8 and 5 stems before the
    // drop, three files are kept and a fourth is left out.
    if (dropped_.size() < limit - stemsBefore) {
        dropped_ << file;
        // A sheet that is already open gets the file directly, since its model was built from an
        // earlier dropped_.
        if (naming_) naming_->addFile(file);
    } else {
        leftOut_ << oneLine(QFileInfo(file).fileName());
        logLine(QStringLiteral("⚠️ Left out (a song holds at most %1 stems): ").arg(kMaxStems) + leftOut_.last());
    }
    emit droppedStemFilesChanged();
    // Every file schedules its own check; the first one due opens the sheet and the others then
    // find it showing.
    if (app_) app_->scheduler().after(Scheduler::seconds(kNamingDelay), [this] { openNamingWhenWaiting(); }, this);
}

void StemDrop::openNamingWhenWaiting() {
    // A drop whose files were all left out opens no sheet.
    if (!dropped_.isEmpty() && !showStemNaming_) setShowStemNaming(true);
}

void StemDrop::namingCompleted() {
    if (!app_) return;
    // The id is read before setShowStemNaming(false) resets it.
    if (const auto id = namingSongId_) app_->reloadSong(*id);
    else app_->refreshLibrary();
    // Emptied here first, so that closing the sheet below finds both lists empty and does not
    // announce the change twice.
    if (!dropped_.isEmpty() || !leftOut_.isEmpty()) {
        dropped_.clear();
        leftOut_.clear();
        emit droppedStemFilesChanged();
    }
    // The sheet closes itself after a successful import.
    setShowStemNaming(false);
}

} // namespace vellor::ui
