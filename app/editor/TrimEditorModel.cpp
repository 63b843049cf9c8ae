/*
 * Edits a song's trim: its start and end are held as fractions of the song's length, dragged as
 * two markers over a waveform, previewed through the application's own playback, and saved or
 * removed. Loading waits for both the song id and the application state, then reads the song and
 * its stored trim and has the waveform computed on another thread. The fractions drive what is
 * shown, while keptStart_ and keptEnd_ hold the stored seconds until their marker moves; region()
 * joins the two for saving and preview. A finished save asks to close, a failed one sets
 * saveError_.
 */
#include "app/editor/TrimEditorModel.h"

#include "app/editor/EditorLogic.h"
#include "app/editor/WaveformGenerator.h"
#include "app/state/AppState.h"
#include "engine/Songs/SongManager.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace vellor::editor {

namespace {

constexpr const char* kTag = "Trim";

using Peaks = std::optional<std::vector<float>>;

// Every WAV stem together, else the first alone; none without a readable one.
Peaks readWaveform(const QString& packageFolder) {
    const QStringList files = wavStems(packageFolder);
    // Leaves early so that files.front() below has an element to read.
    if (files.isEmpty()) return std::nullopt;
    auto peaks = WaveformGenerator::generateCombined(files, TrimEditorModel::kBins);
    log(kTag, QStringLiteral("Generated combined waveform from %1 stems").arg(files.size()));
    if (!peaks) peaks = WaveformGenerator::generate(files.front(), TrimEditorModel::kBins);
    return peaks;
}

} // namespace

TrimEditorModel::TrimEditorModel(QObject* parent) : AppStateModel(parent) {}

TrimEditorModel::~TrimEditorModel() = default;

void TrimEditorModel::setSongId(const QString& id) {
    if (id == songId_) return;
    songId_ = id;
    emit songIdChanged();
    load();
}

void TrimEditorModel::attach(AppState& app) {
    connect(&app, &AppState::playbackProgressChanged, this, &TrimEditorModel::followPlayback);
    connect(&app, &AppState::isPlayingChanged, this, &TrimEditorModel::followPlayback);
    load();
}

double TrimEditorModel::duration() const {
    // A length that fails the check counts as 0, which makes the marker times 0 and keeps load()
    // from dividing by it.
    return song_ && isPositiveFinite(song_->duration) ? song_->duration : 0.0;
}

void TrimEditorModel::load() {
    AppState* state = app();
    // Called from both setSongId() and attach(), so the order in which they run does not matter.
    // Once a song is held, a further call leaves it and the markers alone.
    if (!state || songId_.isEmpty() || song_) return;
    song_ = state->songRecord(songId_);
    if (!song_) return;
    const auto folder = state->songFolder(*song_);
    // A record without its length: the song lasts as long as its longest stem.
    if (!isPositiveFinite(song_->duration))
        song_->duration = folder ? SongManager::longestStemSeconds(*song_, *folder) : 0.0;
    emit songLoaded();
    // The times read the song's length: END, DURATION and OUT show it from the start.
    emit markersChanged();

    // The song's trim read again from its file into the library's (the one
    // the stage plays and the setlist cards count), shown as far as it fits
    // the song: an end past the song's end at OUT. Its times stay what they
    // are until a marker moves, so a save of nothing changed changes nothing.
    const double length = duration();
    // In a 200-second song, a stored 10 to 250 passes (10 < 200) and shows the markers at 0.05 and
    // 1.0, while region() still gives 250 as the end. A stored start of 210 is not taken up, as
    // 210 < 200 fails.
    if (const auto stored = state->engine().songManager().readTrim(*song_);
        stored && length > 0 && stored->startTime < std::min(stored->endTime, length)) {
        // Set before setMarkers(), whose signal may lead a listener to read region() at once.
        keptStart_ = stored->startTime;
        keptEnd_ = stored->endTime;
        setMarkers(stored->startTime / length, std::min(stored->endTime, length) / length);
    }
    opened_ = region();
    // Signalled again because setMarkers() ran before opened_ was set, or sent nothing when the
    // markers stood there already.
    emit markersChanged();
    loadWaveform();
}

void TrimEditorModel::loadWaveform() {
    isLoading_ = true;
    emit waveformChanged();
    const QString folder = app()->songFolder(*song_).value_or(QString());
    // The watcher is a child of the model, so when the model is destroyed the handler below no
    // longer runs.
    auto* watcher = new QFutureWatcher<Peaks>(this);
    connect(watcher, &QFutureWatcher<Peaks>::finished, this, [this, watcher] {
        const Peaks peaks = watcher->result();
        watcher->deleteLater();
        waveform_.clear();
        if (peaks) {
            waveform_.reserve(static_cast<qsizetype>(peaks->size()));
            for (float v : *peaks) waveform_.append(v);
        } else {
            waveform_.fill(kFlatLevel, kBins);
        }
        isLoading_ = false;
        emit waveformChanged();
    });
    // Set after the connect so that finished cannot be missed. The task captures only its own copy
    // of the folder and touches no member, so it may outlast the model.
    watcher->setFuture(QtConcurrent::run([folder] { return folder.isEmpty() ? Peaks() : readWaveform(folder); }));
}

// ---------------------------------------------------------------- texts

QString TrimEditorModel::songLine() const {
    return song_ ? QString::fromStdString(song_->title) + QStringLiteral(" — ") + QString::fromStdString(song_->artist)
                 : QString();
}

QString TrimEditorModel::songDurationText() const { return trimTime(song_ ? song_->duration : 0.0); }
double TrimEditorModel::startTime() const { return startFraction_ * duration(); }
double TrimEditorModel::endTime() const { return endFraction_ * duration(); }
QString TrimEditorModel::startText() const { return trimTime(startTime()); }
QString TrimEditorModel::endText() const { return trimTime(endTime()); }
QString TrimEditorModel::lengthText() const { return trimTime(endTime() - startTime()); }
QString TrimEditorModel::previewText() const {
    return QStringLiteral("▶ ") + trimTime(previewProgress_ * duration());
}

// ---------------------------------------------------------------- markers

void TrimEditorModel::setMarkers(double start, double end) {
    if (start == startFraction_ && end == endFraction_) return;
    startFraction_ = start;
    endFraction_ = end;
    emit markersChanged();
}

void TrimEditorModel::moveMarkers(double start, double end) {
    // Compared one by one, so dragging one marker leaves the other's stored seconds exact.
    if (start != startFraction_) keptStart_.reset();
    if (end != endFraction_) keptEnd_.reset();
    setMarkers(start, end);
}

TrimSettings TrimEditorModel::region() const {
    // Stored seconds win over the fraction: dividing by the length and multiplying back could
    // change the last digits and look like an edit.
    return TrimSettings{keptStart_.value_or(startTime()), keptEnd_.value_or(endTime())};
}

void TrimEditorModel::pressMarker(int marker, double x) { drag_ = Drag{marker, x, false}; }

void TrimEditorModel::moveMarker(double x, double width) {
    // Written as !(width > 0) so that a NaN width is turned away along with zero and negative
    // ones.
    if (!drag_ || !(width > 0) || !std::isfinite(x)) return;
    // The threshold holds only until the drag has begun; after that the marker follows even back
    // to where it was pressed.
    if (!drag_->moving && std::abs(x - drag_->pressX) < kDragThreshold) return;
    drag_->moving = true;
    // At x = 100 in a width of 400 this is 0.25. The marker not dragged is passed on unchanged
    // below, which keeps its stored seconds.
    const double at = x / width;
    if (drag_->marker == In)
        moveMarkers(std::min(endFraction_ - kMinGap, std::max(0.0, at)), endFraction_);
    else
        moveMarkers(startFraction_, std::min(1.0, std::max(at, startFraction_ + kMinGap)));
}

void TrimEditorModel::releaseMarker() { drag_.reset(); }

void TrimEditorModel::resetTrim() {
    // The whole song, whatever was stored (also a stored end past the song's
    // end that OUT showed at 1).
    const bool kept = keptStart_ || keptEnd_;
    keptStart_.reset();
    keptEnd_.reset();
    // setMarkers() would return without a signal here, yet dropping the kept times may have
    // changed region().
    if (startFraction_ == 0.0 && endFraction_ == 1.0) {
        if (kept) emit markersChanged(); // hasUnsavedEdits
        return;
    }
    setMarkers(0.0, 1.0);
}

// ---------------------------------------------------------------- save

void TrimEditorModel::saveTrim() {
    AppState* state = app();
    if (!state || !song_) return;
    const QString title = QString::fromStdString(song_->title);
    // Returns nothing, so "return failed(...)" below both reports the error and leaves before
    // closeRequested.
    const auto failed = [&](const QString& error) {
        log(kTag, QStringLiteral("❌ Failed to save trim: ") + oneLine(error));
        saveError_ = QStringLiteral("Could not save trim: ") + error;
        emit saveErrorChanged();
    };
    // Nothing changed: the stored trim (or none) stays as the file holds it.
    if (!hasUnsavedEdits()) {
        emit closeRequested();
        return;
    }
    const TrimSettings trim = region();
    const double length = duration();
    const auto near = [&](double seconds, double fraction) {
        // The tolerance grows with the song: at 200 seconds each end may be off by 200 *
        // kWholeSongTolerance seconds and still count as the song's own end.
        return std::abs(seconds - fraction * length) <= kWholeSongTolerance * length;
    };
    // A region covering the whole song is stored as no trim at all.
    if (near(trim.startTime, 0.0) && near(trim.endTime, 1.0)) {
        if (const auto removed = state->removeTrim(*song_); !removed) return failed(removed.error());
        log(kTag, QStringLiteral("Removed trim settings for: ") + oneLine(title));
        emit closeRequested();
        return;
    }
    if (const auto saved = state->saveTrim(*song_, trim); !saved) return failed(saved.error());
    log(kTag, QStringLiteral("💾 Saved trim: %1 → %2 for: %3")
                  .arg(trimTime(trim.startTime), trimTime(trim.endTime), oneLine(title)));
    emit closeRequested();
}

// ---------------------------------------------------------------- preview

void TrimEditorModel::setPreview(bool on, double progress) {
    if (on == isPreviewing_ && progress == previewProgress_) return;
    isPreviewing_ = on;
    previewProgress_ = progress;
    emit previewChanged();
}

void TrimEditorModel::togglePreview() {
    if (isPreviewing_)
        stopPreview();
    else
        startPreview();
}

void TrimEditorModel::startPreview() {
    AppState* state = app();
    if (!state || !song_ || isPreviewing_) return;
    // One transport: whatever plays now stops before the region starts.
    if (state->isPlaying()) state->stop();
    // Until playback has been seen running, followPlayback() does not take "not playing" as the
    // end of the preview.
    previewSawPlaying_ = false;
    // Raised only after the stop above, so a signal from that stop finds no preview to end.
    setPreview(true, startFraction_);
    state->setActiveTrimSettings(region());
    const int countIn = state->countInBars();
    // The count-in is 0 only across the play() call; the value read above is put back right after
    // it.
    state->setCountInBars(0);
    state->play();
    state->setCountInBars(countIn);
    // Called directly so that playback already running is noted without waiting for a signal.
    followPlayback();
}

void TrimEditorModel::followPlayback() {
    AppState* state = app();
    if (!isPreviewing_ || !state) return;
    if (!state->isPlaying()) {
        // Stopped at OUT (the state stops there itself), or by anyone.
        if (previewSawPlaying_) stopPreview();
        return;
    }
    previewSawPlaying_ = true;
    const double p = state->playbackProgress();
    // A position before IN is not shown: with IN at 0.25, a reported 0.1 leaves the preview at
    // 0.25.
    if (p >= startFraction_ && p != previewProgress_) {
        previewProgress_ = p;
        emit previewChanged();
    }
    if (p >= endFraction_) stopPreview();
}

void TrimEditorModel::stopPreview() {
    // The flag goes down before stop(), so followPlayback(), called by the signal of that stop,
    // returns at once instead of coming back here.
    setPreview(false, startFraction_);
    if (AppState* state = app(); state && state->isPlaying()) state->stop();
}

void TrimEditorModel::disappear() { stopPreview(); }

} // namespace vellor::editor
