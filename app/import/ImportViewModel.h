#pragma once
// The state of one run of the import sheet and the owner of the import
// pipeline: a new song package in the library from a full mix, a set of
// pre-split stems, a file to convert or a downloaded page's audio.
//
// Main thread only. Create it with create(): loads and imports keep their
// model alive until they end, so closing the sheet stops neither.
//
// Loads (loadFullMix, loadStems, getDuration) run one at a time, in the order
// they were asked for; the audio file is read on a worker.
//
// performImport() works on a copy of the fields taken when it starts (mode,
// files, stem settings, title, artist, tempo, key, metre, duration): the
// sheet stays usable meanwhile and nothing done there reaches the running
// import. Detection writes what it finds into the copy and into the model,
// each only while that one still holds its default (a tempo nobody gave,
// empty key, duration 0). One run, in order:
//   1. a fresh package folder "<slug>.vellor" in the songs folder (a title
//      without letters or digits is "song"; a name in use gets "-2", "-3"...),
//      with "stems", "midi" and "samples";
//   2. a full mix that is not WAV is converted into "<slug>.wav" there;
//   3. tempo and key of the mix (the analysis services, then the quick
//      script);
//   4. stems: pre-split files stored as "stems/<type>.wav" (a second file
//      of one type as "<type>_2.wav", and so on), or the mix
//      separated (local Demucs, then the analysis server, then the mix
//      itself as "stems/other.wav"), or the mix kept as one stem. Every
//      stored stem is WAV: other formats are converted, never renamed.
//      The converted "<slug>.wav" goes again: the package holds each piece
//      of audio once;
//   5. an instrument per WAV in "stems" (sorted by name: channels 2, 3, ...);
//      pre-split stems make the song as long as the longest of them;
//      pre-split stems get their tempo and key here, from a mixdown of all
//      the stored stems (a temporary file), so that the order they were
//      picked in does not matter; the sections (analysis of that mixdown,
//      or of one separated stem, else a plan from the length);
//   6. "song.json" (fields in record order, atomic replace).
// Progress and outcome are told in statusMessage and the log; a failure ends
// with "Error: <description>" and removes the package folder the run made.
#include "app/import/AudioImportService.h"
#include "app/import/ImportTypes.h"
#include "app/services/SerialQueue.h"
#include "app/services/ServerSeparationJob.h"
#include "platform/core/Result.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vellor {

class AnalysisMix;
class BPMKeyDetectionService;
class SectionAnalysisService;
class StemSeparationService;

// What the pipeline talks to. Null services are the shared ones; empty
// folders are the user's, looked up when a run starts.
struct ImportServices {
    BPMKeyDetectionService* tempoKey = nullptr;
    StemSeparationService* separation = nullptr;
    SectionAnalysisService* sections = nullptr;
    QString songsDirectory; // paths::songsDir()
    QString home;           // paths::home(): local Demucs is "<home>/vellor-tools/bin/demucs"
    QString serverBase;     // the analysis server; empty: the setting "analysisServerURL"
    Scheduler* scheduler = nullptr; // null: the real one
    // Where FFprobe is looked for when no import service is set.
    AudioImportService::Config tools = AudioImportService::Config::defaults();
};

// A server separation error as a log line names it: "invalidURL",
// "separationFailed(\"<message>\")", or a failed step's own text.
QString describe(const CloudSepError& error);

class ImportViewModel : public QObject, public std::enable_shared_from_this<ImportViewModel> {
    Q_OBJECT
    // "fullMix", "stems", "convert" or "youtube".
    Q_PROPERTY(QString mode READ modeText WRITE setModeText NOTIFY modeChanged)
    // A local path; empty while no file is loaded.
    Q_PROPERTY(QString fullMixFile READ fullMixPath NOTIFY fullMixFileChanged)
    // Each entry: {"id", "url", "type"} with the type's raw value.
    Q_PROPERTY(QVariantList stemFiles READ stemFilesList NOTIFY stemFilesChanged)
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(int stemCount READ stemCount WRITE setStemCount NOTIFY stemCountChanged)
    Q_PROPERTY(bool autoSeparateAfterConvert READ autoSeparateAfterConvert WRITE setAutoSeparateAfterConvert NOTIFY autoSeparateAfterConvertChanged)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY urlTextChanged)
    Q_PROPERTY(QString fullMixSize READ fullMixSize WRITE setFullMixSize NOTIFY fullMixSizeChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString artist READ artist WRITE setArtist NOTIFY artistChanged)
    Q_PROPERTY(double bpm READ bpm WRITE setBpm NOTIFY bpmChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString genre READ genre WRITE setGenre NOTIFY genreChanged)
    Q_PROPERTY(int timeBeats READ timeBeats WRITE setTimeBeats NOTIFY timeBeatsChanged)
    Q_PROPERTY(int timeNoteValue READ timeNoteValue WRITE setTimeNoteValue NOTIFY timeNoteValueChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(double detectedBPM READ detectedBPM WRITE setDetectedBPM NOTIFY detectedBPMChanged)
    Q_PROPERTY(QString detectedKey READ detectedKey WRITE setDetectedKey NOTIFY detectedKeyChanged)
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing WRITE setIsAnalyzing NOTIFY isAnalyzingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setIsProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool aiLookupDone READ aiLookupDone WRITE setAiLookupDone NOTIFY aiLookupDoneChanged)
    // The user's go-ahead to import the mix as one stem when no separator
    // can run here.
    Q_PROPERTY(bool keepWholeMix READ keepWholeMix WRITE setKeepWholeMix NOTIFY keepWholeMixChanged)
    // Why the last page download failed; empty after a success, at the next
    // download and at the next file load.
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY downloadErrorChanged)
    // The chosen files that are no audio FFmpeg can read (probed as they
    // come: the full mix and every stem). While one is chosen the files step
    // does not advance.
    Q_PROPERTY(QStringList unreadableFiles READ unreadableFiles NOTIFY unreadableFilesChanged)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY derivedChanged)
    Q_PROPERTY(bool canAdvance READ canAdvance NOTIFY derivedChanged)
    Q_PROPERTY(bool canImport READ canImport NOTIFY derivedChanged)
    Q_PROPERTY(QStringList instrumentNames READ instrumentNameList NOTIFY derivedChanged)

public:
    using ImportMode = vellor::ImportMode;

    using Services = ImportServices;

    static std::shared_ptr<ImportViewModel> create(Services services = {});
    explicit ImportViewModel(Services services = {}, QObject* parent = nullptr);
    ~ImportViewModel() override;

    // The sheet's tool service, through which the pipeline converts.
    std::shared_ptr<AudioImportService> importService;
    void setImportService(std::shared_ptr<AudioImportService> service) { importService = std::move(service); }

    ImportMode mode() const { return mode_; }
    void setMode(ImportMode mode);
    QString modeText() const { return modeName(mode_); }
    void setModeText(const QString& name);

    const std::optional<QString>& fullMixFile() const { return fullMixFile_; }
    QString fullMixPath() const { return fullMixFile_.value_or(QString()); }

    const std::vector<StemFile>& stemFiles() const { return stemFiles_; }
    void setStemFiles(std::vector<StemFile> files);
    QVariantList stemFilesList() const;
    // The files step's edits: a stem's kind (by raw value), and removal.
    Q_INVOKABLE void setStemType(int index, const QString& rawType);
    Q_INVOKABLE void removeStemFile(int index);

    int step() const { return step_; }
    void setStep(int value);
    int stemCount() const { return stemCount_; }
    void setStemCount(int value);
    bool autoSeparateAfterConvert() const { return autoSeparateAfterConvert_; }
    void setAutoSeparateAfterConvert(bool value);
    QString urlText() const { return urlText_; }
    void setUrlText(const QString& value);
    QString fullMixSize() const { return fullMixSize_; }
    void setFullMixSize(const QString& value);
    QString title() const { return title_; }
    void setTitle(const QString& value);
    QString artist() const { return artist_; }
    void setArtist(const QString& value);
    double bpm() const { return bpm_; }
    // A tempo given by the user: detection keeps it, whatever its value.
    void setBpm(double value);
    bool bpmTyped() const { return bpmTyped_; }
    QString key() const { return key_; }
    void setKey(const QString& value);
    QString genre() const { return genre_; }
    void setGenre(const QString& value);
    int timeBeats() const { return timeBeats_; }
    void setTimeBeats(int value);
    int timeNoteValue() const { return timeNoteValue_; }
    void setTimeNoteValue(int value);
    double duration() const { return duration_; }
    void setDuration(double value);
    double detectedBPM() const { return detectedBPM_; }
    void setDetectedBPM(double value);
    QString detectedKey() const { return detectedKey_; }
    void setDetectedKey(const QString& value);
    bool isAnalyzing() const { return isAnalyzing_; }
    void setIsAnalyzing(bool value);
    bool isProcessing() const { return isProcessing_; }
    void setIsProcessing(bool value);
    QString statusMessage() const { return statusMessage_; }
    void setStatusMessage(const QString& value);
    bool aiLookupDone() const { return aiLookupDone_; }
    void setAiLookupDone(bool value);
    bool keepWholeMix() const { return keepWholeMix_; }
    void setKeepWholeMix(bool value);

    // Local Demucs: "<home>/vellor-tools/bin/demucs", an executable file.
    QString localSeparator() const;
    // The analysis server's address; empty when none is set up.
    QString serverBase() const;
    // Stems can be separated here: local Demucs or an analysis server.
    bool separationAvailable() const;

    QString stepTitle() const;
    bool canAdvance() const;
    const QStringList& unreadableFiles() const { return unreadable_; }
    bool isUnreadable(const QString& path) const { return unreadable_.contains(path); }
    // A file the mode would import (the full mix, or a stem) is flagged as
    // no audio FFmpeg can read.
    bool hasUnreadableFile() const;
    // A title, a tempo above 0 and no flagged file.
    bool canImport() const;
    std::vector<QString> instrumentNames() const { return fields().instrumentNames(); }
    QStringList instrumentNameList() const;
    std::map<std::string, InstrumentConfig> buildInstruments() const { return fields().buildInstruments(); }
    std::vector<SongSection> buildStructure() const { return fields().buildStructure(); }
    // The fields an import would work with now.
    ImportFields fields() const;

    // Sets the file, its size text and the title (and the artist, when the
    // name has one) from the file name, then reads its length.
    QCoro::Task<> loadFullMix(QString path);
    // Adds one stem per file, typed by its name; a first load names the song
    // after the first file; reads every file's length, and the song is as
    // long as the longest stem.
    QCoro::Task<> loadStems(QStringList paths);
    // Reads the file's length into `duration` ("Reading audio..." meanwhile).
    QCoro::Task<> getDuration(QString path);
    // A load runs or waits for its turn.
    bool isLoading() const { return loads_.isBusy(); }

    // Downloads the audio of the web page in urlText and loads it as the full
    // mix. Returns at once; an empty address does nothing, one that is not
    // http(s) is refused (the field keeps it). Otherwise the field is
    // emptied and, in a fresh private folder "<temp>/download-<UUID>"
    // (removed with the model), yt-dlp is tried first when the tool check
    // found it; when it is missing or fails, the analysis server downloads
    // the page: submit "/download-url?url=<address>&separate=false", poll
    // "/status/<job id>" every 2 s for up to 300 s, fetch "/download/<job
    // id>" (a zip) and load its first top-level WAV. A cancelled local
    // download ends there. A failure leaves its text in statusMessage and
    // downloadError. downloadEnded() follows every started download.
    Q_INVOKABLE void downloadFromURL();
    QString downloadError() const { return downloadError_; }
    // The downloaded audio is no longer wanted (the sheet closed): its
    // folders go now, or when the running import or download has ended.
    void releaseDownloads();

    // Runs one import (see the top of this file). Never fails: the outcome
    // is in statusMessage and the log.
    QCoro::Task<> performImport();
    // The id of the song the last import stored; empty while none did.
    QString importedSongId() const { return importedSongId_; }

    // An error as the import tells it.
    struct Failure {
        QString description; // for statusMessage
        QString plain;       // for the log
    };

    // The analysis server's separation job: uploads the file, follows the
    // job (its progress texts go into statusMessage), unpacks the stems into
    // stemsDir and returns their names.
    QCoro::Task<Result<QStringList, CloudSepError>> separateViaCloud(QString inputFile, QString stemsDir, int stems);

signals:
    void modeChanged();
    void fullMixFileChanged();
    void stemFilesChanged();
    void stepChanged();
    void stemCountChanged();
    void autoSeparateAfterConvertChanged();
    void urlTextChanged();
    void fullMixSizeChanged();
    void titleChanged();
    void artistChanged();
    void bpmChanged();
    void keyChanged();
    void genreChanged();
    void timeBeatsChanged();
    void timeNoteValueChanged();
    void durationChanged();
    void detectedBPMChanged();
    void detectedKeyChanged();
    void isAnalyzingChanged();
    void isProcessingChanged();
    void statusMessageChanged();
    void aiLookupDoneChanged();
    void keepWholeMixChanged();
    void downloadErrorChanged();
    void unreadableFilesChanged();
    void downloadEnded();
    // Any field changed (stepTitle, canAdvance, canImport, instrumentNames).
    void derivedChanged();

private:
    struct Run;
    using Step = Result<void, Failure>;

    void setFullMixFile(std::optional<QString> file);
    // A found tempo, which leaves the tempo counted as not given.
    void fillBpm(double value);
    void setDownloadError(const QString& value);
    void removeDownloadsWhenIdle();
    QCoro::Task<> runUrlImport(QString address, QString folder);
    QCoro::Task<> downloadViaServer(QString address, QString folder, QString localFailure = {});
    // Ends the server path with a failure: the log line and the texts.
    void failServerDownload(const QString& plain, const QString& description);
    void endServerDownload(const QString& text);
    QCoro::Task<> readDurationOf(QString path);
    // What a probe does with the file's length: make it the song's (a full
    // mix), or make it the song's when longer (one of the stems: a song
    // lasts as long as its longest stem).
    enum class Length { take, lengthen };
    // Probes the file: its verdict goes into unreadableFiles; its length, as
    // `length` says, into duration. False when it is no audio.
    QCoro::Task<bool> probeFile(QString path, Length length);
    void setUnreadable(const QString& path, bool unreadable);
    QCoro::Task<Step> runImport(Run& run);
    QCoro::Task<> convertInput(Run& run);
    QCoro::Task<> detectTempoAndKey(Run& run, std::optional<QString> file);
    QCoro::Task<> dropConvertedInput(Run& run);
    // Tempo, key and sections of pre-split stems, from a mixdown of them all.
    QCoro::Task<std::vector<SongSection>> analyseStems(Run& run, std::vector<QString> stemNames);
    QCoro::Task<Step> fillStems(Run& run);
    QCoro::Task<Step> separate(Run& run);
    QCoro::Task<Step> storeStem(Run& run, QString source, QString name);
    QCoro::Task<std::vector<SongSection>> findSections(Run& run, std::vector<QString> stemNames,
                                                       std::shared_ptr<AnalysisMix> mix);

    BPMKeyDetectionService& tempoKey() const;
    StemSeparationService& separation() const;
    SectionAnalysisService& sectionAnalysis() const;
    Scheduler& scheduler() const;

    Services services_;
    SerialQueue loads_;
    ImportMode mode_ = ImportMode::stems;
    std::optional<QString> fullMixFile_;
    std::vector<StemFile> stemFiles_;
    int step_ = 0;
    int stemCount_ = 4;
    bool autoSeparateAfterConvert_ = true;
    QString urlText_;
    QString fullMixSize_;
    QString title_;
    QString artist_;
    double bpm_ = 120;
    bool bpmTyped_ = false;
    QString key_;
    QString genre_;
    int timeBeats_ = 4;
    int timeNoteValue_ = 4;
    double duration_ = 0;
    QStringList unreadable_;
    double detectedBPM_ = 0;
    QString detectedKey_;
    bool isAnalyzing_ = false;
    bool isProcessing_ = false;
    QString statusMessage_;
    QString importedSongId_;
    bool aiLookupDone_ = false;
    bool keepWholeMix_ = false;
    QString downloadError_;
    std::vector<QString> downloadFolders_; // removed with the model, or released
    int downloadsRunning_ = 0;
    bool releaseDownloads_ = false;
};

} // namespace vellor
