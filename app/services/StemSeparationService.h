#pragma once
// Stem separation on the user's own machine: runs Demucs in a child Python
// process, follows its progress bar, finds the folder of WAV files it wrote
// and installs them into a song package's "stems" folder. Also runs the
// user's quick tempo and key script ("detect_bpm.py"), which shares the
// Python lookup and the error type.
//
// One shared instance (shared()), main thread only; no screen observes it,
// but its state is published for whoever wants to (changed()).
//
// A run:
//   - reads `demucsModel` once, at its start: a caller switching models for
//     the next run (a reopened import sheet) never changes a run under way;
//   - works in a private folder "<temp>/vellor-demucs-<UUID>" (mode 0700)
//     that is removed on every way out; copies, listings and removals run on
//     a worker thread;
//   - gives Demucs 60 minutes and the tempo script 10; cancel() (also called
//     when the application quits) ends every child of the service, and the
//     runs fail with a cancellation error;
//   - installs all stems or none (app/services/StemInstall.h).
//
// The service must outlive its runs (the shared one lives for the process);
// a destroyed service makes a pending run end as cancelled.
#include "platform/core/ProcessRunner.h"
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <set>

namespace vellor {


class StemSeparationService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)

public:
    struct SeparationError {
        enum class Kind {
            demucsFailure,  // code and message
            outputNotFound, // path
            pythonNotFound,
            fileSystem,     // message: the file operation's text
            launchFailed,   // message: "Failed to run <program>: <reason>"
            timedOut,       // message: what did not finish in time
            cancelled,      // message
        };
        Kind kind = Kind::fileSystem;
        int code = 0;
        QString message;
        QString path;

        static SeparationError demucsFailure(int code, QString message) {
            return {Kind::demucsFailure, code, std::move(message), {}};
        }
        static SeparationError outputNotFound(QString path) { return {Kind::outputNotFound, 0, {}, std::move(path)}; }
        static SeparationError pythonNotFound() { return {Kind::pythonNotFound, 0, {}, {}}; }
        static SeparationError other(Kind kind, QString message) { return {kind, 0, std::move(message), {}}; }

        // "Demucs failed (exit <code>): <message>", "Demucs output not found
        // at <path>", the install hint for a missing Python, else the message.
        QString description() const;
    };

    struct SeparationJob {
        enum class JobState { queued, separating, movingStems, complete, failed };
        QString id; // upper-case UUID, fresh for every job
        QString inputFile;
        QString songId;
        QString title;
        JobState state = JobState::queued;
        std::optional<QString> outputDir; // the stems folder, once installed
        std::optional<QString> error;     // never filled
    };

    struct BPMAndKey {
        double bpm = 0;
        QString key;
    };

    struct Config {
        QString home;                // the user's home folder
        QString tempDir;             // where work folders are made
        QStringList systemPythons;   // tried after the tools folder and conda
        QString inheritedPath;       // appended to Demucs' PATH
        std::chrono::milliseconds demucsTimeout = std::chrono::minutes(60);
        std::chrono::milliseconds scriptTimeout = std::chrono::minutes(10);
        Scheduler* scheduler = nullptr; // null: the real one

        // This machine: $HOME, the system temporary folder,
        // "/usr/local/bin/python3" then "/usr/bin/python3", the app's PATH.
        static Config defaults();
        static Config forHome(const QString& home);
    };

    // The process-wide instance, created on first use; cancelled when the
    // application quits.
    static StemSeparationService& shared();

    explicit StemSeparationService(Config config = Config::defaults(), QObject* parent = nullptr);
    ~StemSeparationService() override;

    bool isProcessing() const { return isProcessing_; }
    double progress() const { return progress_; }
    QString statusMessage() const { return statusMessage_; }
    const std::optional<SeparationJob>& currentJob() const { return currentJob_; }

    // Plain settings, read by each run at its start.
    QString condaEnvName = QStringLiteral("vellor-tools");
    QString demucsModel = QStringLiteral("htdemucs_6s");
    int stemCount = 6; // kept for callers; the model alone decides the stems

    // Separates inputFile and installs every stem as
    // <songsDirectory>/<songId>.vellor/stems/<stem>.wav; returns that folder.
    QCoro::Task<Result<QString, SeparationError>> separateAndInstall(QString inputFile, QString songId, QString title,
                                                                     QString songsDirectory);

    // Runs "<home>/RazAzazoz/vellor-tools-scripts/detect_bpm.py" on the file.
    QCoro::Task<Result<BPMAndKey, SeparationError>> detectBPMAndKey(QString audioFile);

    // Ends every child process of the service and fails the runs under way.
    void cancel();

    // Progress-bar text of Demucs' standard error: one update per piece
    // (cut at "\r") holding "<digits>%|".
    void parseProgress(const QString& text);
    // One chunk of Demucs' standard error as read from the pipe: decoded on
    // its own (a chunk that is not whole UTF-8 is skipped), then parsed.
    void parseProgressChunk(const QByteArray& chunk);

    // The interpreter: the tools folder's, a conda environment named
    // condaEnvName, then the system's Python 3 (with a warning).
    Result<QString, SeparationError> findPythonPath() const;

    // The folder under outputRoot holding Demucs' WAV files for the input of
    // that name and model. Blocking (listings): used on a worker.
    static Result<QString, SeparationError> findDemucsOutput(const QString& outputRoot, const QString& inputFilename,
                                                             const QString& model);

signals:
    void changed();

private:
    struct Run;
    QCoro::Task<Result<QString, SeparationError>> separateSteps(Run* run);
    QCoro::Task<Result<void, SeparationError>> runDemucs(QString python, QString inputFile, QString outputDir,
                                                         QString model, quint64 generation);
    // Runs one child of the service (cancel() reaches it); the result once it
    // exited or crashed, else the error for a cancel, a time-out or a failed start.
    QCoro::Task<Result<ProcessResult, SeparationError>> runChild(ProcessRequest request, QString name,
                                                                 QString cancelledText, bool followProgress);
    void setPhase(double progress, const QString& status);
    void publishJob(std::optional<SeparationJob> job);
    Scheduler& scheduler() const { return config_.scheduler ? *config_.scheduler : realScheduler(); }
    bool cancelledSince(quint64 generation) const { return generation != cancelGeneration_; }

    Config config_;
    bool isProcessing_ = false;
    double progress_ = 0;
    QString statusMessage_;
    std::optional<SeparationJob> currentJob_;
    quint64 cancelGeneration_ = 0;
    std::set<ProcessRunner*> runners_;
};

// Three further separators (a separation server, an ONNX model, and one that
// picks between backends), present as their fields only: nothing creates or
// calls them.
class CloudStemSeparator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverURL MEMBER serverURL NOTIFY changed)
    Q_PROPERTY(double progress MEMBER progress NOTIFY changed)
    Q_PROPERTY(QString statusMessage MEMBER statusMessage NOTIFY changed)
    Q_PROPERTY(bool isProcessing MEMBER isProcessing NOTIFY changed)
    Q_PROPERTY(bool isServerReachable MEMBER isServerReachable NOTIFY changed)
public:
    using QObject::QObject;
    QString serverURL;
    double progress = 0;
    QString statusMessage;
    bool isProcessing = false;
    bool isServerReachable = false;
signals:
    void changed();
};

class ONNXStemSeparator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress MEMBER progress NOTIFY changed)
    Q_PROPERTY(QString statusMessage MEMBER statusMessage NOTIFY changed)
    Q_PROPERTY(bool isProcessing MEMBER isProcessing NOTIFY changed)
public:
    using QObject::QObject;
    double progress = 0;
    QString statusMessage;
    bool isProcessing = false;
    void* session = nullptr; // no inference runtime is linked
    QStringList sourceNames;
    int modelSampleRate = 0;
    int segmentSamples = 0;
    int modelChannels = 0;
    double overlapRatio = 0;
signals:
    void changed();
};

class SmartStemSeparator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString activeBackend READ activeBackendName NOTIFY changed)
    Q_PROPERTY(double progress MEMBER progress NOTIFY changed)
    Q_PROPERTY(QString statusMessage MEMBER statusMessage NOTIFY changed)
public:
    enum class SeparationBackend { coreML, onnxRuntime, cloud, demucsPython, none };
    // "CoreML", "ONNX Runtime", "Cloud (Server)", "Demucs (Python)", "None".
    static QString rawValue(SeparationBackend backend);

    using QObject::QObject;
    SeparationBackend activeBackend = SeparationBackend::none;
    double progress = 0;
    QString statusMessage;
    QString activeBackendName() const { return rawValue(activeBackend); }
signals:
    void changed();
};

} // namespace vellor
