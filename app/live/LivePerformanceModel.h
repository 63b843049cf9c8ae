#pragma once
// The live performance view's controller: the setlist entry that is current
// and how an entry is made current (its song or click-only entry with the
// entry's mix, overrides, trim, beat sync, lyrics and chart), the moves
// between entries on request and at the end of a song by the setlist's
// transition mode (with the auto-advance gap countdown), play and pause, and
// the texts the stage screen shows. The running order, the transitions and
// the gap are the application state's (AppStateLive.cpp): the view shows
// them and asks for its moves there. The notes and the chart always follow
// the entry that is current, however it became current. The chart is opened
// and drawn by the model's ChartReader, off the main thread; its lookup's log
// line is written once it has opened (or says why it cannot be read). The
// entry's notes are served in pieces (NotesPieces) so that the screen lays out
// only what it shows. The view makes one, fresh with each live screen
// (`app: AppState`), and calls appear() when it is on screen.
//
// Main thread only.
#include "app/live/ChartReader.h"
#include "app/live/NotesPieces.h"
#include "app/state/AppStateModel.h"
#include "app/state/SetlistRecords.h"
#include "platform/core/Scheduler.h"

#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>

namespace vellor {
struct Song;
}

namespace vellor::live {

class LivePerformanceModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    // The header.
    Q_PROPERTY(QString setlistName READ setlistName NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(int listenerCount READ listenerCount NOTIFY changed)
    Q_PROPERTY(QString shareHelp READ shareHelp NOTIFY changed)
    Q_PROPERTY(QString countInFace READ countInFace NOTIFY changed)
    Q_PROPERTY(bool countInOn READ countInOn NOTIFY changed)
    Q_PROPERTY(QString countInHelp READ countInHelp NOTIFY changed)
    Q_PROPERTY(QString countInAudioHelp READ countInAudioHelp NOTIFY changed)
    Q_PROPERTY(QString clickHelp READ clickHelp NOTIFY changed)
    Q_PROPERTY(QString beatOffsetText READ beatOffsetText NOTIFY changed)
    Q_PROPERTY(bool beatOffsetSet READ beatOffsetSet NOTIFY changed)
    Q_PROPERTY(QString clickBpmText READ clickBpmText NOTIFY changed)
    Q_PROPERTY(bool clickBpmDiffers READ clickBpmDiffers NOTIFY changed)
    // The current entry (all empty or false without one).
    Q_PROPERTY(bool hasEntry READ hasEntry NOTIFY changed)
    Q_PROPERTY(bool clickOnly READ clickOnly NOTIFY changed)
    Q_PROPERTY(QString entrySongId READ entrySongId NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString artist READ artist NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // "SONG MISSING" or "LOAD FAILED" when the entry could not be loaded, and why.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString problemReason READ problemReason NOTIFY changed)
    // Why the last play request was refused (the entry cannot play), shown
    // for a few seconds after it; empty otherwise.
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)
    Q_PROPERTY(QString bpmText READ bpmText NOTIFY changed)
    Q_PROPERTY(bool bpmOverridden READ bpmOverridden NOTIFY changed)
    Q_PROPERTY(QString timeSignatureText READ timeSignatureText NOTIFY changed)
    Q_PROPERTY(QString keyText READ keyText NOTIFY changed)
    Q_PROPERTY(bool keyFromEntry READ keyFromEntry NOTIFY changed)
    // The entry's own notes, in pieces.
    Q_PROPERTY(vellor::live::NotesPieces* entryNotes READ entryNotes CONSTANT)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(int beatsPerBar READ beatsPerBar NOTIFY changed)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY changed)
    Q_PROPERTY(QString nextBpmText READ nextBpmText NOTIFY changed)
    // The transport runs (counting in or playing, not paused).
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // The position (changes while playing).
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY positionChanged)
    Q_PROPERTY(QString barText READ barText NOTIFY positionChanged)
    // The gap.
    Q_PROPERTY(bool isInGap READ isInGap NOTIFY gapChanged)
    Q_PROPERTY(double gapCountdown READ gapCountdown NOTIFY gapChanged)
    Q_PROPERTY(QString gapText READ gapText NOTIFY gapChanged)
    // The notes panel's content and the view's own state.
    Q_PROPERTY(QString notesContent READ notesContent WRITE setNotesContent NOTIFY notesChanged)
    Q_PROPERTY(QUrl pdfUrl READ pdfUrl WRITE setPdfUrl NOTIFY notesChanged)
    // The chart of pdfUrl, as it opens.
    Q_PROPERTY(vellor::live::ChartReader* chart READ chart CONSTANT)
    Q_PROPERTY(bool showNotesPanel READ showNotesPanel WRITE setShowNotesPanel NOTIFY viewStateChanged)
    Q_PROPERTY(double notesPanelWidth READ notesPanelWidth WRITE setNotesPanelWidth NOTIFY viewStateChanged)
    Q_PROPERTY(bool showCompanionShare READ showCompanionShare WRITE setShowCompanionShare NOTIFY viewStateChanged)

public:
    static constexpr double kMinPanelWidth = 250;
    static constexpr double kMaxPanelWidth = 700;
    // How long a refused play's reason stays on the stage.
    static constexpr auto kRefusalShown = std::chrono::seconds(4);

    explicit LivePerformanceModel(QObject* parent = nullptr);
    ~LivePerformanceModel() override;

    // In the active setlist (none without one, or outside it).
    const SetlistEntry* currentEntry() const;
    const SetlistEntry* nextEntry() const;
    int currentIndex() const;

    // Makes the entry at `index` current; an index outside the setlist
    // changes nothing.
    Q_INVOKABLE void loadSong(int index);
    // Refills the notes and the chart from the song's package folder.
    void loadSongAttachments(const QString& songId);
    // Refills them for what is current: a song chosen elsewhere, else the
    // entry (its song's lyrics and chart, else its own notes).
    void refreshNotes();
    Q_INVOKABLE void previousSong();
    Q_INVOKABLE void nextSong();
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void stop();
    // The view is on screen (each time it appears).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void cycleCountIn();
    Q_INVOKABLE void toggleCountInAudio();
    Q_INVOKABLE void toggleClick();
    Q_INVOKABLE void nudgeBeatOffset(double delta);
    Q_INVOKABLE void resetBeatOffset();
    Q_INVOKABLE void nudgeClickBpm(double delta);
    Q_INVOKABLE void resetClickBpm();
    Q_INVOKABLE void openMixer();
    Q_INVOKABLE void openSetlists();
    Q_INVOKABLE void exitLive();
    // The notes divider dragged by `dx` points (left widens the panel).
    Q_INVOKABLE void dragDivider(double dx);

    QString setlistName() const;
    QString positionText() const;
    bool connected() const;
    int listenerCount() const;
    QString shareHelp() const;
    QString countInFace() const;
    bool countInOn() const;
    QString countInHelp() const;
    QString countInAudioHelp() const;
    QString clickHelp() const;
    QString beatOffsetText() const;
    bool beatOffsetSet() const;
    QString clickBpmText() const;
    bool clickBpmDiffers() const;
    bool hasEntry() const { return currentEntry() != nullptr; }
    bool clickOnly() const;
    QString entrySongId() const;
    QString title() const;
    QString artist() const;
    QString statusText() const;
    QString problem() const;
    QString problemReason() const;
    QString refusal() const { return refusal_; }
    QString bpmText() const;
    bool bpmOverridden() const;
    QString timeSignatureText() const;
    QString keyText() const;
    bool keyFromEntry() const;
    NotesPieces* entryNotes() { return &entryNotes_; }
    QString durationText() const;
    int beatsPerBar() const;
    bool canPrevious() const { return hasEntry() && currentIndex() >= 1; }
    bool hasNext() const { return nextEntry() != nullptr; }
    QString nextTitle() const;
    QString nextBpmText() const;
    bool running() const;
    QString elapsedText() const;
    QString barText() const;
    bool isInGap() const;
    double gapCountdown() const;
    QString gapText() const;
    QString notesContent() const { return notesContent_; }
    void setNotesContent(const QString& v);
    QUrl pdfUrl() const { return pdfUrl_; }
    // Also set to the same file: its chart is opened again when the file
    // changed since.
    void setPdfUrl(const QUrl& v);
    ChartReader* chart() { return &chart_; }
    bool showNotesPanel() const { return showNotesPanel_; }
    void setShowNotesPanel(bool v);
    double notesPanelWidth() const { return notesPanelWidth_; }
    void setNotesPanelWidth(double v);
    bool showCompanionShare() const { return showCompanionShare_; }
    void setShowCompanionShare(bool v);

signals:
    void changed();
    void positionChanged();
    void gapChanged();
    void notesChanged();
    void viewStateChanged();
    void refusalChanged();

protected:
    void attach(AppState& app) override;

private:
    const Song* librarySong(const std::string& id) const;
    // The song loaded in place of the current entry's (chosen elsewhere: the
    // library, a controller); the view shows it rather than the entry.
    const Song* songInstead() const;
    void setRefusal(const QString& reason);
    // The current entry's notes into entryNotes when they changed.
    void showEntryNotes();
    // The notes panel shows the current entry's notes, and follows them as
    // they are converted (a long text is converted once, off the main
    // thread, by entryNotes) until it is given another text.
    void followEntryNotes();
    void putNotesContent(const QString& v);
    // The chart lookup's log line, once the chart has opened or failed.
    void tellChart();

    bool showNotesPanel_ = false;
    QString notesContent_;
    QUrl pdfUrl_;
    double notesPanelWidth_ = 350;
    bool showCompanionShare_ = false;
    QString refusal_;
    NotesPieces entryNotes_{this};
    // The notes entryNotes was given, shared with its worker (null: none).
    std::shared_ptr<const std::string> entryNotesShown_;
    bool notesFollowEntry_ = false;
    ChartReader chart_;
    // What to log when the chart at `path` has opened.
    struct ChartLine {
        QString path, title, found;
    };
    std::optional<ChartLine> chartLine_;
    std::optional<Scheduler::TaskId> refusalTimer_;
};

} // namespace vellor::live
