/*
 * Holds one song's details as editable fields, saves what changed, and fills in tempo, key and
 * sections from analyses of its stems. load copies the song into the fields and keeps that
 * starting state in opened_; editedSong builds a Song from the fields, and comparing the two shows
 * unsaved edits and lets save pass on both. Detection and section analysis are coroutines that go
 * on after the call that starts them, each with its own cancel token. After a wait they check the
 * token and the model before they touch a field.
 */
#include "app/editor/SongEditorModel.h"

#include "app/editor/EditorLogic.h"
#include "app/services/AnalysisMix.h"
#include "app/services/AnalysisRun.h"
#include "app/services/SectionUpload.h"
#include "app/state/AppState.h"
#include "engine/Models/ValueRanges.h"
#include "platform/core/FileFailure.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vellor::editor {

namespace {

constexpr const char* kTag = "SongEditor";

// Held at the nearest int, where a plain cast could turn 4294967300 into 4.
int toInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// "✅ Found 512 sections (the first 512 of 60000 sections kept)".
QString foundText(std::size_t count, const QString& held) {
    QString text = QStringLiteral("✅ Found %1 sections").arg(count);
    if (!held.isEmpty()) text += QStringLiteral(" (") + held + QLatin1Char(')');
    return text;
}

// "Tempo and key not detected: <why>", or the one of them that was not.
QString notDetectedText(const QString& tempoWhy, const QString& keyWhy) {
    // One shared reason is said once; two different ones are joined with a semicolon. With both
    // empty the result is empty, so a full success leaves no status text.
    if (!tempoWhy.isEmpty() && tempoWhy == keyWhy) return QStringLiteral("Tempo and key not detected: ") + tempoWhy;
    QStringList parts;
    if (!tempoWhy.isEmpty()) parts << QStringLiteral("Tempo not detected: ") + tempoWhy;
    if (!keyWhy.isEmpty()) parts << QStringLiteral("Key not detected: ") + keyWhy;
    return parts.join(QStringLiteral("; "));
}

} // namespace

SongEditorModel::SongEditorModel(QObject* parent) : AppStateModel(parent), sections_(new SectionListModel(this)) {
    connect(sections_, &SectionListModel::countChanged, this, &SongEditorModel::sectionsTextChanged);
    // canSave depends on title, artist and tempo but not on the rows, so the row signals below
    // refresh only the unsaved-edits state.
    connect(this, &SongEditorModel::fieldsChanged, this, &SongEditorModel::canSaveChanged);
    connect(this, &SongEditorModel::tempoChanged, this, &SongEditorModel::canSaveChanged);
    connect(this, &SongEditorModel::fieldsChanged, this, &SongEditorModel::editsChanged);
    connect(this, &SongEditorModel::tempoChanged, this, &SongEditorModel::editsChanged);
    connect(sections_, &QAbstractItemModel::dataChanged, this, &SongEditorModel::editsChanged);
    connect(sections_, &QAbstractItemModel::rowsInserted, this, &SongEditorModel::editsChanged);
    connect(sections_, &QAbstractItemModel::rowsRemoved, this, &SongEditorModel::editsChanged);
    connect(sections_, &QAbstractItemModel::modelReset, this, &SongEditorModel::editsChanged);
}

SongEditorModel::~SongEditorModel() {
    // The sheet closed: its runs end, their analysers and temporary mixes with them.
    for (const CancelToken& run : {detectionRun_, analysisRun_})
        if (run) run->cancel();
}

// The slot and the run share one token. Cancelling the old one makes an earlier run leave at its
// next check, so that it cannot write over the results of the newer one.
CancelToken SongEditorModel::nextRun(CancelToken& slot) {
    if (slot) slot->cancel();
    slot = Cancellation::make();
    return slot;
}

void SongEditorModel::setSongId(const QString& id) {
    if (id == songId_) return;
    songId_ = id;
    emit songIdChanged();
    load();
}

void SongEditorModel::attach(AppState&) { load(); }

// Called both when the id is set and when the app state is attached; whichever comes second finds
// everything it needs. Once a song is loaded, later calls return at once, so edits in the fields
// are not overwritten.
void SongEditorModel::load() {
    AppState* state = app();
    if (!state || songId_.isEmpty() || song_) return;
    song_ = state->songRecord(songId_);
    if (!song_) return;
    title_ = QString::fromStdString(song_->title);
    artist_ = QString::fromStdString(song_->artist);
    album_ = QString::fromStdString(song_->album.value_or(std::string()));
    bpm_ = song_->bpm;
    bpmTyped_ = true;
    key_ = QString::fromStdString(song_->key.value_or(std::string()));
    timeBeats_ = toInt(song_->timeSignature.beats);
    timeNoteValue_ = toInt(song_->timeSignature.noteValue);
    bpmFraction_ = tempoFraction(bpm_);
    sections_->replace(song_->structure);
    // Taken from the fields rather than from song_, because the round trip changes some values: an
    // empty album or key becomes none, and repeat counts become 1. Comparing with song_ would
    // report edits nobody made. It must come after all fields and rows are filled, and before the
    // signals that make QML read hasUnsavedEdits.
    opened_ = editedSong();
    emit songLoaded();
    emit fieldsChanged();
    emit tempoChanged();
}

// ---------------------------------------------------------------- fields

void SongEditorModel::setTitle(const QString& v) {
    if (v == title_) return;
    title_ = v;
    emit fieldsChanged();
}

void SongEditorModel::setArtist(const QString& v) {
    if (v == artist_) return;
    artist_ = v;
    emit fieldsChanged();
}

void SongEditorModel::setAlbum(const QString& v) {
    if (v == album_) return;
    album_ = v;
    emit fieldsChanged();
}

// The dash for "no key" takes position 0, so each key sits one place further on than in allKeys().
QStringList SongEditorModel::keyItems() const { return QStringList{QStringLiteral("—")} + allKeys(); }

int SongEditorModel::keyIndex() const {
    if (key_.isEmpty()) return 0;
    const int at = keyChoice(key_);
    // "Dm" is entry 7 of allKeys() and so gives 8. A stored key that matches no entry gives -1:
    // nothing is selected, and the text stays in key_ until another key is picked.
    return at >= 0 ? at + 1 : -1;
}

void SongEditorModel::setKeyIndex(int index) {
    // The size itself is a valid index because of the dash: 34 picks entry 33.
    if (index < 0 || index > allKeys().size()) return;
    const QString key = index == 0 ? QString() : allKeys()[index - 1];
    // The texts are compared, not the keys they mean, so picking "D minor" over a stored "Dm"
    // counts as a change.
    if (key == key_) return;
    key_ = key;
    emit fieldsChanged();
}

void SongEditorModel::setTimeBeats(int v) {
    if (v == timeBeats_) return;
    timeBeats_ = v;
    emit fieldsChanged();
}

void SongEditorModel::setTimeNoteValue(int v) {
    if (v == timeNoteValue_) return;
    timeNoteValue_ = v;
    emit fieldsChanged();
}

namespace {
constexpr std::array kBeats{2, 3, 4, 5, 6, 7};
constexpr std::array kNoteValues{2, 4, 8};

template <std::size_t N>
QStringList texts(const std::array<int, N>& values) {
    QStringList out;
    for (int v : values) out << QString::number(v);
    return out;
}

template <std::size_t N>
int indexIn(const std::array<int, N>& values, int v) {
    const auto it = std::find(values.begin(), values.end(), v);
    // A metre outside the choices, such as 12 beats, gives -1. The setters below ignore -1, so the
    // song keeps that metre until another is picked.
    return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}
} // namespace

QStringList SongEditorModel::beatChoices() const { return texts(kBeats); }
QStringList SongEditorModel::noteValueChoices() const { return texts(kNoteValues); }
int SongEditorModel::beatsIndex() const { return indexIn(kBeats, timeBeats_); }
int SongEditorModel::noteValueIndex() const { return indexIn(kNoteValues, timeNoteValue_); }

void SongEditorModel::setBeatsIndex(int index) {
    if (index >= 0 && index < int(kBeats.size())) setTimeBeats(kBeats[std::size_t(index)]);
}

void SongEditorModel::setNoteValueIndex(int index) {
    if (index >= 0 && index < int(kNoteValues.size())) setTimeNoteValue(kNoteValues[std::size_t(index)]);
}

// ---------------------------------------------------------------- tempo

void SongEditorModel::setTempo(double bpm, double fraction) {
    // Tempo and fine tune change together before the one signal, so QML does not read a new tempo
    // with an old fine tune.
    bpm_ = bpm;
    bpmFraction_ = fraction;
    emit tempoChanged();
}

QString SongEditorModel::bpmText() const {
    if (!std::isfinite(bpm_)) return QLocale().toString(bpm_);
    // The fewest digits that read back as the same number, without an exponent: 96.13 shows as
    // that, not padded or rounded.
    return QLocale().toString(bpm_, 'f', QLocale::FloatingPointShortest);
}

void SongEditorModel::setBpmText(const QString& text) {
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    // Text that is not a number leaves bpm_ at the last value read, but the flag keeps the song
    // from being saved until the text is corrected or given up.
    bpmTyped_ = ok;
    if (ok) bpm_ = value;
    emit tempoChanged();
}

// Gives up text that could not be read: the flag is set again, and the signal makes the field show
// the tempo still held in bpm_.
void SongEditorModel::finishBpmText() {
    if (bpmTyped_) return;
    bpmTyped_ = true;
    emit tempoChanged();
}

void SongEditorModel::setBpmFraction(double fraction) {
    // NaN would pass through both the rounding and the clamp and end up in the tempo.
    if (std::isnan(fraction)) return;
    // The slider's steps are tenths; its float arithmetic is not.
    fraction = std::clamp(std::round(fraction * 10.0) / 10.0, -kFineTuneRange, kFineTuneRange);
    if (fraction == bpmFraction_) return;
    bpmTyped_ = true;
    // The old fine tune is taken out before the new one goes in. From 96.5 with +0.5, moving to -2
    // gives 96 - 2 = 94.
    setTempo(wholeTempo(bpm_, bpmFraction_) + fraction, fraction);
}

void SongEditorModel::resetFineTune() {
    bpmTyped_ = true;
    setTempo(wholeTempo(bpm_, bpmFraction_), 0.0);
}

bool SongEditorModel::canStepUp() const { return std::isfinite(bpm_) && bpm_ < kMaxStepperBpm; }
bool SongEditorModel::canStepDown() const { return std::isfinite(bpm_) && bpm_ > kMinStepperBpm; }

void SongEditorModel::stepUp() {
    if (!canStepUp()) return;
    bpmTyped_ = true;
    // The fine tune travels along: 96.3 with +0.3 becomes 97.3, still with +0.3. Within one beat
    // of the limit the step is cut short and lands on it.
    setTempo(std::min(bpm_ + 1.0, kMaxStepperBpm), bpmFraction_);
}

void SongEditorModel::stepDown() {
    if (!canStepDown()) return;
    bpmTyped_ = true;
    setTempo(std::max(bpm_ - 1.0, kMinStepperBpm), bpmFraction_);
}

// The namespace is needed: inside the class the bare name finds this method, not the free
// function.
QString SongEditorModel::fineTuneText() const { return editor::fineTuneText(bpmFraction_); }
QString SongEditorModel::effectiveText() const { return editor::effectiveText(bpm()); }

// ---------------------------------------------------------------- details

QString SongEditorModel::durationText() const { return song_ ? fmt::minutesSeconds(song_->duration) : QString(); }
QString SongEditorModel::stemsText() const { return QString::number(song_ ? song_->instruments.size() : 0); }
QString SongEditorModel::sectionsText() const { return QString::number(sections_->count()); }

// ---------------------------------------------------------------- save

bool SongEditorModel::canSave() const {
    // bpmTyped_ is tested as well as the value, because bpm_ still holds the last good number
    // while the text cannot be read.
    return song_ && !title_.isEmpty() && !artist_.isEmpty() && bpmTyped_ && isPositiveFinite(bpm());
}

// Unreadable tempo text counts as an edit although the tempo itself has not changed.
bool SongEditorModel::hasUnsavedEdits() const { return song_ && (!bpmTyped_ || editedSong() != opened_); }

std::optional<Song> SongEditorModel::editedSong() const {
    if (!song_) return std::nullopt;
    Song s = *song_; // id, year, duration and instruments as they were
    s.title = title_.toStdString();
    s.artist = artist_.toStdString();
    // An empty field is stored as no album, not as an empty name; the key below follows the same
    // rule.
    s.album = album_.isEmpty() ? std::nullopt : std::optional<std::string>(album_.toStdString());
    s.bpm = bpm();
    s.timeSignature = TimeSignature{timeBeats_, timeNoteValue_};
    s.key = key_.isEmpty() ? std::nullopt : std::optional<std::string>(key_.toStdString());
    s.structure = sections_->toSections();
    return s;
}

void SongEditorModel::holdTempoToRange() {
    // Runs only from save, which has already made sure that the app state and the song exist; both
    // are used below without a test.
    if (ranges::kTempo.contains(bpm_)) return;
    const auto folder = app()->songFolder(*song_);
    RangeCheck check((folder ? QDir(*folder).dirName() : QString::fromStdString(song_->id)) + QStringLiteral("/song.json"),
                     kTag);
    const double held = check.tempo("bpm", bpm_, ranges::kTempo.lo);
    // The fine tune is worked out again from the held tempo, so that the slider and the number
    // agree.
    setTempo(held, tempoFraction(held));
}

void SongEditorModel::save() {
    AppState* state = app();
    if (!state || !canSave()) return;
    // What is written is what the library reads back, and the field shows it.
    holdTempoToRange();
    // Built after the tempo is held, so it carries the held value. It cannot be empty, since
    // canSave requires a loaded song.
    const Song edited = *editedSong();
    // Only what the fields changed since the sheet opened is written.
    const auto saved = state->saveEditedSong(*opened_, edited);
    // A successful save gives an empty text, which also clears the error of an earlier try.
    const QString error = saved ? QString() : saveFailedText(QStringLiteral("Could not save the song"), saved.error());
    if (error != saveError_) {
        saveError_ = error;
        emit saveErrorChanged();
    }
    if (!saved) {
        log(kTag, QStringLiteral("Failed to save: ") + saved.error());
        // The sheet stays open with its edits, so the user can try again.
        return;
    }
    emit closeRequested();
}

// ---------------------------------------------------------------- re-detection and analysis

std::optional<QString> SongEditorModel::stemToAnalyze(QString* refusal) const {
    // No stem is the answer for an editor without a song as well as for a package without a usable
    // file; callers that need to tell these apart check beforehand.
    if (!app() || !song_) return std::nullopt;
    const auto folder = existingSongFolder(*app(), *song_);
    return folder ? analysisStem(*folder, refusal) : std::nullopt;
}

QStringList SongEditorModel::stemsToMix() const {
    if (!app() || !song_) return {};
    const auto folder = existingSongFolder(*app(), *song_);
    if (!folder) return {};
    QStringList stems = wavStems(*folder);
    stems.sort(); // the mix is the same in any order; the log reads the same too
    return stems;
}

namespace {

// What an analysis of the song reads: a mixdown of all its stems, so that a
// part silent somewhere (a bass out of the intro) or off the beat (a lead)
// does not decide the song's tempo, key and sections; the single stem
// `fallback` when they cannot be mixed.
QCoro::Task<std::shared_ptr<AnalysisMix>> analysisMix(QStringList stems, QString fallback) {
    // Declared up here: values made inside a branch that awaits are not
    // kept safely across the wait by this compiler.
    std::shared_ptr<AnalysisMix> mix;
    QStringList one;
    one << fallback;
    const Result<std::shared_ptr<AnalysisMix>> mixed = co_await AnalysisMix::make(stems);
    if (mixed) co_return *mixed;
    log(kTag, QStringLiteral("Could not mix the stems for analysis: ") + oneLine(mixed.error()));
    const Result<std::shared_ptr<AnalysisMix>> single = co_await AnalysisMix::make(one);
    // Otherwise `mix` stays null, and both runs test for that before asking for its path.
    if (single) mix = *single;
    co_return mix;
}

} // namespace

void SongEditorModel::setDetecting(bool v, const QString& status) {
    if (v == isDetecting_ && status == detectionStatus_) return;
    isDetecting_ = v;
    detectionStatus_ = status;
    emit detectingChanged();
}

void SongEditorModel::redetect() {
    // A second press while a run is under way does nothing.
    if (isDetecting_ || !app() || !song_) return;
    // The empty status also clears the text left by the previous run.
    setDetecting(true, {});
    // Finding one stem settles that there is something to read; that stem is then the fallback in
    // case the mix of all of them fails.
    const auto file = stemToAnalyze();
    if (!file) {
        const QString why = QStringLiteral("no audio files found");
        setDetecting(false, notDetectedText(why, why));
        return;
    }
    // The task is not awaited here: the coroutine goes on by itself after this returns, so it gets
    // its own copies of the lists and a guarded pointer to the model.
    runRedetect(this, &analysis(), stemsToMix(), *file, nextRun(detectionRun_));
}

// `analysis` is a plain pointer used after a wait, so the object behind it must outlive the run,
// as the shared one does.
QCoro::Task<> SongEditorModel::runRedetect(QPointer<SongEditorModel> self, EditorAnalysis* analysis, QStringList stems,
                                           QString fallback, CancelToken run) {
    const std::shared_ptr<AnalysisMix> mix = co_await analysisMix(stems, fallback);
    if (run->isCancelled() || !self) co_return; // the sheet closed meanwhile
    if (!mix) {
        const QString why = QStringLiteral("the stems could not be read");
        self->setDetecting(false, notDetectedText(why, why));
        co_return;
    }
    // `mix` stays held until the coroutine ends, because the detector reads the file behind its
    // path.
    const auto outcome = co_await analysis->detect(mix->path(), run);
    if (run->isCancelled() || !self) co_return;
    QString status;
    if (outcome) {
        // Held by the service: a tempo or key it lacks is not made up here.
        const auto& result = *outcome;
        // Tempo and key are taken separately: a result with a tempo but no key fills in the tempo,
        // and the status then says why the key is missing.
        if (result.hasTempo()) {
            self->setTempo(result.bpm, tempoFraction(result.bpm));
            self->bpmTyped_ = true;
            // setTempo has signalled already, but possibly while the flag was still false; the
            // second signal lets canSave be read again with it set.
            emit self->tempoChanged();
        }
        if (result.hasKey() && !result.key.isEmpty() && result.key != self->key_) {
            self->key_ = result.key;
            emit self->fieldsChanged();
        }
        status = notDetectedText(result.bpmMissing, result.keyMissing);
    } else {
        // The log gets the full description and the sheet the short message, used for both tempo
        // and key because the whole run failed.
        log(kTag, QStringLiteral("Re-detection failed: ") + oneLine(outcome.error().describe()));
        const QString why = outcome.error().shortMessage();
        status = notDetectedText(why, why);
    }
    self->setDetecting(false, status);
}

void SongEditorModel::setAnalysisState(bool analyzing, const QString& status) {
    if (analyzing == isAnalyzing_ && status == analysisStatus_) return;
    isAnalyzing_ = analyzing;
    analysisStatus_ = status;
    emit analysisChanged();
}

void SongEditorModel::analyzeSections() {
    if (isAnalyzing_ || !app() || !song_) return;
    setAnalysisState(true, QStringLiteral("Finding a stem to analyze..."));
    // Tested apart from the stem search, which returns nothing in this case too, so that a missing
    // folder gets its own message.
    if (!existingSongFolder(*app(), *song_)) {
        setAnalysisState(false, QStringLiteral("Error: Song directory not found"));
        return;
    }
    QString refusal;
    const auto file = stemToAnalyze(&refusal);
    if (!file) {
        // The reason is used only here, where no stem was usable; without one, nothing was there
        // to be refused.
        setAnalysisState(false, QStringLiteral("Error: ") + (refusal.isEmpty() ? QStringLiteral("No audio files found") : refusal));
        return;
    }
    // Without an analysis server the sections are found here at once.
    const QString server = analysisServerBase();
    setAnalysisState(true, server.isEmpty() ? QStringLiteral("Analyzing sections...")
                                            : QStringLiteral("Uploading for analysis..."));
    runAnalysis(this, &analysis(), stemsToMix(), *file, server, nextRun(analysisRun_));
}

// Asks the server first when one is set, then the local service. The rows are replaced only by a
// successful result, so a failed analysis leaves them as they were.
QCoro::Task<> SongEditorModel::runAnalysis(QPointer<SongEditorModel> self, EditorAnalysis* analysis, QStringList stems,
                                           QString fallback, QString server, CancelToken run) {
    const std::shared_ptr<AnalysisMix> mix = co_await analysisMix(stems, fallback);
    if (run->isCancelled() || !self) co_return;
    if (!mix) {
        self->setAnalysisState(false, QStringLiteral("Error: No audio files found"));
        co_return;
    }
    const QString file = mix->path();
    if (!server.isEmpty()) {
        const auto cloud = co_await SectionUpload::analyze(server, file, run);
        if (run->isCancelled() || !self) co_return;
        if (cloud) {
            // Replaces the whole list, rows edited by hand included.
            self->sections_->replace(cloud->sections);
            self->setAnalysisState(false, foundText(cloud->sections.size(), cloud->held));
            co_return;
        }
        // Still marked as analyzing, so that another press cannot start a second run while the
        // local one works.
        self->setAnalysisState(true, QStringLiteral("Cloud failed, trying local..."));
    }
    // The tempo and metre in the fields now, not the saved ones.
    const auto local = co_await analysis->analyzeSections(file, self->bpm(), self->timeBeats_, run);
    if (run->isCancelled() || !self) co_return;
    if (local) {
        std::vector<SongSection> found;
        found.reserve(local->sections.size());
        // The service's sections carry no repeat count that is used here; the editor's rows do not
        // keep one either, so 1 is given.
        for (const auto& s : local->sections) found.push_back({s.name.toStdString(), s.startBar, s.endBar, 1});
        self->sections_->replace(found);
        self->setAnalysisState(false, foundText(found.size(), local->held));
    } else {
        self->setAnalysisState(false, QStringLiteral("Error: ") + local.error().shortMessage());
    }
}

} // namespace vellor::editor
