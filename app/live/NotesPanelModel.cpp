/*
 * Holds the state of a panel that shows one song's text or chart, and writes imports and deletions
 * to that song's folder. The text and the chart's URL stay in live_, whose notesChanged signal
 * refills pieces_ and is passed on as changed(). A text import runs to its end inside
 * importLyrics(), whereas importPdf() only starts a copy whose outcome arrives in chartImported(),
 * matched to the stage by song id. File work goes through entrySong() and then
 * songFolderForWriting(), and failures are reported through setError().
 */
#include "app/live/NotesPanelModel.h"

#include "app/state/AppState.h"
#include "app/state/SongStateFiles.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/FileFailure.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vellor::live {

namespace {
constexpr const char* kTag = "NotesPanel";
} // namespace

void NotesPanelModel::setLive(LivePerformanceModel* live) {
    if (live_ == live) return;
    // Drops both connections, the lambda's too because this is its context object. The lambda
    // dereferences live_ unchecked, so a former model must not be able to call it once live_ is
    // null.
    if (live_) disconnect(live_, nullptr, this, nullptr);
    live_ = live;
    if (live_) {
        connect(live_, &LivePerformanceModel::notesChanged, this, &NotesPanelModel::changed);
        connect(live_, &LivePerformanceModel::notesChanged, this, [this] { pieces_.setText(live_->notesContent()); });
        // Shown for a song with a chart and no text: the chart first.
        if (!live_->pdfUrl().isEmpty() && live_->notesContent().isEmpty()) showPdf_ = true;
    }
    // The connections only report later changes, so the present text is fetched here; without a
    // model the pieces are emptied.
    pieces_.setText(live_ ? live_->notesContent() : QString());
    emit changed();
}

QString NotesPanelModel::sizeLabel() const {
    // The fraction is cut off, not rounded. The tiny addend keeps a product that lands just under
    // a whole number from losing a percent; a scale of 1.25 reads "125%".
    if (showPdf_) return QString::number(saturatingCast<long long>(std::trunc(pdfScale_ * 100.0 + 1e-9))) + "%";
    return QString::number(saturatingCast<long long>(fontSize_)) + "pt";
}

bool NotesPanelModel::hasPdf() const { return live_ && !live_->pdfUrl().isEmpty(); }
bool NotesPanelModel::canDelete() const { return live_ && (hasPdf() || !live_->notesContent().isEmpty()); }

QString NotesPanelModel::content() const {
    // A wish to see the chart counts only when there is one, otherwise the text is tried. A chart
    // with no text and showPdf_ off gives "empty".
    if (showPdf_ && hasPdf()) return QStringLiteral("pdf");
    if (live_ && !live_->notesContent().isEmpty()) return QStringLiteral("text");
    return QStringLiteral("empty");
}

void NotesPanelModel::minus() {
    // showPdf_ alone decides which size moves, whether or not a chart is loaded. From the defaults
    // the zoom goes 1.0, 0.75, 0.5 and the font 16, 14, 12, 10, and both then stay there.
    if (showPdf_) pdfScale_ = std::max(pdfScale_ - kScaleStep, kMinScale);
    else fontSize_ = std::max(fontSize_ - kFontStep, kMinFont);
    emit changed();
}

void NotesPanelModel::plus() {
    if (showPdf_) pdfScale_ = std::min(pdfScale_ + kScaleStep, kMaxScale);
    else fontSize_ = std::min(fontSize_ + kFontStep, kMaxFont);
    emit changed();
}

void NotesPanelModel::toggleView() {
    showPdf_ = !showPdf_;
    emit changed();
}

void NotesPanelModel::dismissError() { setError(std::nullopt); }

void NotesPanelModel::pickerFailed(const QString& description) {
    setError(QStringLiteral("Failed to open file: ") + description);
}

void NotesPanelModel::setError(std::optional<QString> e) {
    // An empty optional clears the message. changed() is emitted either way, and some callers rely
    // on that to publish other fields they have just set.
    importError_ = std::move(e);
    emit changed();
}

std::optional<Song> NotesPanelModel::entrySong() {
    AppState* a = app();
    if (!a || !live_) return std::nullopt;
    const std::string id = live_->entrySongId().toStdString();
    // Asks for a->songs() on each call, so the second search runs over the list as
    // refreshLibrary() left it. The song is returned by value and does not depend on that list
    // afterwards.
    const auto find = [&]() -> std::optional<Song> {
        for (const Song& s : a->songs())
            if (s.id == id) return s;
        return std::nullopt;
    };
    if (auto song = find()) return song;
    a->refreshLibrary();
    if (auto song = find()) return song;
    log(kTag, QStringLiteral("❌ Cannot find song with id: ") + oneLine(QString::fromStdString(id)));
    return std::nullopt;
}

void NotesPanelModel::importLyrics(const QUrl& file) {
    if (!live_) return;
    const auto fail = [this](const QString& error) {
        log(kTag, QStringLiteral("❌ Failed to import lyrics: ") + oneLine(error));
        setError(QStringLiteral("Failed to read text file: ") + error);
    };
    const QString path = file.toLocalFile();
    const auto bytes = readWholeFile(path, songfiles::kMaxLyricsBytes);
    if (!bytes) return fail(bytes.error());
    // Tested on the raw bytes before decoding, so a binary file gets its own message instead of
    // the one about UTF-8.
    if (!text::looksLikeText(*bytes))
        return fail(QStringLiteral("The file \"%1\" is not a text file.").arg(QFileInfo(path).fileName()));
    const QString text = text::decodeUtf8Strict(*bytes);
    // An empty result from bytes that were not empty means the decoding failed. A file of zero
    // bytes is not stopped by this test.
    if (text.isEmpty() && !bytes->isEmpty())
        return fail(QStringLiteral("The file \"%1\" is not valid UTF-8 text.").arg(QFileInfo(path).fileName()));
    // Shown before it is saved, so a failure further down leaves the text on the panel, as the
    // message there says.
    live_->setNotesContent(text);
    setError(std::nullopt);

    const auto song = entrySong();
    // Without a library song there is no folder to write to: the text stays on the panel and no
    // error is set.
    if (!song) return;
    const auto folder = app()->songFolderForWriting(*song);
    // Folds a folder that could not be opened and a failed write into one Status, handled once
    // below. The vellor:: prefix is needed because the local lambda fail hides the function of
    // that name.
    const Status saved = folder ? songfiles::saveLyrics(*folder, text) : Status(vellor::fail(folder.error()));
    if (!saved) {
        log(kTag, QStringLiteral("❌ Failed to save lyrics: ") + oneLine(saved.error()));
        return setError(saveFailedText(QStringLiteral("The lyrics are shown but were not saved"), saved.error()));
    }
    log(kTag, QStringLiteral("✅ Saved lyrics to: ") + folder->filePath(songfiles::kLyricsFile));
    if (AppState* a = app()) a->lyricsChanged(live_->entrySongId().toStdString());
}

bool NotesPanelModel::importingPdf() const {
    const AppState* a = app();
    return a && a->chartImport().busy();
}

void NotesPanelModel::importPdf(const QUrl& file) {
    AppState* a = app();
    if (!live_ || !a) return;
    // One chart at a time for the whole application, whichever panel asked.
    if (a->chartImport().busy()) return setError(QStringLiteral("Another chart is still being imported"));
    const auto song = entrySong();
    if (!song) return setError(QStringLiteral("Cannot find song directory"));
    const auto folder = a->songFolderForWriting(*song);
    if (!folder) {
        log(kTag, QStringLiteral("❌ Failed to import PDF: ") + folder.error());
        return setError(QStringLiteral("Failed to save PDF: ") + folder.error());
    }
    // Returns before the chart is in place. The id given here comes back in chartImported(), where
    // it is compared with the song then on stage, since the entry may have changed during the
    // copy.
    a->chartImport().start(live_->entrySongId(), file.toLocalFile(), *folder, QStringLiteral("notes.pdf"));
}

void NotesPanelModel::attach(AppState& app) {
    // The importer belongs to AppState, not to this panel, so copies that another panel asked for
    // are heard here too.
    connect(&app.chartImport(), &ChartImport::finished, this, &NotesPanelModel::chartImported);
}

void NotesPanelModel::chartImported(const QString& songId, const QString& destination, const QString& problem) {
    if (!problem.isEmpty()) return setError(problem);
    // Shown while its song is still the entry on stage.
    if (live_ && live_->entrySongId() == songId) {
        live_->setPdfUrl(QUrl::fromLocalFile(destination));
        showPdf_ = true;
    }
    // Clears an earlier message, and its changed() also announces the showPdf_ set above.
    setError(std::nullopt);
}

void NotesPanelModel::clearNotes() {
    if (!live_) return;
    // With no library song there are no files to remove, and the panel is simply emptied.
    if (const auto song = entrySong()) {
        const auto folder = app()->songFolderForWriting(*song);
        if (!folder) {
            // Nothing is removed, so nothing goes from the panel either.
            log(kTag, QStringLiteral("❌ Failed to remove notes: ") + folder.error());
            return setError(saveFailedText(QStringLiteral("The notes were not removed"), folder.error()));
        }
        // Removed in the folder opened, never through a link.
        const auto hadLyrics = removeFileIn(*folder, songfiles::kLyricsFile);
        // Both removals are tried before either result is looked at, so trouble with the lyrics
        // does not keep the chart from being removed.
        const auto hadChart = removeFileIn(*folder, QStringLiteral("notes.pdf"));
        if (!hadLyrics || !hadChart) {
            const QString why = !hadLyrics ? hadLyrics.error() : hadChart.error();
            log(kTag, QStringLiteral("❌ Failed to remove notes: ") + oneLine(why));
            setError(saveFailedText(QStringLiteral("The notes were not removed"), why));
            // The lyrics may be gone although the chart's removal failed, and AppState has to hear
            // of that even on this path. hadLyrics is tested before it is dereferenced because it
            // may hold the error instead.
            if (AppState* a = app(); a && hadLyrics && *hadLyrics) a->lyricsChanged(live_->entrySongId().toStdString());
            return;
        }
        if (AppState* a = app(); a && *hadLyrics) a->lyricsChanged(live_->entrySongId().toStdString());
    }
    live_->setNotesContent(QString());
    live_->setPdfUrl(QUrl());
    showPdf_ = false;
    emit changed();
}

} // namespace vellor::live
