/*
 * Keeps the fields of the import sheet and fills them from the files the user picks. A setter
 * stores only a changed value, emits its own signal and then derivedChanged, which tells views to
 * re-read the values computed from several fields. The loads take turns on loads_, set fields from
 * file names, then probe the audio for a length and a verdict. The verdicts collect in
 * unreadable_, which holds back canAdvance and canImport. fields() copies the state for an import,
 * and download folders are deleted only once nothing uses them or the model dies.
 */
#include "app/import/ImportViewModel.h"

#include "app/services/AnalysisRun.h"
#include "app/services/BPMKeyDetectionService.h"
#include "app/services/SectionAnalysisService.h"
#include "app/services/StemSeparationService.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace vellor {
namespace {

constexpr const char* kTag = "Import";

// "my great song" -> "My Great Song": each word's first letter upper case,
// the others lower case.
QString capitalised(const QString& text) {
    QString out = text.toLower();
    // A word's first character uses up its start even when it has no upper case: "2nd mix" becomes
    // "2nd Mix". Capitals inside a word are lost, so "DJ set" becomes "Dj Set".
    bool wordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i).isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            out[i] = out.at(i).toUpper();
            wordStart = false;
        }
    }
    return out;
}

} // namespace

// The shared_ptr made here is what weak_from_this().lock() finds in the loads. On a model owned in
// another way that lock gives null, and a suspended load would not keep its model alive.
std::shared_ptr<ImportViewModel> ImportViewModel::create(Services services) {
    return std::make_shared<ImportViewModel>(std::move(services));
}

ImportViewModel::ImportViewModel(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    // Each counted download must emit downloadEnded() exactly once. A missing signal would leave
    // the count above 0 and the folders on disk until the destructor; an extra one could let them
    // go under a download still running.
    connect(this, &ImportViewModel::downloadEnded, this, [this] {
        --downloadsRunning_;
        removeDownloadsWhenIdle();
    });
}

void ImportViewModel::releaseDownloads() {
    // The wish is stored first, because it may not be possible to act on it yet. The end of the
    // import or of the last download tries again.
    releaseDownloads_ = true;
    removeDownloadsWhenIdle();
}

void ImportViewModel::removeDownloadsWhenIdle() {
    // This is called from all three places where a condition can change: the release itself, the
    // end of a download and a change of isProcessing_. Whichever comes last does the deleting.
    if (!releaseDownloads_ || isProcessing_ || downloadsRunning_ > 0) return;
    // One release covers the folders known now; a later download needs a release of its own. The
    // exchange empties the list, so the destructor does not visit these folders again.
    releaseDownloads_ = false;
    for (const QString& folder : std::exchange(downloadFolders_, {})) QDir(folder).removeRecursively();
}

ImportViewModel::~ImportViewModel() {
    // The downloads' folders: whatever an import needed from them is copied
    // by now (a running import keeps the model alive).
    for (const QString& folder : downloadFolders_) QDir(folder).removeRecursively();
}

BPMKeyDetectionService& ImportViewModel::tempoKey() const {
    return services_.tempoKey ? *services_.tempoKey : BPMKeyDetectionService::shared();
}

StemSeparationService& ImportViewModel::separation() const {
    return services_.separation ? *services_.separation : StemSeparationService::shared();
}

SectionAnalysisService& ImportViewModel::sectionAnalysis() const {
    return services_.sections ? *services_.sections : SectionAnalysisService::shared();
}

Scheduler& ImportViewModel::scheduler() const { return services_.scheduler ? *services_.scheduler : realScheduler(); }

void ImportViewModel::setMode(ImportMode mode) {
    if (mode_ == mode) return;
    mode_ = mode;
    emit modeChanged();
    emit derivedChanged();
}

void ImportViewModel::setModeText(const QString& name) {
    // Text that names no mode leaves the current mode as it is.
    if (const auto m = modeFromName(name)) setMode(*m);
}

void ImportViewModel::setFullMixFile(std::optional<QString> file) {
    // No file and an empty path are different values here: canAdvance asks whether there is a
    // value, while the view sees an empty path in both cases.
    if (fullMixFile_ == file) return;
    fullMixFile_ = std::move(file);
    emit fullMixFileChanged();
    emit derivedChanged();
}

void ImportViewModel::setStemFiles(std::vector<StemFile> files) {
    if (stemFiles_ == files) return;
    stemFiles_ = std::move(files);
    emit stemFilesChanged();
    emit derivedChanged();
}

QVariantList ImportViewModel::stemFilesList() const {
    QVariantList list;
    for (const StemFile& f : stemFiles_)
        list.append(QVariantMap{{QStringLiteral("id"), f.id}, {QStringLiteral("url"), f.url},
                                {QStringLiteral("type"), rawValue(f.type)}});
    return list;
}

void ImportViewModel::setStemType(int index, const QString& rawType) {
    const auto type = stemTypeFromRaw(rawType);
    if (!type || index < 0 || static_cast<size_t>(index) >= stemFiles_.size()) return;
    // The edit is made on a copy so that setStemFiles can compare it with the old list. Changed in
    // place, the two would be equal and no signal would go out. Picking the kind a stem already
    // has emits nothing.
    auto files = stemFiles_;
    files[static_cast<size_t>(index)].type = *type;
    setStemFiles(std::move(files));
}

void ImportViewModel::removeStemFile(int index) {
    if (index < 0 || static_cast<size_t>(index) >= stemFiles_.size()) return;
    auto files = stemFiles_;
    files.erase(files.begin() + index);
    setStemFiles(std::move(files));
}

void ImportViewModel::setStep(int value) {
    if (step_ == value) return;
    step_ = value;
    emit stepChanged();
    emit derivedChanged();
}

void ImportViewModel::setStemCount(int value) {
    if (stemCount_ == value) return;
    stemCount_ = value;
    emit stemCountChanged();
    emit derivedChanged();
}

void ImportViewModel::setAutoSeparateAfterConvert(bool value) {
    if (autoSeparateAfterConvert_ == value) return;
    autoSeparateAfterConvert_ = value;
    emit autoSeparateAfterConvertChanged();
    emit derivedChanged();
}

void ImportViewModel::setUrlText(const QString& value) {
    if (urlText_ == value) return;
    urlText_ = value;
    emit urlTextChanged();
    emit derivedChanged();
}

void ImportViewModel::setFullMixSize(const QString& value) {
    if (fullMixSize_ == value) return;
    fullMixSize_ = value;
    emit fullMixSizeChanged();
    emit derivedChanged();
}

void ImportViewModel::setTitle(const QString& value) {
    if (title_ == value) return;
    title_ = value;
    emit titleChanged();
    emit derivedChanged();
}

void ImportViewModel::setArtist(const QString& value) {
    if (artist_ == value) return;
    artist_ = value;
    emit artistChanged();
    emit derivedChanged();
}

void ImportViewModel::setBpm(double value) {
    // Marked before the comparison in fillBpm: typing 120 over the default 120 changes no value
    // and emits nothing, yet must still count as given.
    bpmTyped_ = true;
    fillBpm(value);
}

void ImportViewModel::fillBpm(double value) {
    if (bpm_ == value) return;
    bpm_ = value;
    emit bpmChanged();
    emit derivedChanged();
}

void ImportViewModel::setKey(const QString& value) {
    if (key_ == value) return;
    key_ = value;
    emit keyChanged();
    emit derivedChanged();
}

void ImportViewModel::setGenre(const QString& value) {
    if (genre_ == value) return;
    genre_ = value;
    emit genreChanged();
    emit derivedChanged();
}

void ImportViewModel::setTimeBeats(int value) {
    if (timeBeats_ == value) return;
    timeBeats_ = value;
    emit timeBeatsChanged();
    emit derivedChanged();
}

void ImportViewModel::setTimeNoteValue(int value) {
    if (timeNoteValue_ == value) return;
    timeNoteValue_ = value;
    emit timeNoteValueChanged();
    emit derivedChanged();
}

void ImportViewModel::setDuration(double value) {
    if (duration_ == value) return;
    duration_ = value;
    emit durationChanged();
    emit derivedChanged();
}

void ImportViewModel::setDetectedBPM(double value) {
    if (detectedBPM_ == value) return;
    detectedBPM_ = value;
    emit detectedBPMChanged();
    emit derivedChanged();
}

void ImportViewModel::setDetectedKey(const QString& value) {
    if (detectedKey_ == value) return;
    detectedKey_ = value;
    emit detectedKeyChanged();
    emit derivedChanged();
}

void ImportViewModel::setIsAnalyzing(bool value) {
    if (isAnalyzing_ == value) return;
    isAnalyzing_ = value;
    emit isAnalyzingChanged();
    emit derivedChanged();
}

void ImportViewModel::setIsProcessing(bool value) {
    if (isProcessing_ == value) return;
    isProcessing_ = value;
    emit isProcessingChanged();
    emit derivedChanged();
    // Runs last, when isProcessing_ already has its new value and the listeners have been told. At
    // the start of an import the call does nothing, since the busy flag holds the folders back.
    removeDownloadsWhenIdle();
}

void ImportViewModel::setStatusMessage(const QString& value) {
    if (statusMessage_ == value) return;
    statusMessage_ = value;
    emit statusMessageChanged();
    emit derivedChanged();
}

void ImportViewModel::setKeepWholeMix(bool value) {
    if (keepWholeMix_ == value) return;
    keepWholeMix_ = value;
    emit keepWholeMixChanged();
    emit derivedChanged();
}

QString ImportViewModel::localSeparator() const {
    const QString home = services_.home.isEmpty() ? paths::home() : services_.home;
    return home + QStringLiteral("/vellor-tools/bin/demucs");
}

QString ImportViewModel::serverBase() const {
    return services_.serverBase.isEmpty() ? analysisServerBase() : services_.serverBase;
}

bool ImportViewModel::separationAvailable() const {
    const QFileInfo local(localSeparator());
    // A folder can carry the execute permission too, hence the isFile() test. The disk is looked
    // at on every call, so a tool installed while the sheet is open counts from the next call on.
    return (local.isFile() && local.isExecutable()) || !serverBase().isEmpty();
}

void ImportViewModel::setAiLookupDone(bool value) {
    if (aiLookupDone_ == value) return;
    aiLookupDone_ = value;
    emit aiLookupDoneChanged();
    emit derivedChanged();
}

QString ImportViewModel::stepTitle() const {
    switch (step_) {
    case 0: return QStringLiteral("Choose how to import your song");
    case 1:
        switch (mode_) {
        case ImportMode::fullMix: return QStringLiteral("Add your audio file");
        case ImportMode::stems: return QStringLiteral("Add your stem files");
        case ImportMode::convert: return QStringLiteral("Drop an audio file to convert");
        case ImportMode::youtube: return QStringLiteral("Paste a URL to download");
        }
        return {};
    case 2: return QStringLiteral("Review song details");
    case 3: return QStringLiteral("Ready to import");
    default: return {};
    }
}

bool ImportViewModel::canAdvance() const {
    switch (step_) {
    case 0: return true;
    case 1:
        if (hasUnreadableFile()) return false;
        // The three modes other than stems share fullMixFile_. For a web page this means the step
        // opens only once the downloaded audio has been loaded, not when an address is typed.
        return mode_ == ImportMode::stems ? !stemFiles_.empty() : fullMixFile_.has_value();
    case 2: return canImport();
    default: return true;
    }
}

bool ImportViewModel::hasUnreadableFile() const {
    if (mode_ != ImportMode::stems) return fullMixFile_ && isUnreadable(*fullMixFile_);
    // Only files still in the list are asked about, so removing a flagged stem unblocks the step
    // even though its path stays in unreadable_.
    return std::any_of(stemFiles_.begin(), stemFiles_.end(), [this](const StemFile& f) { return isUnreadable(f.url); });
}

// Neither the title nor anything else is trimmed: a title of spaces counts.
bool ImportViewModel::canImport() const { return !title_.isEmpty() && bpm_ > 0 && !hasUnreadableFile(); }

QStringList ImportViewModel::instrumentNameList() const {
    QStringList list;
    for (const QString& n : instrumentNames()) list << n;
    return list;
}

ImportFields ImportViewModel::fields() const {
    ImportFields f;
    f.mode = mode_;
    f.stemCount = stemCount_;
    f.autoSeparateAfterConvert = autoSeparateAfterConvert_;
    f.fullMixFile = fullMixFile_;
    f.stemFiles = stemFiles_;
    f.title = title_;
    f.artist = artist_;
    f.bpm = bpm_;
    // Goes along with bpm because the number alone cannot tell a typed 120 from the default 120.
    f.bpmTyped = bpmTyped_;
    f.key = key_;
    f.timeBeats = timeBeats_;
    f.timeNoteValue = timeNoteValue_;
    f.duration = duration_;
    // Looked up once per copy, so an import keeps one answer from start to end. instrumentNames()
    // and buildStructure() pass through fields() as well, so each of their calls makes this check.
    f.separationAvailable = separationAvailable();
    f.keepWholeMix = keepWholeMix_;
    return f;
}

QCoro::Task<> ImportViewModel::loadFullMix(QString path) {
    auto keep = weak_from_this().lock();
    // Cleared before waiting for a turn, so an old download error disappears at once even while
    // another load is running.
    setDownloadError(QString());
    auto turn = co_await loads_.acquire();
    setFullMixFile(path);
    // The size text counts in thousands and follows the user's locale: 5,300,000 bytes read "5.3
    // MB" in English.
    const QFileInfo info(path);
    if (info.exists())
        setFullMixSize(QLocale().formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat));
    const ParsedName parsed = parseFilename(info.fileName());
    setTitle(parsed.title);
    // The title is replaced on every load, but a name without an artist keeps the artist already
    // entered.
    if (!parsed.artist.isEmpty()) setArtist(parsed.artist);
    // Calls readDurationOf, not getDuration: the latter waits for a turn, and this load holds the
    // turn until it ends, so the two would wait on each other for good.
    co_await readDurationOf(path);
}

QCoro::Task<> ImportViewModel::loadStems(QStringList paths) {
    auto keep = weak_from_this().lock();
    setDownloadError(QString());
    auto turn = co_await loads_.acquire();
    // Copied after the turn has come, so the stems added by an earlier load are included. A copy
    // taken before the wait would overwrite them.
    auto files = stemFiles_;
    for (const QString& p : paths) files.push_back(StemFile::make(p, stemTypeFrom(QFileInfo(p).completeBaseName())));
    setStemFiles(std::move(files));

    if (title_.isEmpty() && !paths.isEmpty()) {
        // "my-great_song-bass" names the song "My Great Song".
        QStringList pieces;
        QString piece;
        for (QChar c : QFileInfo(paths.first()).completeBaseName()) {
            if (c == QLatin1Char('_') || c == QLatin1Char('-')) {
                pieces << piece;
                piece.clear();
            } else {
                piece.append(c);
            }
        }
        // No separator follows the last piece, so it is added after the loop. It is taken for the
        // instrument and dropped below; a name such as "drums" has one piece only and leaves the
        // title empty.
        pieces << piece;
        if (pieces.size() >= 2) {
            pieces.removeLast();
            setTitle(capitalised(pieces.join(QLatin1Char(' '))));
        }
    }
    // Every stem is probed: one that is no audio is flagged before the import.
    if (paths.isEmpty()) co_return;
    setIsAnalyzing(true);
    setStatusMessage(QStringLiteral("Reading audio..."));
    // Starts from the length already known: with 0 s before, stems of 180, 200 and 190 s give 200,
    // and a 150 s stem added later changes nothing.
    for (const QString& path : paths) co_await probeFile(path, Length::lengthen);
    setIsAnalyzing(false);
    setStatusMessage(QString());
}

QCoro::Task<> ImportViewModel::getDuration(QString path) {
    auto keep = weak_from_this().lock();
    auto turn = co_await loads_.acquire();
    co_await readDurationOf(path);
}

QCoro::Task<> ImportViewModel::readDurationOf(QString path) {
    setIsAnalyzing(true);
    setStatusMessage(QStringLiteral("Reading audio..."));
    co_await probeFile(path, Length::take);
    setIsAnalyzing(false);
    setStatusMessage(QString());
}

QCoro::Task<bool> ImportViewModel::probeFile(QString path, Length length) {
    auto keep = weak_from_this().lock();
    // The sheet's own tool service decides where the tools are found; the configured default
    // serves only when none is set.
    const AudioImportService::Config tools = importService ? importService->config() : services_.tools;
    const AudioImportService::Probe found = co_await AudioImportService::probe(path, tools);
    // Set in both directions, so a file that was flagged once is cleared when a new probe can read
    // it.
    setUnreadable(path, found.notAudio);
    // The length and the verdict are separate. A missing length is only logged and leaves duration
    // as it was; it does not flag the file by itself, and the result below depends on notAudio
    // alone.
    if (found.seconds) {
        if (length == Length::take || *found.seconds > duration_) setDuration(*found.seconds);
    } else {
        log(kTag, QStringLiteral("Failed to read audio duration: ") + oneLine(found.reason));
    }
    co_return !found.notAudio;
}

void ImportViewModel::setUnreadable(const QString& path, bool unreadable) {
    // Returns when the list already says so, which keeps each path in it at most once, even when
    // the same file is picked twice.
    if (unreadable == unreadable_.contains(path)) return;
    if (unreadable) unreadable_ << path;
    else unreadable_.removeAll(path);
    emit unreadableFilesChanged();
    emit derivedChanged();
}

} // namespace vellor
