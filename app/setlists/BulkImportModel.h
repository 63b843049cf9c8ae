#pragma once
// "BULK IMPORT CLICK-ONLY SONGS": a song list typed, pasted or loaded from a
// text file becomes rows (title and artist per line), each row is looked up
// by the metadata service, and "Add N to Setlist" appends every row found as
// a click-only entry to the editor's working copy. Nothing is saved here.
//
// A pass looks the rows up one at a time on the main thread, pacing the
// hosted service with pauses on the application's scheduler: 2 s after each
// row of the first pass, 5 s before a row's second try, 4 s before each retry.
// A pass knows its rows by id: it skips rows removed meanwhile and writes a
// result only into the row it asked about. A row whose title is empty fails
// at once with "Not found". A list holds at most 200 songs, and closing the
// sheet ends the pass: no further request, and a reply still under way is
// dropped.
//
// The sheet makes one of these each time it is shown; it owns one lookup
// service for that while. Main thread only.
#include "app/services/BPMLookupService.h"
#include "app/setlists/ArchiveDialogs.h"
#include "app/setlists/RowList.h"
#include "app/setlists/SetlistEditorModel.h"
#include "app/state/AppStateModel.h"
#include "engine/Models/Song.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vellor {
class Scheduler;
}

namespace vellor::setlists {


class BulkImportModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vellor::setlists::SetlistEditorModel* editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(QString rawText READ rawText WRITE setRawText NOTIFY rawTextChanged)
    // "N songs" ("1 song").
    Q_PROPERTY(QString lineCountText READ lineCountText NOTIFY rawTextChanged)
    // Why the song list file last picked was not read, else "At most 200
    // songs per import" while the text holds more; else empty.
    Q_PROPERTY(QString limitText READ limitText NOTIFY rawTextChanged)
    Q_PROPERTY(bool canProcess READ canProcess NOTIFY rawTextChanged)
    // The rows as BulkSongRow values.
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(bool showResults READ showResults NOTIFY rowsChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY rowsChanged)
    // Rows the first pass has finished, over all rows (0 to 1).
    Q_PROPERTY(double progress READ progress NOTIFY rowsChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY rowsChanged)
    Q_PROPERTY(QString readyText READ readyText NOTIFY rowsChanged)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY rowsChanged)
    Q_PROPERTY(QString retryText READ retryText NOTIFY rowsChanged)
    Q_PROPERTY(QString addText READ addText NOTIFY rowsChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY rowsChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY rowsChanged)
    // A song list typed or loaded, or rows looked up (closing loses them).
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY editsChanged)
    // The question for the QML open dialog (null when a test answers it).
    Q_PROPERTY(vellor::setlists::QuickArchiveDialogs* dialogs READ quickDialogs NOTIFY dialogsChanged)
public:
    static constexpr int kMostSongs = 200;
    static constexpr auto kPauseAfterRow = std::chrono::seconds(2);
    static constexpr auto kPauseBeforeSecondTry = std::chrono::seconds(5);
    static constexpr auto kPauseBeforeRetry = std::chrono::seconds(4);

    enum class Status { pending, processing, done, failed };
    struct Row {
        QString id;
        QString title;
        QString artist;
        Status status = Status::pending;
        std::optional<double> bpm;
        std::optional<QString> key;
        std::optional<TimeSignature> timeSignature;
        std::vector<SongSection> sections;
        std::optional<QString> error;
        bool passed = false; // finished by the first pass
    };

    explicit BulkImportModel(QObject* parent = nullptr);
    // For tests: a service of the given configuration.
    BulkImportModel(BPMLookupService::Config config, QObject* parent = nullptr);
    ~BulkImportModel() override;

    SetlistEditorModel* editor() const { return editor_; }
    void setEditor(SetlistEditorModel* editor);
    // Answers the open dialog in place of the QML one (not owned); null: the QML one again.
    void setDialogs(SongListDialog* dialogs);

    QString rawText() const { return rawText_; }
    void setRawText(const QString& text);
    int lineCount() const { return lineCount_; }
    QString lineCountText() const;
    QString limitText() const;
    bool canProcess() const { return lineCount_ > 0 && lineCount_ <= kMostSongs; }

    const std::vector<Row>& parsedSongs() const { return rows_; }
    RowList& songRows() { return rowList_; }
    bool showResults() const { return !rows_.empty(); }
    bool isProcessing() const { return isProcessing_; }
    int processedCount() const { return processedCount_; }
    int doneCount() const { return count(Status::done); }
    int failedCount() const { return count(Status::failed); }
    double progress() const;
    QString progressText() const;
    QString readyText() const;
    bool showRetry() const { return failedCount() > 0 && !isProcessing_; }
    QString retryText() const;
    QString addText() const;
    bool canAdd() const { return !isProcessing_ && doneCount() > 0; }
    bool canGoBack() const { return !isProcessing_; }
    bool hasUnsavedEdits() const { return lineCount_ > 0 || !rows_.empty(); }
    BPMLookupService& lookup() { return *lookup_; }

    // "Process with AI": one row per song line, then the first pass.
    Q_INVOKABLE void parseAndProcess();
    // "Retry N Failed": one more lookup for each failed row.
    Q_INVOKABLE void retryFailed();
    // "Add N to Setlist": the found rows, in list order, as click-only
    // entries at the end of the working copy; then the sheet closes.
    Q_INVOKABLE void addAllToSetlist();
    Q_INVOKABLE void removeRow(const QString& rowId);
    // Back to the text, which stays as it was.
    Q_INVOKABLE void back();
    // "Load .txt File": a UTF-8 text file replaces the text; any other file,
    // or no choice, leaves it.
    Q_INVOKABLE void loadTextFile();
    // Closes the sheet and ends a running pass.
    Q_INVOKABLE void cancel();

signals:
    void editorChanged();
    void rawTextChanged();
    void rowsChanged();
    void dialogsChanged();
    void editsChanged();

protected:
    void attach(AppState&) override {}

private:
    QObject* rowsObject() { return &rowList_; }
    QuickArchiveDialogs* quickDialogs() const;
    int count(Status status) const;
    Row* row(const QString& id);
    Scheduler& scheduler() const;
    void publish();
    // Copies a found result into the row and marks it done.
    static void applyResult(Row& row, const BPMLookupService::SongResult& result);
    // The outcome of the lookup just made for the row `id`, when the row is still there.
    void settle(const QString& id);
    void fail(const QString& id, const QString& error);
    // The ids of the rows as a pass starts.
    std::vector<QString> rowIds() const;
    // The row `id` marked as under way, when it is still there and `wanted`.
    Row* startRow(const QString& id, bool (*wanted)(const Row&));
    void endPass();

    static QCoro::Task<> firstPass(QPointer<BulkImportModel> self, std::shared_ptr<BPMLookupService> lookup,
                                   quint64 generation);
    static QCoro::Task<> retryPass(QPointer<BulkImportModel> self, std::shared_ptr<BPMLookupService> lookup,
                                   quint64 generation);
    bool current(quint64 generation) const { return generation == generation_; }

    // Shared with a pass, which may outlive a closed sheet until its reply is in.
    std::shared_ptr<BPMLookupService> lookup_;
    std::unique_ptr<QuickArchiveDialogs> quickDialogs_;
    SongListDialog* dialogs_ = nullptr;
    QPointer<SetlistEditorModel> editor_;
    QString rawText_;
    QString fileError_; // why the song list file last picked was not read
    int lineCount_ = 0;
    std::vector<Row> rows_;
    RowList rowList_;
    int processedCount_ = 0;
    bool isProcessing_ = false;
    // Changes when the sheet closes, which ends a running pass.
    quint64 generation_ = 0;
};

} // namespace vellor::setlists
