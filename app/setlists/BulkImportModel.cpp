/*
 * Turns song list text into rows, looks them up one after another in a coroutine, and hands the
 * found ones to the setlist editor. parseAndProcess() creates the rows and starts the first pass;
 * retryFailed() starts a pass over the failed ones. Both passes share one lookup service, whose
 * latest results settle() reads, so only one pass may run at a time, which isProcessing_ ensures.
 * Rows can be removed while a pass waits, so it finds them again by id after each wait. Changes to
 * rows reach the screen through publish().
 */
#include "app/setlists/BulkImportModel.h"

#include "app/services/ServerJob.h"
#include "app/setlists/CreateDummySongModel.h"
#include "app/setlists/SetlistEditorModel.h"
#include "app/setlists/SetlistLogic.h"
#include "app/setlists/SetlistRows.h"
#include "app/state/AppState.h"
#include "app/ui/ChannelDisplay.h"
#include "platform/core/Log.h"
#include "platform/core/SafeFile.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vellor::setlists {

namespace {

// Used when a found row is added without a usable tempo.
constexpr double kDefaultTempo = 120.0;

QString statusName(BulkImportModel::Status status) {
    switch (status) {
    case BulkImportModel::Status::pending: return QStringLiteral("pending");
    case BulkImportModel::Status::processing: return QStringLiteral("processing");
    case BulkImportModel::Status::done: return QStringLiteral("done");
    case BulkImportModel::Status::failed: return QStringLiteral("failed");
    }
    return {};
}

BulkSongRow shown(const BulkImportModel::Row& r) {
    BulkSongRow out;
    out.rowId = r.id;
    out.title = r.title;
    out.artist = r.artist;
    out.status = statusName(r.status);
    out.error = r.error.value_or(QString());
    if (r.bpm) out.tempoText = ui::wholeBpmText(*r.bpm);
    out.keyText = r.key.value_or(QString());
    if (!r.sections.empty()) out.sectionsText = QStringLiteral("%1 sections").arg(r.sections.size());
    return out;
}

// A song list of 200 lines fits many times over; a larger file is refused
// before it is read.
constexpr qint64 kMaxSongListBytes = 256 * 1024;

// A file's text when it is UTF-8 (a leading byte-order mark dropped), else
// why it cannot be used.
Result<QString> readUtf8File(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const auto bytes = readRegularFile(path, {}, kMaxSongListBytes);
    if (!bytes) return fail(QStringLiteral("Could not read “%1”: %2").arg(name, bytes.error().reason));
    QString text = text::decodeUtf8Strict(*bytes);
    // An empty result from a file that has bytes means the decoding failed; a file that is really
    // empty passes as empty text.
    if (text.isEmpty() && !bytes->isEmpty()) return fail(QStringLiteral("“%1” is not UTF-8 text").arg(name));
    // Left in, the mark would become part of the first song's title.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

} // namespace

BulkImportModel::BulkImportModel(QObject* parent) : BulkImportModel(BPMLookupService::Config::defaults(), parent) {}

BulkImportModel::BulkImportModel(BPMLookupService::Config config, QObject* parent)
    : AppStateModel(parent), lookup_(std::make_shared<BPMLookupService>(std::move(config))),
      quickDialogs_(std::make_unique<QuickArchiveDialogs>()), dialogs_(quickDialogs_.get()) {}

BulkImportModel::~BulkImportModel() = default;

void BulkImportModel::setEditor(SetlistEditorModel* editor) {
    if (editor_ == editor) return;
    editor_ = editor;
    emit editorChanged();
}

void BulkImportModel::setDialogs(SongListDialog* dialogs) {
    dialogs_ = dialogs ? dialogs : quickDialogs_.get();
    emit dialogsChanged();
}

QuickArchiveDialogs* BulkImportModel::quickDialogs() const {
    // Null while another dialog answers, so the QML one has no question to show.
    return dialogs_ == quickDialogs_.get() ? quickDialogs_.get() : nullptr;
}

void BulkImportModel::setRawText(const QString& text) {
    // The same text still goes through while a file error is shown, so loading or setting it again
    // clears the message.
    if (text == rawText_ && fileError_.isEmpty()) return;
    fileError_.clear();
    rawText_ = text;
    lineCount_ = int(songLines(rawText_).size());
    emit rawTextChanged();
    emit editsChanged();
}

QString BulkImportModel::lineCountText() const {
    return QString::number(lineCount_) + (lineCount_ == 1 ? QStringLiteral(" song") : QStringLiteral(" songs"));
}

QString BulkImportModel::limitText() const {
    if (!fileError_.isEmpty()) return fileError_;
    return lineCount_ > kMostSongs ? QStringLiteral("At most %1 songs per import").arg(kMostSongs) : QString();
}

int BulkImportModel::count(Status status) const {
    return int(std::count_if(rows_.begin(), rows_.end(), [status](const Row& r) { return r.status == status; }));
}

double BulkImportModel::progress() const {
    // Without rows the division would be 0/0. With 3 of 12 rows passed the result is 0.25.
    return rows_.empty() ? 0.0 : double(processedCount_) / double(rows_.size());
}

QString BulkImportModel::progressText() const {
    return QStringLiteral("Looking up %1/%2...").arg(processedCount_).arg(rows_.size());
}

QString BulkImportModel::readyText() const { return QStringLiteral("%1/%2 ready").arg(doneCount()).arg(rows_.size()); }

QString BulkImportModel::retryText() const { return QStringLiteral("Retry %1 Failed").arg(failedCount()); }

QString BulkImportModel::addText() const { return QStringLiteral("Add %1 to Setlist").arg(doneCount()); }

// The pointer leads into rows_ and holds only until rows are added or removed, so it must not be
// kept across a co_await.
BulkImportModel::Row* BulkImportModel::row(const QString& id) {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == id; });
    return it == rows_.end() ? nullptr : &*it;
}

Scheduler& BulkImportModel::scheduler() const { return app() ? app()->scheduler() : realScheduler(); }

// Rebuilds every shown row and signals both properties groups that depend on rows_, so it must
// follow each change to rows or pass state.
void BulkImportModel::publish() {
    std::vector<RowList::Row> shownRows;
    shownRows.reserve(rows_.size());
    for (const Row& r : rows_) shownRows.emplace_back(r.id, QVariant::fromValue(shown(r)));
    rowList_.setRows(std::move(shownRows));
    emit rowsChanged();
    emit editsChanged();
}

void BulkImportModel::parseAndProcess() {
    // Existing rows block a new start; back() has to clear them first.
    if (!canProcess() || isProcessing_ || !rows_.empty()) return;
    for (const QString& line : songLines(rawText_)) {
        const SongLine song = splitSongLine(line);
        Row r;
        r.id = newUuid();
        r.title = song.title;
        r.artist = song.artist;
        rows_.push_back(std::move(r));
    }
    processedCount_ = 0;
    isProcessing_ = true;
    publish();
    // The returned task is dropped and the coroutine runs on by itself, which is why it gets a
    // guarded pointer, a share of the service and the generation it belongs to.
    firstPass(this, lookup_, generation_);
}

void BulkImportModel::retryFailed() {
    if (isProcessing_ || failedCount() == 0) return;
    isProcessing_ = true;
    publish();
    // processedCount_ stays as the first pass left it, since a retry does not count towards
    // progress.
    retryPass(this, lookup_, generation_);
}

void BulkImportModel::applyResult(Row& row, const BPMLookupService::SongResult& result) {
    // A tempo that is zero, negative or not finite counts as missing; the row is still marked
    // done.
    row.bpm = result.tempo && std::isfinite(*result.tempo) && *result.tempo > 0 ? result.tempo : std::nullopt;
    row.key = result.keyOf && !result.keyOf->isEmpty() ? result.keyOf : std::nullopt;
    if (result.timeSignature) {
        if (const auto ts = usableTimeSignature(*result.timeSignature))
            row.timeSignature = TimeSignature{ts->first, ts->second};
    }
    row.sections.clear();
    for (const auto& s : result.sections) row.sections.push_back({s.name.toStdString(), s.startBar, s.endBar, 1});
    // The longer title wins: a found "Blue Sky (Live)" replaces a typed "Blue Sky", while one of
    // equal or shorter length leaves the typed one.
    if (text::characterCount(result.title) > text::characterCount(row.title)) row.title = result.title;
    // An artist the user typed is kept; the found one only fills a gap.
    if (!result.artist.isEmpty() && row.artist.isEmpty()) row.artist = result.artist;
    row.status = Status::done;
    row.error.reset();
}

void BulkImportModel::settle(const QString& id) {
    Row* r = row(id);
    if (!r) return; // removed while its lookup ran: the answer is dropped
    // The service holds the results of its latest search, so this must run before another search
    // starts.
    if (!lookup_->searchResults().empty()) {
        applyResult(*r, lookup_->searchResults().front());
        publish();
    } else {
        fail(id, lookup_->errorMessage().value_or(QStringLiteral("Not found")));
    }
}

void BulkImportModel::fail(const QString& id, const QString& error) {
    Row* r = row(id);
    if (!r) return;
    r->status = Status::failed;
    r->error = error;
    publish();
}

// A copy, so that the pass can walk it while the user removes rows from rows_.
std::vector<QString> BulkImportModel::rowIds() const {
    std::vector<QString> ids;
    for (const Row& r : rows_) ids.push_back(r.id);
    return ids;
}

// Returns null when the row is gone or not wanted, and then changes nothing. An earlier error is
// cleared, so a retried row stops showing it as soon as its turn comes.
BulkImportModel::Row* BulkImportModel::startRow(const QString& id, bool (*wanted)(const Row&)) {
    Row* r = row(id);
    if (!r || !wanted(*r)) return nullptr;
    r->status = Status::processing;
    r->error.reset();
    publish();
    return r;
}

void BulkImportModel::endPass() {
    isProcessing_ = false;
    publish();
}

QCoro::Task<> BulkImportModel::firstPass(QPointer<BulkImportModel> self, std::shared_ptr<BPMLookupService> lookup,
                                         quint64 generation) {
    // Has to be checked after every co_await before self is used: the model may be destroyed or
    // the sheet closed in the meantime. The null test comes first, as current() needs a live
    // object.
    const auto alive = [&] { return self && self->current(generation); };
    for (const QString& id : self->rowIds()) {
        Row* r = self->startRow(id, [](const Row&) { return true; });
        if (!r) continue; // removed before the pass reached it
        // Remembered here because the row may be gone by the time the pause at the end of the loop
        // is decided.
        const bool ask = BPMLookupService::isSearchable(r->title);
        if (!ask) {
            self->fail(id, QStringLiteral("Not found"));
        } else {
            co_await lookup->search(r->title, r->artist);
            if (!alive()) co_return;
            // The old pointer may dangle after the wait, so the row is looked up afresh.
            r = self->row(id);
            // One more try for a row without results, after a pause. If the row is removed during
            // that pause, no second request is made.
            if (r && lookup->searchResults().empty()) {
                co_await sleepOn(self->scheduler(), kPauseBeforeSecondTry);
                if (!alive()) co_return;
                if ((r = self->row(id))) {
                    co_await lookup->search(r->title, r->artist);
                    if (!alive()) co_return;
                }
            }
            self->settle(id);
        }
        // A failed row counts as passed too. The flag records that this row is in processedCount_,
        // so removeRow() knows whether to take it out again.
        if ((r = self->row(id))) {
            r->passed = true;
            ++self->processedCount_;
            self->publish();
        }
        // Only rows that caused a request are followed by a pause. The last row has one too, so
        // the pass ends after that wait.
        if (ask) {
            co_await sleepOn(self->scheduler(), kPauseAfterRow);
            if (!alive()) co_return;
        }
    }
    self->endPass();
}

QCoro::Task<> BulkImportModel::retryPass(QPointer<BulkImportModel> self, std::shared_ptr<BPMLookupService> lookup,
                                         quint64 generation) {
    const auto alive = [&] { return self && self->current(generation); };
    for (const QString& id : self->rowIds()) {
        // Rows that are already done are skipped without a pause.
        Row* r = self->startRow(id, [](const Row& row) { return row.status == Status::failed; });
        if (!r) continue;
        if (!BPMLookupService::isSearchable(r->title)) {
            self->fail(id, QStringLiteral("Not found"));
            continue;
        }
        // The row shows as processing during this wait. Two failed rows with titles therefore take
        // at least 8 s.
        co_await sleepOn(self->scheduler(), kPauseBeforeRetry);
        if (!alive()) co_return;
        // Removed during the pause: go on to the next row without a request.
        if (!(r = self->row(id))) continue;
        co_await lookup->search(r->title, r->artist);
        if (!alive()) co_return;
        self->settle(id);
    }
    self->endPass();
}

void BulkImportModel::addAllToSetlist() {
    if (!editor_ || !canAdd()) return;
    std::vector<SetlistEntry> entries;
    for (const Row& r : rows_) {
        // Failed rows are left out; they are not carried over to the editor.
        if (r.status != Status::done) continue;
        entries.push_back(SetlistEntry::dummy(
            r.title.toStdString(), r.artist.toStdString(), r.bpm.value_or(kDefaultTempo),
            r.timeSignature.value_or(TimeSignature::common), true,
            r.key ? std::optional<std::string>(r.key->toStdString()) : std::nullopt, r.sections, std::string()));
    }
    editor_->appendEntries(std::move(entries));
    cancel();
}

void BulkImportModel::removeRow(const QString& rowId) {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == rowId; });
    if (it == rows_.end()) return;
    // Keeps the count in line with the remaining rows: with 4 of 10 passed, removing a passed row
    // gives 3 of 9, removing a waiting one 4 of 9.
    if (it->passed) --processedCount_;
    rows_.erase(it);
    publish();
}

void BulkImportModel::back() {
    // Refused during a pass; cancel() is the way to end one.
    if (isProcessing_) return;
    rows_.clear();
    processedCount_ = 0;
    publish();
}

void BulkImportModel::loadTextFile() {
    // The answer comes through a callback that may run after the sheet is gone, so the model is
    // held by a guarded pointer.
    QPointer<BulkImportModel> self(this);
    dialogs_->chooseSongList([self](std::optional<QString> path) {
        if (!self || !path) return;
        auto text = readUtf8File(*path);
        // Goes through setRawText(), which also clears the error of an earlier file and recounts
        // the lines.
        if (text) return self->setRawText(*text);
        self->fileError_ = oneLine(text.error());
        log("BulkImport", QStringLiteral("❌ ") + self->fileError_);
        // The text itself is unchanged; the signal is sent because limitText, which now shows the
        // error, is notified by it.
        emit self->rawTextChanged();
    });
}

void BulkImportModel::cancel() {
    // A pass started with generation 0 finds 1 here when it next resumes and returns without
    // calling endPass(), so the processing flag is cleared below instead.
    ++generation_;
    if (isProcessing_) {
        isProcessing_ = false;
        publish();
    }
    if (editor_) editor_->setShowBulkImport(false);
}

} // namespace vellor::setlists
