/*
 * Turns the application state into the texts and flags of the stage screen, and passes its buttons
 * back to that state. The transport and setlist getters keep no copy: they read the state at each
 * call, and the signals wired in `attach` tell the view when to ask again. What the model does
 * hold is the notes, the chart, the refusal text and the panel state. `refreshNotes` chooses
 * between a song's files and the entry's own notes, and the chart reader reports its result later
 * through `tellChart`. Before `attach` there is no state, so getters fall back to defaults and
 * commands do nothing.
 */
#include "app/live/LivePerformanceModel.h"

#include "app/live/LiveText.h"
#include "app/ui/ChannelDisplay.h"
#include "app/state/AppState.h"
#include "app/state/SongStateFiles.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/SafeFile.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vellor::live {

namespace {

const QString kMissing = QLatin1String(kEntrySongMissing);
const QString kLoadFailed = QLatin1String(kEntryLoadFailed);

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

LivePerformanceModel::LivePerformanceModel(QObject* parent)
    : AppStateModel(parent), chart_(songfiles::kMaxChartBytes, this) {
    // The reader may settle long after a chart was chosen, so the log line about it waits for this
    // signal.
    connect(&chart_, &ChartReader::statusChanged, this, &LivePerformanceModel::tellChart);
    // Entry notes can change while a song's lyrics are on show. Without the flag test they would
    // replace those lyrics.
    connect(&entryNotes_, &NotesPieces::textChanged, this, [this] {
        if (notesFollowEntry_) putNotesContent(entryNotes_.text());
    });
}

LivePerformanceModel::~LivePerformanceModel() {
    // The view is going: a gap must not start a song nobody sees.
    if (app()) app()->cancelGap();
    // The timer's callback uses this model, so it must not outlive it.
    if (app() && refusalTimer_) app()->scheduler().cancel(*refusalTimer_);
}

// Wires the state's signals to the model's own, then brings the notes up to date, as the signals
// report only changes after this point.
void LivePerformanceModel::attach(AppState& a) {
    for (auto sig : {&AppState::activeSetlistChanged, &AppState::songsChanged, &AppState::selectedSongChanged,
                     &AppState::isPlayingChanged, &AppState::isPausedChanged, &AppState::countInBarsChanged,
                     &AppState::countInAudioEnabledChanged, &AppState::clickEnabledChanged,
                     &AppState::activeBeatOffsetChanged, &AppState::activeClickBpmChanged,
                     &AppState::companionConnectedCountChanged, &AppState::companionServerChanged,
                     &AppState::engineErrorChanged, &AppState::isDummyModeChanged,
                     &AppState::activeDummyEntryChanged, &AppState::activeTrimSettingsChanged})
        connect(&a, sig, this, &LivePerformanceModel::changed);
    // Position changes have a signal of their own, so that a moving song does not raise `changed`
    // at each step.
    for (auto sig : {&AppState::playbackTimeChanged, &AppState::currentBarChanged})
        connect(&a, sig, this, &LivePerformanceModel::positionChanged);
    connect(&a.relay(), &HostedCompanionManager::isActiveChanged, this, &LivePerformanceModel::changed);
    connect(&a.relay(), &HostedCompanionManager::connectedBandmatesChanged, this, &LivePerformanceModel::changed);
    // The server can appear or be replaced after the view opened, so each announcement connects
    // the present one. The unique connection keeps a server that is announced twice from raising
    // `changed` twice per event.
    connect(&a, &AppState::companionServerChanged, this, [this, &a] {
        if (auto* server = a.companionServer())
            connect(server, &CompanionServer::runningChanged, this, &LivePerformanceModel::changed,
                    Qt::UniqueConnection);
    });
    // A server that already exists is announced by no signal here, so it is connected directly.
    if (auto* server = a.companionServer())
        connect(server, &CompanionServer::runningChanged, this, &LivePerformanceModel::changed);

    connect(&a, &AppState::activeSetlistEntryIndexChanged, this, &LivePerformanceModel::changed);
    // Each of these can put different notes under the current index: another setlist or an edit,
    // another index, another live entry. `showEntryNotes` compares the text, so a signal that
    // changes nothing costs little.
    for (auto sig : {&AppState::activeSetlistChanged, &AppState::activeSetlistEntryIndexChanged,
                     &AppState::liveEntryChanged})
        connect(&a, sig, this, &LivePerformanceModel::showEntryNotes);
    showEntryNotes();
    connect(&a, &AppState::gapChanged, this, &LivePerformanceModel::gapChanged);
    // The notes follow the current entry, however it became current, and a
    // song chosen elsewhere brings its own.
    connect(&a, &AppState::liveEntryChanged, this, &LivePerformanceModel::refreshNotes);
    // A refused play says why for a while; another entry ends it.
    connect(&a, &AppState::playRefused, this, &LivePerformanceModel::setRefusal);
    // An empty reason clears the text at once and cancels its timer.
    connect(&a, &AppState::liveEntryChanged, this, [this] { setRefusal(QString()); });
    for (auto sig : {&AppState::selectedSongChanged, &AppState::activeDummyEntryChanged})
        connect(&a, sig, this, [this, &a] {
            // While an entry is being made current, the song and the click-only entry change one
            // after the other, and a refresh here would see a half-made state. That case is left
            // to the `liveEntryChanged` connection above.
            if (!a.isMakingEntryCurrent()) refreshNotes();
        });
    // Values read before the state was attached were defaults, so the view has to read them again.
    emit changed();
}

// ---------------------------------------------------------------- entries

int LivePerformanceModel::currentIndex() const {
    // No index yet counts as 0, so the first entry of a setlist is shown, and loaded by `appear`,
    // before anything has been made current.
    return app() ? app()->activeSetlistEntryIndex().value_or(0) : 0;
}

namespace {
// The pointer leads into the setlist's own entries, so use it at once and fetch it again after any
// call that may change the setlist. Null without a state, a setlist or an entry at `i`: with 3
// entries and index 2 current, the next entry is asked for at 3 and gives null. A non-null result
// therefore also proves that `app()` is set, which several getters below rely on.
const SetlistEntry* entryAt(const AppState* app, int i) {
    if (!app || !app->activeSetlist()) return nullptr;
    const auto& entries = app->activeSetlist()->entries;
    if (i < 0 || i >= static_cast<int>(entries.size())) return nullptr;
    return &entries[static_cast<std::size_t>(i)];
}
} // namespace

const SetlistEntry* LivePerformanceModel::currentEntry() const { return entryAt(app(), currentIndex()); }

const SetlistEntry* LivePerformanceModel::nextEntry() const { return entryAt(app(), currentIndex() + 1); }

// Returns the first song with this id, as a pointer into the state's list. Do not keep it across a
// call that loads a song, since loading may replace the list.
const Song* LivePerformanceModel::librarySong(const std::string& id) const {
    if (!app()) return nullptr;
    for (const Song& s : app()->songs())
        if (s.id == id) return &s;
    return nullptr;
}

// The loaded song when it is not the one the current entry asks for, otherwise null. With entry
// song A current, a loaded B is returned and a loaded A is not; for a click-only entry any loaded
// song counts. The getters below let this song win over the entry, so that the screen names what
// is really loaded.
const Song* LivePerformanceModel::songInstead() const {
    const SetlistEntry* e = currentEntry();
    if (!e || !app()->selectedSong()) return nullptr;
    const Song& loaded = *app()->selectedSong();
    return e->isDummy || loaded.id != e->songId ? &loaded : nullptr;
}

void LivePerformanceModel::loadSong(int index) {
    AppState* a = app();
    if (!a) return;
    // Out of range is the one result that changed nothing. A missing or failed song still moved
    // the index and has a problem to show, so it is signalled too.
    if (a->makeEntryCurrent(index) == EntryLoad::outOfRange) return;
    emit changed();
}

// Picks the source of the notes in this order: a song loaded in place of the entry's, with its own
// files only; a click-only entry's notes, with no chart; the entry song's files, with the entry's
// notes standing in when there are no lyrics.
void LivePerformanceModel::refreshNotes() {
    if (!app()) return;
    if (const Song* song = songInstead()) {
        loadSongAttachments(qs(song->id));
        return;
    }
    const SetlistEntry* entry = currentEntry();
    if (!entry || entry->isDummy) {
        // Drops a log line still waiting for an earlier chart, which is no longer shown.
        chartLine_.reset();
        if (entry) followEntryNotes();
        else setNotesContent(QString());
        setPdfUrl(QUrl());
        return;
    }
    loadSongAttachments(qs(entry->songId));
    // `loadSongAttachments` has just replaced the content, so empty here means this song gave no
    // lyrics, not that old text was left over.
    if (notesContent_.isEmpty()) followEntryNotes();
}

// Collects the lyrics and the chart of a song and applies both together at the end. The early
// exits apply empty values the same way, so the previous song's notes never stay under a new
// title.
void LivePerformanceModel::loadSongAttachments(const QString& songId) {
    chartLine_.reset();
    QString lyrics;
    QUrl chart;
    // `chartLine_` is set before this runs, so a status signal raised while the source is being
    // set already finds its line. The direct `tellChart` covers a reader that has settled by then
    // and may send no further signal.
    const auto found = [&] {
        setNotesContent(lyrics);
        setPdfUrl(chart);
        tellChart();
    };
    const Song* song = librarySong(songId.toStdString());
    if (!song) return found();
    const QString title = qs(song->title);
    const auto folderPath = app()->songFolder(*song);
    if (!folderPath) return found();
    const QDir folder(*folderPath);

    if (const auto bytes = readPackageFile(*folderPath, songfiles::kLyricsFile, songfiles::kMaxLyricsBytes)) {
        const QString text = text::decodeUtf8Strict(*bytes);
        // Empty text from a file that has bytes counts as undecodable and is passed over. A truly
        // empty file counts as loaded, though `refreshNotes` then still falls back to the entry's
        // notes.
        if (!text.isEmpty() || bytes->isEmpty()) {
            lyrics = text;
            log("Notes", QStringLiteral("✅ Loaded lyrics for: ") + oneLine(title));
        }
    }

    // Any size: the chart reader refuses one too large to open, and the
    // panel says so.
    for (const char* name : {"notes.pdf", "chart.pdf", "lyrics.pdf", "sheet.pdf"}) {
        // The order of the names is the priority: with both chart.pdf and sheet.pdf in the folder,
        // chart.pdf is shown.
        if (const auto path = packageFilePath(*folderPath, QLatin1String(name))) {
            chart = QUrl::fromLocalFile(*path);
            // The success text is only prepared here, because whether the file opens is not known
            // until the reader reports.
            chartLine_ = ChartLine{*path, title,
                                   QStringLiteral("✅ Loaded PDF for: ") + oneLine(title) + QStringLiteral(" (") +
                                       QLatin1String(name) + QStringLiteral(")")};
            break;
        }
    }
    if (chart.isEmpty()) {
        // With none of the fixed names present, the first PDF by file name is taken. The suffix is
        // compared in lower case, so "Song.PDF" counts, and a file that `packageFilePath` gives no
        // path for is skipped in favour of the next.
        for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Name)) {
            if (info.suffix().toLower() != QLatin1String("pdf")) continue;
            if (const auto path = packageFilePath(*folderPath, info.fileName())) {
                chart = QUrl::fromLocalFile(*path);
                chartLine_ = ChartLine{*path, title, QStringLiteral("✅ Found PDF: ") + oneLine(info.fileName())};
                break;
            }
        }
    }
    if (lyrics.isEmpty() && chart.isEmpty()) log("Notes", QStringLiteral("No notes found for: ") + oneLine(title));
    found();
}

// Logs the outcome of the chart being waited for, once. A differing source means the status
// belongs to another chart, so the line keeps waiting.
void LivePerformanceModel::tellChart() {
    if (!chartLine_ || chart_.source() != chartLine_->path) return;
    if (chart_.state() == ChartReader::Status::ready) {
        log("Notes", chartLine_->found);
    } else if (chart_.state() == ChartReader::Status::unreadable || chart_.state() == ChartReader::Status::slow) {
        log("Notes", QStringLiteral("❌ Cannot read PDF for: ") + oneLine(chartLine_->title) + QStringLiteral(" (") +
                         oneLine(chart_.problem()) + QStringLiteral(")"));
    } else {
        // Not settled yet: the line stays for the next status change.
        return;
    }
    // Cleared after logging, so a later status of the same file is not logged again.
    chartLine_.reset();
}

// Hands the current entry's notes to `entryNotes_`, but only when their text differs from what it
// was last given.
void LivePerformanceModel::showEntryNotes() {
    const SetlistEntry* entry = currentEntry();
    static const std::string none;
    const std::string& notes = entry ? entry->notes : none;
    // Null stands for empty notes, so null against "" is no change, while "a" against "" is one.
    // The text is compared, not the address, because the entries may have been rebuilt with the
    // same notes.
    if (entryNotesShown_ ? *entryNotesShown_ == notes : notes.empty()) return;
    // A shared copy, since the entry's string can vanish with its setlist while these notes are
    // still in use.
    entryNotesShown_ = notes.empty() ? nullptr : std::make_shared<const std::string>(notes);
    entryNotes_.setUtf8(entryNotesShown_);
}

// The notes are brought up to date before the flag is set, and a `textChanged` raised meanwhile
// may be ignored, so the text is put explicitly. Later changes arrive through the connection in
// the constructor.
void LivePerformanceModel::followEntryNotes() {
    showEntryNotes();
    notesFollowEntry_ = true;
    putNotesContent(entryNotes_.text());
}

// ---------------------------------------------------------------- transitions

bool LivePerformanceModel::isInGap() const { return app() && app()->isInGap(); }
double LivePerformanceModel::gapCountdown() const { return app() ? app()->gapCountdown() : 0.0; }

void LivePerformanceModel::previousSong() {
    if (!app()) return;
    // At the first entry: the transport stops and the entry stays.
    if (!app()->stepEntry(-1)) {
        app()->cancelGap();
        app()->stop();
    }
}

void LivePerformanceModel::nextSong() {
    if (!app()) return;
    // When no step is taken, as at the last entry, the gap and the transport end and the entry
    // stays.
    if (!app()->stepEntry(1)) {
        app()->cancelGap();
        app()->stop();
    }
}

void LivePerformanceModel::togglePlayback() {
    AppState* a = app();
    if (!a) return;
    // Pause is tested together with playing, because a paused song may still count as playing;
    // `running` makes the same distinction.
    if (a->isPlaying() && !a->isPaused()) a->pause();
    else if (a->isPaused()) a->resume();
    // In the gap: the next entry, now. Nothing loaded (a missing song, a
    // failed load): the play is refused with its reason.
    else a->play();
}

void LivePerformanceModel::stop() {
    if (!app()) return;
    // A gap is a start still to come, so it is ended along with the transport.
    app()->cancelGap();
    app()->stop();
}

void LivePerformanceModel::appear() {
    AppState* a = app();
    if (!a) return;
    // The first live screen makes the entry current; later ones (back from
    // the mixer) find it current and leave the transport alone.
    if (!a->hasLiveEntry()) {
        loadSong(currentIndex());
        return;
    }
    // The entry may have become current before this model existed, and no signal will repeat that,
    // so the notes are fetched here.
    refreshNotes();
}

// ---------------------------------------------------------------- controls

void LivePerformanceModel::cycleCountIn() {
    if (app()) app()->setCountInBars(nextCountInBars(app()->countInBars()));
}
void LivePerformanceModel::toggleCountInAudio() {
    if (app()) app()->setCountInAudioEnabled(!app()->countInAudioEnabled());
}
void LivePerformanceModel::toggleClick() {
    if (app()) app()->toggleClick();
}
void LivePerformanceModel::nudgeBeatOffset(double delta) {
    if (app()) app()->nudgeBeatOffset(delta);
}
void LivePerformanceModel::resetBeatOffset() {
    if (app()) app()->setBeatOffset(0.0);
}
void LivePerformanceModel::nudgeClickBpm(double delta) {
    if (app()) app()->nudgeClickBpm(delta);
}
void LivePerformanceModel::resetClickBpm() {
    if (app()) app()->resetClickBpm();
}
void LivePerformanceModel::openMixer() {
    if (!app()) return;
    app()->setCurrentView(AppState::AppView::mixer);
}
void LivePerformanceModel::openSetlists() {
    if (!app()) return;
    app()->setCurrentView(AppState::AppView::setlist);
}
void LivePerformanceModel::exitLive() {
    if (!app()) return;
    app()->exitLiveMode();
}
// `dx` is the step since the last call, not the distance since the drag began, as it is applied to
// the present width. Moving right narrows the panel: a width of 300 and a step of 20 ask for 280,
// before clamping.
void LivePerformanceModel::dragDivider(double dx) {
    if (std::isfinite(dx)) setNotesPanelWidth(notesPanelWidth_ - dx);
}

// ---------------------------------------------------------------- texts

QString LivePerformanceModel::setlistName() const {
    if (!app() || !app()->activeSetlist()) return QStringLiteral("SETLIST");
    return qs(app()->activeSetlist()->name).toUpper();
}

QString LivePerformanceModel::positionText() const {
    const int count = app() && app()->activeSetlist() ? static_cast<int>(app()->activeSetlist()->entries.size()) : 0;
    return live::positionText(currentIndex(), count);
}

// True as soon as either way of sharing is up, even with nobody listening.
bool LivePerformanceModel::connected() const {
    if (!app()) return false;
    const auto* server = app()->companionServer();
    return (server && server->isRunning()) || app()->relay().isActive();
}

// Local phones and online bandmates together: 2 and 3 give 5.
int LivePerformanceModel::listenerCount() const {
    return app() ? app()->companionConnectedCount() + app()->relay().connectedBandmates() : 0;
}

QString LivePerformanceModel::shareHelp() const {
    return QStringLiteral("Share with band (%1 connected)").arg(app() ? app()->companionConnectedCount() : 0);
}

QString LivePerformanceModel::countInFace() const { return live::countInFace(app() ? app()->countInBars() : 0); }
bool LivePerformanceModel::countInOn() const { return app() && app()->countInBars() >= 1; }
QString LivePerformanceModel::countInHelp() const { return live::countInHelp(app() ? app()->countInBars() : 0); }

QString LivePerformanceModel::countInAudioHelp() const {
    return app() && app()->countInAudioEnabled() ? QStringLiteral("Count-in audio on")
                                                 : QStringLiteral("Count-in audio off (visual only)");
}

QString LivePerformanceModel::clickHelp() const {
    return app() && app()->clickEnabled() ? QStringLiteral("Click track on") : QStringLiteral("Click track off");
}

QString LivePerformanceModel::beatOffsetText() const { return live::beatOffsetText(app() ? app()->activeBeatOffset() : 0); }
bool LivePerformanceModel::beatOffsetSet() const { return app() && app()->activeBeatOffset() != 0.0; }
QString LivePerformanceModel::clickBpmText() const {
    return live::clickBpmText(app() ? app()->activeClickBpm() : std::nullopt);
}

bool LivePerformanceModel::clickBpmDiffers() const {
    if (!app()) return false;
    // The entry's own tempo is the reference while it is current.
    double reference = app()->selectedSong() ? app()->selectedSong()->bpm : AppState::kDefaultTempo;
    // With a song at 120 and an entry tempo of 126, the click is compared with 126, so the entry's
    // own override is not taken for a manual change.
    if (app()->entryClickBpm()) reference = *app()->entryClickBpm();
    return live::clickBpmDiffers(app()->activeClickBpm(), reference);
}

bool LivePerformanceModel::clickOnly() const {
    const SetlistEntry* e = currentEntry();
    return e && e->isDummy && !songInstead();
}

QString LivePerformanceModel::entrySongId() const {
    const SetlistEntry* e = currentEntry();
    return e ? qs(e->songId) : QString();
}

QString LivePerformanceModel::title() const {
    if (const Song* song = songInstead()) return qs(song->title);
    const SetlistEntry* e = currentEntry();
    return e ? qs(e->songTitle) : QString();
}

QString LivePerformanceModel::artist() const {
    if (const Song* song = songInstead()) return qs(song->artist);
    const SetlistEntry* e = currentEntry();
    return e ? qs(e->songArtist) : QString();
}

QString LivePerformanceModel::problem() const {
    // A song entry that failed to load leaves nothing loaded.
    const SetlistEntry* e = currentEntry();
    // A non-null entry implies `app()`. Any loaded song, even another one, means there is no
    // problem to report.
    if (!e || e->isDummy || app()->selectedSong()) return QString();
    return librarySong(e->songId) ? kLoadFailed : kMissing;
}

// The engine's error is used only while the entry has a problem, so an unrelated error is not
// shown as its reason.
QString LivePerformanceModel::problemReason() const {
    return problem().isEmpty() ? QString() : oneLine(app()->engineError());
}

QString LivePerformanceModel::statusText() const {
    if (clickOnly()) return QStringLiteral("CLICK-ONLY");
    const QString p = problem();
    return p.isEmpty() ? QStringLiteral("NOW PLAYING") : p;
}

QString LivePerformanceModel::bpmText() const {
    if (const Song* song = songInstead()) return ui::wholeBpmText(song->bpm, {});
    const SetlistEntry* e = currentEntry();
    return e ? ui::wholeBpmText(e->effectiveBpm(), {}) : QString();
}

// False while another song is loaded, because `bpmText` then shows that song's tempo and not the
// override.
bool LivePerformanceModel::bpmOverridden() const {
    const SetlistEntry* e = currentEntry();
    return e && e->bpmOverride.has_value() && !songInstead();
}

QString LivePerformanceModel::timeSignatureText() const {
    const SetlistEntry* e = currentEntry();
    if (!e || !clickOnly() || !e->timeSignature) return QString();
    return ui::metreText(e->timeSignature->beats, e->timeSignature->noteValue);
}

QString LivePerformanceModel::keyText() const {
    if (const Song* song = songInstead()) return song->key ? qs(*song->key) : QString();
    const SetlistEntry* e = currentEntry();
    if (!e) return QString();
    // A key that is present but empty counts as not set, and the library song's key is used
    // instead.
    if (e->key && !e->key->empty()) return qs(*e->key);
    if (e->isDummy) return QString();
    const Song* song = librarySong(e->songId);
    return song && song->key ? qs(*song->key) : QString();
}

// Must keep the same conditions as `keyText`, or the mark would appear beside a key that came from
// the song.
bool LivePerformanceModel::keyFromEntry() const {
    const SetlistEntry* e = currentEntry();
    return e && e->key && !e->key->empty() && !songInstead();
}

QString LivePerformanceModel::durationText() const {
    // A trimmed song stops at its trim end: that is where it ends here.
    auto played = [this](double duration) {
        // Called only after a song or an entry was found, which proves that `app()` is set.
        const auto& trim = app()->activeTrimSettings();
        // For a duration of 240, a trim end of 200 gives 200 and one of 300 gives 240. A negative
        // end is ignored. If the duration is not above 0, the trim end is taken as it is.
        return trim && trim->endTime >= 0 && (!(duration > 0) || trim->endTime < duration) ? trim->endTime : duration;
    };
    if (const Song* song = songInstead()) return ui::formatTime(played(song->duration));
    const SetlistEntry* e = currentEntry();
    if (!e || e->isDummy) return QString();
    // The active trim belongs to the loaded song, so it is applied only when that is the entry's
    // song. The entry's recorded duration goes before the song's.
    if (app()->selectedSong() && app()->selectedSong()->id == e->songId)
        return ui::formatTime(played(e->songDuration.value_or(app()->selectedSong()->duration)));
    // Not loaded, so no trim is known: the recorded duration is shown as it stands, or nothing.
    return e->songDuration ? ui::formatTime(*e->songDuration) : QString();
}

int LivePerformanceModel::beatsPerBar() const {
    const SetlistEntry* e = currentEntry();
    if (!app() || !e) return 4;
    // A click-only entry has no song to ask, so its own metre counts, with 4 when it has none.
    if (clickOnly()) return shownBeats(e->timeSignature ? e->timeSignature->beats : 4);
    return shownBeats(app()->selectedSong() ? app()->selectedSong()->timeSignature.beats : 4);
}

QString LivePerformanceModel::nextTitle() const {
    const SetlistEntry* e = nextEntry();
    return e ? qs(e->songTitle) : QString();
}

QString LivePerformanceModel::nextBpmText() const {
    const SetlistEntry* e = nextEntry();
    return e ? ui::wholeBpmText(e->effectiveBpm(), {}) + QStringLiteral(" BPM") : QString();
}

bool LivePerformanceModel::running() const { return app() && app()->isPlaying() && !app()->isPaused(); }

QString LivePerformanceModel::elapsedText() const { return ui::formatTime(app() ? app()->playbackTime() : 0); }
// The state counts bars from 0, so bar 0 is shown as "1".
QString LivePerformanceModel::barText() const { return QString::number(app() ? app()->currentBar() + 1 : 1); }

QString LivePerformanceModel::gapText() const { return live::gapText(gapCountdown()); }

// ---------------------------------------------------------------- view state

void LivePerformanceModel::setRefusal(const QString& reason) {
    AppState* a = app();
    if (!a) return;
    // The running timer is cancelled first, even if the same reason comes again, so that each
    // refusal is shown for its full time.
    if (refusalTimer_) a->scheduler().cancel(*refusalTimer_);
    refusalTimer_.reset();
    if (!reason.isEmpty())
        refusalTimer_ = a->scheduler().after(kRefusalShown, [this] {
            // This timer has fired, so its handle is dropped before the nested call, which would
            // otherwise try to cancel it.
            refusalTimer_.reset();
            setRefusal(QString());
        }, this);
    const QString shown = oneLine(reason);
    if (shown == refusal_) return;
    refusal_ = shown;
    emit refusalChanged();
}

void LivePerformanceModel::setNotesContent(const QString& v) {
    // Cleared before the text is put, so that a later change of the entry's notes cannot overwrite
    // it. `putNotesContent` leaves the flag alone, which is why the entry's notes go through that
    // instead.
    notesFollowEntry_ = false;
    putNotesContent(v);
}

void LivePerformanceModel::putNotesContent(const QString& v) {
    if (v == notesContent_) return;
    notesContent_ = v;
    emit notesChanged();
}
void LivePerformanceModel::setPdfUrl(const QUrl& v) {
    // The reader is given the path even when the address is unchanged; only the signal is skipped
    // then. An empty address gives an empty path.
    chart_.setSource(v.toLocalFile());
    if (v == pdfUrl_) return;
    pdfUrl_ = v;
    emit notesChanged();
}
void LivePerformanceModel::setShowNotesPanel(bool v) {
    if (v == showNotesPanel_) return;
    showNotesPanel_ = v;
    emit viewStateChanged();
}
void LivePerformanceModel::setNotesPanelWidth(double v) {
    // NaN would pass through the clamp and never equal the old width, so it is refused first.
    if (!std::isfinite(v)) return;
    v = std::clamp(v, kMinPanelWidth, kMaxPanelWidth);
    // Compared after clamping, so dragging on past a limit raises no signal.
    if (v == notesPanelWidth_) return;
    notesPanelWidth_ = v;
    emit viewStateChanged();
}
void LivePerformanceModel::setShowCompanionShare(bool v) {
    if (v == showCompanionShare_) return;
    showCompanionShare_ = v;
    emit viewStateChanged();
}

} // namespace vellor::live
