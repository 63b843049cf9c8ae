/*
 * Runs Demucs as a chain of coroutines. separateAndInstall owns the run's data and cleanup,
 * separateSteps goes through copy, child process, lookup and install in that order, runDemucs
 * builds the command, and runChild starts the process and sorts out how it ended. Blocking file
 * work goes through onWorker, in lambdas that hold copies of what they need. The service can be
 * cancelled or destroyed during a wait, so code that resumes checks for that before it touches
 * members again. cancel() raises cancelGeneration_, which a run compares with the value it started
 * with. detectBPMAndKey shares findPythonPath and runChild, but leaves the published phase and job
 * alone.
 */
#include "app/services/StemSeparationService.h"

#include "app/services/ProcessAwait.h"
#include "app/services/StemInstall.h"
#include "app/services/Worker.h"
#include "engine/Models/ValueRanges.h"
#include "platform/core/FileTree.h"
#include "platform/core/Format.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/Paths.h"
#include "platform/core/ProcessRunner.h"
#include "platform/core/SafePath.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace vellor {

namespace {

constexpr auto kTag = "StemSeparation";
constexpr auto kDetectTag = "BPMDetection";

using Error = StemSeparationService::SeparationError;
using Kind = Error::Kind;

// Rounds towards zero: 60 minutes gives 60, 90 seconds gives 1 and 59 seconds gives 0.
long long wholeMinutes(std::chrono::milliseconds d) {
    return std::chrono::duration_cast<std::chrono::minutes>(d).count();
}

// The name without its last extension ("My.Song.mp3" -> "My.Song"); a name
// whose only dot leads it keeps it.
QString withoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The first folder, in a depth-first walk sorted by name that starts with
// `folder` itself, holding a stem WAV. Links are not followed.
std::optional<QString> firstFolderWithStems(const QString& folder) {
    // The folder itself is tested before its subfolders, so stems lying directly in it win over
    // deeper ones.
    if (!wavStemsIn(folder).empty()) return folder;
    const QFileInfoList subfolders =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& sub : subfolders) {
        // A link back to a parent folder would otherwise send the recursion round in circles.
        if (sub.isSymLink()) continue;
        // The first hit ends the whole walk: with stems in both "a/x" and "b", the answer is
        // "a/x", because "a" is searched to its full depth before "b" is looked at.
        if (auto found = firstFolderWithStems(sub.absoluteFilePath())) return found;
    }
    return std::nullopt;
}

} // namespace

// Only demucsFailure shows the code and only outputNotFound shows the path. The four kinds built
// through other() carry a finished sentence in message, so it is returned unchanged.
QString StemSeparationService::SeparationError::description() const {
    switch (kind) {
    case Kind::demucsFailure: return QStringLiteral("Demucs failed (exit %1): %2").arg(code).arg(message);
    case Kind::outputNotFound: return QStringLiteral("Demucs output not found at ") + path;
    case Kind::pythonNotFound:
        return QStringLiteral("Python with Demucs not found. Install via: conda create -n vellor-tools python=3.10 && "
                              "conda activate vellor-tools && pip install demucs");
    case Kind::fileSystem:
    case Kind::launchFailed:
    case Kind::timedOut:
    case Kind::cancelled: return message;
    }
    return message;
}

QString SmartStemSeparator::rawValue(SeparationBackend backend) {
    switch (backend) {
    case SeparationBackend::coreML: return QStringLiteral("CoreML");
    case SeparationBackend::onnxRuntime: return QStringLiteral("ONNX Runtime");
    case SeparationBackend::cloud: return QStringLiteral("Cloud (Server)");
    case SeparationBackend::demucsPython: return QStringLiteral("Demucs (Python)");
    case SeparationBackend::none: return QStringLiteral("None");
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast from an
    // integer.
    return QStringLiteral("None");
}

// Only the home folder comes from the caller. The temporary folder, the system interpreters and
// PATH are still this machine's, the time limits keep their defaults, and the null scheduler
// selects the real one.
StemSeparationService::Config StemSeparationService::Config::forHome(const QString& home) {
    Config c;
    c.home = home;
    c.tempDir = paths::tempDir(); // swept at start-up when a run is killed
    c.systemPythons = {QStringLiteral("/usr/local/bin/python3"), QStringLiteral("/usr/bin/python3")};
    c.inheritedPath = qEnvironmentVariable("PATH");
    return c;
}

StemSeparationService::Config StemSeparationService::Config::defaults() { return forHome(paths::home()); }

StemSeparationService& StemSeparationService::shared() {
    // The initialiser runs once, on the first call, and the connection to aboutToQuit is made
    // there or not at all. The first call should therefore come after the application object
    // exists. The instance is never deleted.
    static StemSeparationService* instance = [] {
        auto* s = new StemSeparationService();
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, s, &StemSeparationService::cancel);
        return s;
    }();
    return *instance;
}

StemSeparationService::StemSeparationService(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

// Children still running are told to stop while the members that cancel() uses are still alive.
StemSeparationService::~StemSeparationService() { cancel(); }

void StemSeparationService::cancel() {
    // Raised before the children are told, so a run that resumes because its child ended already
    // sees itself as cancelled. It also reaches runs that have no child at the moment, such as one
    // waiting for a file copy, which notice it at their next check.
    ++cancelGeneration_;
    // The loop walks a copy because runChild erases its entry from runners_ once its wait ends. An
    // erase in the middle of the walk would invalidate the iterator.
    const std::set<ProcessRunner*> running = runners_;
    for (ProcessRunner* r : running) r->cancel();
}

// Both values are set before the signal, so a listener never reads a new progress beside an old
// status text.
void StemSeparationService::setPhase(double progress, const QString& status) {
    progress_ = progress;
    statusMessage_ = status;
    emit changed();
}

// Publishes a snapshot: later edits to the run's own job stay unseen until it is published again.
// An empty optional means that no job is under way.
void StemSeparationService::publishJob(std::optional<SeparationJob> job) {
    currentJob_ = std::move(job);
    emit changed();
}

// ---------------------------------------------------------------- progress

void StemSeparationService::parseProgressChunk(const QByteArray& chunk) {
    const QString text = text::decodeUtf8Strict(chunk);
    if (!text.isEmpty()) parseProgress(text);
}

void StemSeparationService::parseProgress(const QString& text) {
    static const QRegularExpression bar(QStringLiteral("(\\d+)%\\|"));
    // Demucs redraws its bar after a carriage return, so one chunk can hold several states of it.
    // They are published in order and the last one stands.
    for (const QString& piece : text.split(u'\r')) {
        const QRegularExpressionMatch m = bar.match(piece);
        if (!m.hasMatch()) continue;
        bool ok = false;
        double percent = m.captured(1).toDouble(&ok);
        if (!ok || !std::isfinite(percent)) continue;
        // Maps Demucs' own 0 to 100 percent onto the part of the run between 0.05 and 0.85, the
        // values separateSteps sets before and after the child runs. At 50 percent this gives 0.5
        // * 0.8 + 0.05 = 0.45, while the text still shows 50%.
        setPhase(percent / 100.0 * 0.8 + 0.05,
                 QStringLiteral("Separating stems... ") + QString::fromStdString(fmt::whole(percent)) +
                     QStringLiteral("%"));
    }
}

// ---------------------------------------------------------------- lookups

Result<QString, Error> StemSeparationService::findPythonPath() const {
    const QString& home = config_.home;
    const QString env = condaEnvName;
    // Order matters, as the first existing path wins. Existence is the only test: the interpreter
    // is not started and not asked whether it has demucs, so a lack of it shows up only when the
    // child fails.
    const QStringList own{
        home + QStringLiteral("/vellor-tools/bin/python"),
        home + QStringLiteral("/miniconda3/envs/") + env + QStringLiteral("/bin/python"),
        home + QStringLiteral("/anaconda3/envs/") + env + QStringLiteral("/bin/python"),
        home + QStringLiteral("/miniforge3/envs/") + env + QStringLiteral("/bin/python"),
        home + QStringLiteral("/opt/miniconda3/envs/") + env + QStringLiteral("/bin/python"),
        home + QStringLiteral("/opt/anaconda3/envs/") + env + QStringLiteral("/bin/python"),
    };
    for (const QString& path : own) {
        if (QFileInfo::exists(path)) {
            log(kTag, QStringLiteral("Found Python at: ") + path);
            return path;
        }
    }
    for (const QString& path : config_.systemPythons) {
        if (QFileInfo::exists(path)) {
            log(kTag, QStringLiteral("⚠️ Using system Python: ") + path + QStringLiteral(" (demucs may not be installed)"));
            return path;
        }
    }
    return fail(Error::pythonNotFound());
}

Result<QString, Error> StemSeparationService::findDemucsOutput(const QString& outputRoot, const QString& inputFilename,
                                                               const QString& model) {
    // A folder counts as Demucs' result only when it holds stems: an empty
    // one (Demucs stopped early) must not pass as a separation without stems.
    const QString modelDir = outputRoot + QLatin1Char('/') + model;
    // For "My.Song.mp3" and the model "htdemucs_6s" this is "<outputRoot>/htdemucs_6s/My.Song".
    const QString expected = modelDir + QLatin1Char('/') + withoutExtension(inputFilename);
    // Model and file name are joined into a path, so each must be a plain name before the folder
    // is looked at. If a test fails, the looser searches below still get their turn.
    if (isPlainName(model) && isPlainName(withoutExtension(inputFilename)) && QFileInfo(expected).isDir() &&
        !QFileInfo(expected).isSymLink() && !wavStemsIn(expected).empty()) {
        log(kTag, QStringLiteral("Found output at: ") + oneLine(expected));
        return expected;
    }
    if (isPlainName(model)) {
        // Covers a result folder whose name differs from the input's. The listing is sorted, so
        // with several candidates the choice is the first by name.
        const QFileInfoList entries =
            QDir(modelDir).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.isSymLink()) continue;
            const auto stems = wavStemsIn(entry.absoluteFilePath());
            if (stems.empty()) continue;
            log(kTag, QStringLiteral("Found output at: %1 (%2 stems)").arg(oneLine(entry.absoluteFilePath())).arg(stems.size()));
            return entry.absoluteFilePath();
        }
    }
    // Last resort, for a model folder with another name or a deeper layout. It starts at
    // outputRoot itself, so WAV files lying directly there count too.
    if (auto found = firstFolderWithStems(outputRoot)) {
        log(kTag, QStringLiteral("Found output (recursive) at: ") + oneLine(*found));
        return *found;
    }
    return fail(Error::outputNotFound(outputRoot));
}

// ---------------------------------------------------------------- separation

struct StemSeparationService::Run {
    QString inputFile;
    QString songId;
    QString title;
    QString songsDirectory;
    QString model;
    QString tempDir;
    // The value of cancelGeneration_ when the run began. A different value later means that
    // cancel() was called in between.
    quint64 generation = 0;
    SeparationJob job;
    // Filled in by separateSteps and read by separateAndInstall, which removes the folder. Empty
    // means there is nothing to remove.
    QString workFolder; // once made
};

// The parameters are taken by value because a coroutine keeps its own copies of those. References
// could dangle once the caller has moved on during a wait.
QCoro::Task<Result<QString, Error>> StemSeparationService::separateAndInstall(QString inputFile, QString songId,
                                                                              QString title, QString songsDirectory) {
    // Everything a run depends on is fixed here, before its first wait.
    Run run;
    run.inputFile = inputFile;
    run.songId = songId;
    run.title = title;
    run.songsDirectory = songsDirectory;
    run.model = demucsModel;
    run.tempDir = config_.tempDir;
    run.generation = cancelGeneration_;
    QPointer<StemSeparationService> self(this);

    // Set before setPhase, whose changed() signal is what tells listeners about it.
    isProcessing_ = true;
    setPhase(0, QStringLiteral("Preparing separation..."));
    run.job = SeparationJob{newUuid(), inputFile, songId, title, SeparationJob::JobState::queued, std::nullopt,
                            std::nullopt};
    publishJob(run.job);

    // The pointer stays valid because run lives in this coroutine's frame, which waits here until
    // separateSteps is done.
    Result<QString, Error> result = co_await separateSteps(&run);

    // separateSteps has many exits, and they all lead here, so the folder is removed in this one
    // place. It uses only the run's own data, which is why it also works when the service is gone.
    if (!run.workFolder.isEmpty()) {
        const QString folder = run.workFolder;
        auto remove = [folder] { QDir(folder).removeRecursively(); };
        co_await onWorker(remove);
    }
    if (self) {
        // Cleared before publishJob, so the one signal announces both the idle state and the
        // missing job. Progress and status text keep their last values.
        isProcessing_ = false;
        publishJob(std::nullopt);
    }
    co_return result;
}

QCoro::Task<Result<QString, Error>> StemSeparationService::separateSteps(Run* run) {
    QPointer<StemSeparationService> self(this);
    const quint64 generation = run->generation;
    // self is tested first, since cancelledSince may only be called on a living service. A
    // destroyed service counts as stopped.
    const auto stopped = [&self, generation] { return !self || self->cancelledSince(generation); };
    const auto cancelledError = [] { return Error::other(Kind::cancelled, QStringLiteral("Separation cancelled")); };

    // The id becomes a folder name under the songs directory, so it is checked before any work is
    // done.
    if (!isPlainName(run->songId))
        co_return fail(Error::other(Kind::fileSystem, QStringLiteral("Invalid song id: ") + run->songId));

    const QString tempDir = run->tempDir;
    auto makeFolder = [tempDir] { return createWorkFolder(tempDir, QStringLiteral("vellor-demucs-")); };
    const Result<QString> made = co_await onWorker(makeFolder);
    if (!made) co_return fail(Error::other(Kind::fileSystem, made.error()));
    // Recorded before the check for a cancel, because an early return must still leave the
    // folder's path for the cleanup.
    run->workFolder = *made;
    if (stopped()) co_return fail(cancelledError());

    const QString inputFile = run->inputFile;
    // The copy keeps the input's file name because findDemucsOutput later looks for a result
    // folder named after it.
    const QString fileName = QFileInfo(inputFile).fileName();
    const QString copy = run->workFolder + QLatin1Char('/') + fileName;
    auto copyInput = [inputFile, copy]() -> Status {
        return copyFile(inputFile, copy);
    };
    const Status copied = co_await onWorker(copyInput);
    // Asked before the copy's own result, so a cancelled run reports the cancel even if the copy
    // failed as well. The waits for Demucs and for the install follow the same order.
    if (stopped()) co_return fail(cancelledError());
    if (!copied) co_return fail(Error::other(Kind::fileSystem, copied.error()));

    setPhase(0.05, QStringLiteral("Starting Demucs separation..."));
    run->job.state = SeparationJob::JobState::separating;
    publishJob(run->job);

    const auto python = findPythonPath();
    if (!python) co_return fail(python.error());
    // Lies inside the work folder, so Demucs' output disappears together with the input copy.
    const QString outputRoot = run->workFolder + QStringLiteral("/output");
    const Result<void, Error> ran = co_await runDemucs(*python, copy, outputRoot, run->model, generation);
    if (stopped()) co_return fail(cancelledError());
    if (!ran) co_return fail(ran.error());

    setPhase(0.85, QStringLiteral("Moving stems to library..."));
    run->job.state = SeparationJob::JobState::movingStems;
    publishJob(run->job);

    // With the songs directory "/Songs" and the id "abc" this is "/Songs/abc.vellor/stems".
    const QString stemsDir = run->songsDirectory + QLatin1Char('/') + run->songId + QStringLiteral(".vellor/stems");
    struct Installed {
        std::optional<Error> error;
        QStringList names;
    };
    const QString model = run->model;
    // Lookup and install share one trip to the worker. The lambda captures copies and calls only
    // static or free functions, so it doesn't depend on the service staying alive.
    auto install = [outputRoot, fileName, model, stemsDir]() -> Installed {
        const auto found = findDemucsOutput(outputRoot, fileName, model);
        if (!found) return {found.error(), {}};
        auto names = installStems(wavStemsIn(*found), stemsDir);
        if (!names) return {Error::other(Kind::fileSystem, names.error()), {}};
        return {std::nullopt, *names};
    };
    const Installed installed = co_await onWorker(install);
    if (stopped()) co_return fail(cancelledError());
    if (installed.error) co_return fail(*installed.error);
    for (const QString& name : installed.names)
        log(kTag, QStringLiteral("✅ Installed stem: ") + name + QStringLiteral(".wav"));

    setPhase(1.0, QStringLiteral("Separation complete!"));
    // Listeners see the complete state only briefly: separateAndInstall clears the job once the
    // work folder has been removed.
    run->job.state = SeparationJob::JobState::complete;
    run->job.outputDir = stemsDir;
    publishJob(run->job);
    log(kTag, QStringLiteral("✅ All %1 stems installed for '%2'").arg(installed.names.size()).arg(oneLine(run->title)));
    co_return stemsDir;
}

QCoro::Task<Result<void, Error>> StemSeparationService::runDemucs(QString python, QString inputFile, QString outputDir,
                                                                  QString model, quint64 generation) {
    // A reference into config_ is fine here because it is used only before the wait further down,
    // after which the service may be gone.
    const QString& home = config_.home;
    const QString env = condaEnvName;
    // A PATH search takes the first match, so the tools folder and the conda environments come
    // before the system folders. An empty inherited PATH is replaced by "/usr/bin:/bin", which
    // keeps the basic commands within reach and avoids an empty last entry.
    QStringList path{
        home + QStringLiteral("/vellor-tools/bin"),
        home + QStringLiteral("/miniconda3/envs/") + env + QStringLiteral("/bin"),
        home + QStringLiteral("/anaconda3/envs/") + env + QStringLiteral("/bin"),
        home + QStringLiteral("/miniforge3/envs/") + env + QStringLiteral("/bin"),
        home + QStringLiteral("/opt/miniconda3/envs/") + env + QStringLiteral("/bin"),
        home + QStringLiteral("/opt/anaconda3/envs/") + env + QStringLiteral("/bin"),
        QStringLiteral("/usr/local/bin"),
        config_.inheritedPath.isEmpty() ? QStringLiteral("/usr/bin:/bin") : config_.inheritedPath,
    };
    ProcessRequest req(python, {QStringLiteral("-m"), QStringLiteral("demucs"), QStringLiteral("-n"), model,
                                QStringLiteral("-o"), outputDir, inputFile});
    req.environment = {{QStringLiteral("PATH"), path.join(u':')}};
    req.timeout = config_.demucsTimeout;

    log(kTag, QStringLiteral("🚀 Running: %1 -m demucs -n %2 %3")
                  .arg(python, model, oneLine(QFileInfo(inputFile).fileName())));
    log(kTag, QStringLiteral("Output dir: ") + oneLine(outputDir));
    // Slots connected to changed() can call cancel() while the phase is being published. No child
    // is registered then for cancel() to reach, so without this check Demucs would still be
    // started.
    if (cancelledSince(generation))
        co_return fail(Error::other(Kind::cancelled, QStringLiteral("Separation cancelled")));

    const Result<ProcessResult, Error> ended =
        co_await runChild(std::move(req), QStringLiteral("Demucs"), QStringLiteral("Separation cancelled"), true);
    // Covers a cancel, a time-out and a failed start. A child that ran and ended badly arrives as
    // a result and is judged by succeeded() below.
    if (!ended) co_return fail(ended.error());
    const ProcessResult& r = *ended;
    if (!r.succeeded()) {
        // Everything Demucs wrote to standard error while it ran, progress
        // bars included: the reason sits at its end.
        QString message = text::decodeUtf8Strict(r.standardError);
        // No text although bytes are there means that the output could not be decoded. Truly empty
        // output leaves the message empty.
        if (message.isEmpty() && !r.standardError.isEmpty()) message = QStringLiteral("Unknown error");
        co_return fail(Error::demucsFailure(r.exitCode, message));
    }
    log(kTag, "✅ Demucs finished successfully");
    co_return {};
}

QCoro::Task<Result<ProcessResult, Error>> StemSeparationService::runChild(ProcessRequest request, QString name,
                                                                           QString cancelledText, bool followProgress) {
    // Read before the request is moved into the runner, because the time-out message needs it
    // afterwards.
    const std::chrono::milliseconds limit = request.timeout;
    auto runner = std::make_unique<ProcessRunner>(std::move(request), scheduler());
    // Only Demucs prints a bar worth following. The tempo script's standard error must not move
    // the published progress.
    if (followProgress)
        connect(runner.get(), &ProcessRunner::standardErrorReceived, this, &StemSeparationService::parseProgressChunk);
    QPointer<StemSeparationService> self(this);
    ProcessRunner* raw = runner.get();
    // Registered before the wait, since cancel() reaches only the children in this set. The set
    // does not own them: the unique_ptr in this frame does.
    runners_.insert(raw);
    ProcessResult r = co_await awaitProcess(*runner);
    // If the service was destroyed during the wait, runners_ went with it, so this has to come
    // before the erase.
    if (!self) co_return fail(Error::other(Kind::cancelled, cancelledText));
    runners_.erase(raw);

    using End = ProcessResult::End;
    switch (r.end) {
    case End::cancelled: co_return fail(Error::other(Kind::cancelled, cancelledText));
    case End::timedOut:
        co_return fail(Error::other(Kind::timedOut,
                                    QStringLiteral("%1 did not finish within %2 minutes").arg(name).arg(wholeMinutes(limit))));
    case End::failedToStart: co_return fail(Error::other(Kind::launchFailed, r.failure));
    // These ends still carry output and an exit code that the caller may want to report, so they
    // are passed on as results. The caller has to check succeeded() itself.
    case End::crashed:
    case End::exited:
    case End::outputTooLarge: break;
    }
    co_return r;
}

// ---------------------------------------------------------------- tempo and key

QCoro::Task<Result<StemSeparationService::BPMAndKey, Error>> StemSeparationService::detectBPMAndKey(QString audioFile) {
    const auto python = findPythonPath();
    if (!python) co_return fail(python.error());
    const QString script = config_.home + QStringLiteral("/RazAzazoz/vellor-tools-scripts/detect_bpm.py");
    // Failures of this method that have no exit code of their own use -1, here and below.
    if (!QFileInfo(script).isFile())
        co_return fail(Error::demucsFailure(-1, QStringLiteral("BPM script not found at ") + script));

    ProcessRequest req(*python, {script, audioFile});
    req.timeout = config_.scriptTimeout;
    // Its answer is two values: anything near a megabyte is no answer.
    constexpr qsizetype kMaxAnswer = 1024 * 1024;
    req.maxOutputBytes = kMaxAnswer;
    req.keptErrorBytes = 4096;
    log(kDetectTag, QStringLiteral("Running: %1 %2").arg(*python, script));
    const Result<ProcessResult, Error> ended = co_await runChild(
        std::move(req), QStringLiteral("BPM detection"), QStringLiteral("BPM detection cancelled"), false);
    if (!ended) co_return fail(ended.error());
    const ProcessResult& r = *ended;
    // Texts for a message or a log line: one line, a few hundred characters.
    const auto brief = [](const QString& text) { return text::shortened(oneLine(text.trimmed()), 300); };
    // Checked before succeeded(), so an oversized answer gets its own message instead of the
    // general one about a failed script.
    if (r.end == ProcessResult::End::outputTooLarge)
        co_return fail(Error::demucsFailure(-1, QStringLiteral("BPM detection failed: its output is larger than 1 MB")));
    const QString output = text::decodeUtf8Strict(r.standardOutput).trimmed();
    if (!r.succeeded())
        co_return fail(Error::demucsFailure(
            r.exitCode, QStringLiteral("BPM detection failed: ") + brief(text::lastLine(text::decodeUtf8Strict(r.standardError)))));

    // Expects an object such as {"bpm": 120.5, "key": "Am"}, and nothing but white space may
    // surround it on standard output.
    const auto parsed = json::tryParse(output.toStdString());
    if (parsed && parsed->is_object()) {
        const auto bpm = parsed->find("bpm");
        const auto key = parsed->find("key");
        // Each field is compared with end() and its type tested before its value is read. A
        // missing field or a wrong type ends in the parse error at the bottom, not in an
        // exception.
        if (bpm != parsed->end() && bpm->is_number() && std::isfinite(bpm->get<double>()) && key != parsed->end() &&
            key->is_string()) {
            // Held to the song's value table: a tempo out of its range is
            // no answer; a key longer than a key can be is none.
            if (!ranges::kTempo.contains(bpm->get<double>()))
                co_return fail(Error::demucsFailure(
                    -1, QStringLiteral("BPM detection failed: the tempo %1 is out of range (%2 to %3)")
                            .arg(QString::fromStdString(fmt::shortest(bpm->get<double>())),
                                 QString::fromStdString(fmt::shortest(ranges::kTempo.lo)),
                                 QString::fromStdString(fmt::shortest(ranges::kTempo.hi)))));
            QString keyText = QString::fromStdString(key->get<std::string>());
            // An overlong key is dropped whole, because a shortened one could read as a different
            // key. The tempo still stands, so callers must expect success with an empty key.
            if (RangeCheck::cut(keyText, ranges::kMaxKeyChars) > 0) keyText.clear();
            BPMAndKey found{bpm->get<double>(), keyText};
            log(kDetectTag, QStringLiteral("Detected: ") + fmt::qdecimal(found.bpm) + QStringLiteral(" BPM, key: ") +
                                oneLine(found.key));
            co_return found;
        }
    }
    // Reached by text that is not JSON, by JSON that is not an object, and by an object without a
    // usable bpm and key. The shortened output goes into the message to show what the script
    // printed.
    co_return fail(Error::demucsFailure(-1, QStringLiteral("Failed to parse BPM output: ") + brief(output)));
}

} // namespace vellor
