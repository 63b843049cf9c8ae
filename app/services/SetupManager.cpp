/*
 * Runs the checks and installs behind the setup wizard and records the outcome per component. The
 * queued operations first take a turn on one process-wide queue, then work through runSingle,
 * which calls the install step for the id and puts Python first where it is needed. Steps start
 * child processes through runProcess, but judge success mostly by whether an executable file
 * exists afterwards. Results go into components_ through setState, whose signals let the wizard
 * follow. The private install steps neither take a turn nor keep the manager alive: they rely on
 * the calling operation for both.
 */
#include "app/services/SetupManager.h"

#include "app/services/ProcessAwait.h"
#include "app/services/ScriptLocator.h"
#include "app/services/SerialQueue.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vellor {

namespace {

constexpr auto kTag = "Setup";
const QString kAnalysisScript = QStringLiteral("analyze_sections.py");
// Characters of output kept in the one-line error message; the error's details use lastLines
// instead.
constexpr int kErrorTail = 200;

// One queue for the whole process: it guards the tools folder, whichever
// manager asks.
SerialQueue& toolsFolderQueue() {
    // A function-local static is built on first use and shared by all managers. Each operation
    // keeps the turn it acquires as a local, so the turn lasts through every co_await until that
    // operation ends.
    static SerialQueue queue;
    return queue;
}

QString installFailed(const QString& output) {
    return QStringLiteral("Installation failed: ") + text::lastCharacters(output, kErrorTail);
}

// The installer's last lines, whole.
QString lastLines(const QString& output) {
    // Trimming the whole text first keeps trailing newlines from counting as lines. Empty output
    // gives one empty line, so the result is an empty string.
    QStringList lines = output.trimmed().split(QLatin1Char('\n'));
    // With 15 lines and a limit of 12, mid(3) drops the first three and keeps the rest.
    if (lines.size() > SetupManager::kOutputLines) lines = lines.mid(lines.size() - SetupManager::kOutputLines);
    for (QString& line : lines) line = line.trimmed();
    return lines.join(QLatin1Char('\n'));
}

// The name becomes Python code: only identifiers joined by dots.
bool isModuleName(const QString& name) {
    // "librosa" and "librosa.core" match; an empty name, "1x", "a..b" and "os; x" do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*$"));
    return pattern.match(name).hasMatch();
}

// Only decides whether installDemucs falls back to the default PyTorch index. A rerun where pip
// finds the packages already present counts as success.
bool pipSucceeded(const QString& output) {
    return output.contains(QLatin1String("Successfully installed")) ||
           output.contains(QLatin1String("already satisfied"));
}

} // namespace

// The tests run from specific to general and the first match wins, so their order is part of the
// result. Matching ignores case.
QString installFailureReason(const QString& output) {
    const auto has = [&output](const char* words) { return output.contains(QLatin1String(words), Qt::CaseInsensitive); };
    if (has("No space left on device") || has("[Errno 28]") || has("Disk quota exceeded"))
        return QStringLiteral("The disk is full: free some space and retry");
    // Must come before the "No matching distribution" test: without a network pip prints its
    // connection errors and then also says that it found no matching version. "Read timed out"
    // must likewise be caught here, before the general "timed out" test below.
    if (has("Name or service not known") || has("Temporary failure in name resolution") ||
        has("Failed to establish a new connection") || has("Network is unreachable") || has("Connection refused") ||
        has("Connection timed out") || has("Read timed out") || has("ProxyError") || has("SSLError") ||
        has("No route to host") || has("connection broken"))
        return QStringLiteral("No network access to the Python package index (pypi.org)");
    if (has("Permission denied") || has("[Errno 13]") || has("Read-only file system"))
        return QStringLiteral("No permission to write the tools folder");
    // Matches the message installPython sets when no interpreter worked, so this function can be
    // given the app's own error texts as well as installer output.
    if (has("sudo apt-get install python3"))
        return QStringLiteral("Python is missing: install python3 and python3-venv");
    if (has("No matching distribution found") || has("Could not find a version that satisfies"))
        return QStringLiteral("The package index has no version for this computer's Python");
    // Matches the "pip not found in venv" message from beginPipInstall.
    if (has("pip not found")) return QStringLiteral("The Python environment has no pip: install Python first");
    // Catches the timeouts that none of the network phrases above has claimed.
    if (has("timed out") || has("time-out") || has("timeout")) return QStringLiteral("The installer took too long and was stopped");
    return QStringLiteral("The installer stopped with an error");
}

const QStringList& SetupManager::componentIds() {
    // The order is relied on twice: the accessors python() to ytdlp() read components_ by
    // position, and installAll walks this list, so Python comes before the rows that need it.
    static const QStringList ids{QStringLiteral("python"), QStringLiteral("demucs"), QStringLiteral("librosa"),
                                 QStringLiteral("ffmpeg"), QStringLiteral("ytdlp")};
    return ids;
}

SetupManager::Config SetupManager::Config::forHome(const QString& home) {
    Config c;
    c.home = home;
    c.toolsDir = home + QStringLiteral("/vellor-tools");
    c.interpreters = {QStringLiteral("/usr/bin/python3"), QStringLiteral("/usr/local/bin/python3")};
    // The tools folder comes first, so a tool or link placed there wins over the system's copy of
    // the same name.
    c.searchDirs = {c.toolsDir + QStringLiteral("/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                    home + QStringLiteral("/.local/bin")};
    c.inheritedPath = qEnvironmentVariable("PATH");
    c.resourceDir = paths::resourceDir();
    c.dataRoot = paths::dataRoot();
    c.analysisPythons = sectionPythons(c.toolsDir);
    c.cpuWheelIndex = QStringLiteral("https://download.pytorch.org/whl/cpu");
    return c;
}

SetupManager::Config SetupManager::Config::defaults() { return forHome(paths::home()); }

std::shared_ptr<SetupManager> SetupManager::create(Config config) {
    // The constructor is private, so std::make_shared cannot reach it. A shared_ptr owner is
    // required, because the operations call shared_from_this().
    return std::shared_ptr<SetupManager>(new SetupManager(std::move(config)));
}

SetupManager::SetupManager(Config config) : config_(std::move(config)) {
    // The count must match componentIds() and the size of components_.
    for (int i = 0; i < 5; ++i) components_[i].id = componentIds()[i];
}

SetupManager::~SetupManager() = default;

// The pointer refers into components_, so it is valid only as long as the manager lives, and it
// shows later state changes.
const SetupManager::Component* SetupManager::component(const QString& id) const {
    for (const auto& c : components_)
        if (c.id == id) return &c;
    return nullptr;
}

SetupManager::Component& SetupManager::mutableComponent(const QString& id) {
    for (auto& c : components_)
        if (c.id == id) return c;
    // Reaching this is undefined behaviour, so an id must be one of componentIds(). Ids from
    // outside go through component(), which returns null instead.
    Q_UNREACHABLE();
}

// yt-dlp is the one optional part: skipping it still counts as complete, while the other four must
// be installed.
bool SetupManager::allComplete() const {
    const auto done = [](const Component& c) { return c.state.state == State::installed; };
    return done(python()) && done(demucs()) && done(librosa()) && done(ffmpeg()) &&
           (done(ytdlp()) || ytdlp().state.state == State::skipped);
}

bool SetupManager::coreComplete() const {
    return python().state.state == State::installed && demucs().state.state == State::installed;
}

bool SetupManager::hasErrors() const {
    for (const auto& c : components_)
        if (c.state.state == State::error) return true;
    return false;
}

QString SetupManager::stateName(const QString& id) const {
    const Component* c = component(id);
    if (!c) return {};
    switch (c->state.state) {
    case State::notInstalled: return QStringLiteral("notInstalled");
    case State::installing: return QStringLiteral("installing");
    case State::installed: return QStringLiteral("installed");
    case State::skipped: return QStringLiteral("skipped");
    case State::error: return QStringLiteral("error");
    }
    return {};
}

QString SetupManager::errorMessage(const QString& id) const {
    const Component* c = component(id);
    return c && c->state.state == State::error ? c->state.message : QString();
}

// The new state is stored before the signals go out, so a slot that reads the component sees it. A
// message is kept only for an error.
void SetupManager::setState(const QString& id, ComponentState state) {
    Component& c = mutableComponent(id);
    c.state = std::move(state);
    if (c.state.state != State::error) c.state.message.clear();
    emit componentChanged(id);
    emit changed();
}

void SetupManager::setStatus(const QString& status) {
    currentStatus_ = status;
    // Both signals are needed: statusChanged carries the text, while the currentStatus property is
    // declared with changed as its notifier.
    emit statusChanged(status);
    emit changed();
}

// Set around installAll and retryFailed only; checkExisting and installSingle leave it alone.
void SetupManager::setRunning(bool running) {
    isRunning_ = running;
    emit changed();
}

void SetupManager::setStarted() {
    // Goes from false to true once and is not set back, so repeated calls emit nothing.
    if (hasStarted_) return;
    hasStarted_ = true;
    emit changed();
}

QString SetupManager::toolPath(const QString& relative) const { return config_.toolsDir + QLatin1Char('/') + relative; }

bool SetupManager::isExecutableFile(const QString& path) const {
    // A link whose target is gone is not a file and gives false. A new QFileInfo for each call
    // means that a file an installer has just created is seen.
    const QFileInfo info(path); // follows symbolic links
    return info.isFile() && info.isExecutable();
}

std::optional<QString> SetupManager::findExecutable(const QString& name) const {
    // A result from ownYtdlp() is returned ahead of the search places; without one, yt-dlp is
    // looked up like any other tool.
    if (name == QLatin1String("yt-dlp"))
        if (auto own = ownYtdlp()) return own;
    for (const QString& dir : config_.searchDirs) {
        const QString path = dir + QLatin1Char('/') + name;
        if (isExecutableFile(path)) return path;
    }
    return std::nullopt;
}

// The parameters are taken by value because a coroutine may outlive its caller's temporaries;
// copies live in its frame.
QCoro::Task<ProcessResult> SetupManager::runProcess(QString program, QStringList arguments,
                                                    std::chrono::milliseconds timeout) {
    ProcessRequest req(std::move(program), std::move(arguments));
    // Children get the tools folder's search path and the configured home, so a Config for another
    // home also redirects what they read from HOME.
    req.environment = {{QStringLiteral("PATH"), toolsSearchPath(config_.toolsDir, config_.inheritedPath)},
                       {QStringLiteral("HOME"), config_.home}};
    req.timeout = timeout;
    co_return co_await runProcessAsync(std::move(req), config_.scheduler ? *config_.scheduler : realScheduler());
}

QCoro::Task<bool> SetupManager::checkPythonPackage(QString package) {
    // The name is pasted into the Python command below, so it is checked before anything is
    // started.
    if (!isModuleName(package)) co_return false;
    if (!isExecutableFile(pythonPath())) co_return false;
    // This is not a queued operation, so it must keep the manager alive itself while the child
    // runs.
    auto self = shared_from_this();
    // Python runs the statements in order, so an import that raises an error ends the command
    // before the print.
    const QStringList args{QStringLiteral("-c"), QStringLiteral("import ") + package + QStringLiteral("; print('ok')")};
    const ProcessResult r = co_await runProcess(pythonPath(), args, config_.commandTimeout);
    // The last line the child printed on standard output: a failed import
    // never gets there, and its traceback (which may well contain "ok") goes
    // to standard error.
    const QStringList lines = r.stdoutText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Output of "loading\nok\n" splits into "loading" and "ok" and gives true, so text printed by
    // the module while importing does no harm. A child that printed nothing gives false.
    co_return !lines.isEmpty() && lines.last().trimmed() == QLatin1String("ok");
}

QCoro::Task<AnalyserCheck> SetupManager::probeAnalyser() {
    auto self = shared_from_this();
    AnalysisServiceConfig check;
    // These Pythons may include the system's, so the check can succeed with no environment in the
    // tools folder.
    check.pythonCandidates = config_.analysisPythons;
    check.scriptPlaces = ScriptPlaces{config_.resourceDir, config_.toolsDir, config_.dataRoot};
    check.runTimeout = config_.commandTimeout;
    check.scheduler = config_.scheduler;
    std::vector<std::pair<QString, QString>> environment;
    // The same PATH and HOME as in runProcess, which this check does not go through.
    environment.emplace_back(QStringLiteral("PATH"), toolsSearchPath(config_.toolsDir, config_.inheritedPath));
    environment.emplace_back(QStringLiteral("HOME"), config_.home);
    co_return co_await checkAnalyser(std::move(check), std::move(environment));
}

QCoro::Task<> SetupManager::checkExisting() {
    auto self = shared_from_this();
    auto turn = co_await toolsFolderQueue().acquire();
    setStatus(QStringLiteral("Checking installed tools..."));
    // The file-based rows are only raised to installed here; when nothing is found they keep their
    // state, including an earlier error. Only the analysis row is set either way.
    if (isExecutableFile(pythonPath())) setState(QStringLiteral("python"), {State::installed, {}});
    if (isExecutableFile(toolPath(QStringLiteral("bin/demucs")))) setState(QStringLiteral("demucs"), {State::installed, {}});
    // The analysis needs no tools folder: its check runs whatever Python
    // the analysis would use.
    const bool analysis = (co_await probeAnalyser()).works;
    setState(QStringLiteral("librosa"), {analysis ? State::installed : State::notInstalled, {}});
    // Any copy in the search places will do, so a system FFmpeg counts before it has been linked
    // into the tools folder.
    if (findExecutable(QStringLiteral("ffmpeg"))) setState(QStringLiteral("ffmpeg"), {State::installed, {}});
    if (findExecutable(QStringLiteral("yt-dlp"))) setState(QStringLiteral("ytdlp"), {State::installed, {}});
    setStatus(QString());
}

QCoro::Task<> SetupManager::installAll() {
    auto self = shared_from_this();
    auto turn = co_await toolsFolderQueue().acquire();
    setStarted();
    setRunning(true);
    for (const QString& id : componentIds()) {
        // The state is read anew for each id, because an earlier step can change it: if
        // installPython empties the folder and Demucs drops to notInstalled, the loop then
        // installs it. It calls runSingle and not installSingle, which would wait for the turn
        // already held here. A failed row does not stop the loop.
        if (component(id)->state.state != State::installed) co_await runSingle(id);
    }
    setRunning(false);
}

QCoro::Task<> SetupManager::retryFailed() {
    auto self = shared_from_this();
    auto turn = co_await toolsFolderQueue().acquire();
    setRunning(true);
    // The copy fixes which rows are retried: those in error at the start. Each is run once, even
    // if it fails again or its state changes during the run.
    const std::array<Component, 5> snapshot = components_;
    for (const Component& c : snapshot) {
        if (c.state.state == State::error) co_await runSingle(c.id);
    }
    setRunning(false);
}

QCoro::Task<> SetupManager::installSingle(QString id) {
    auto self = shared_from_this();
    auto turn = co_await toolsFolderQueue().acquire();
    co_await runSingle(std::move(id));
}

// The caller must hold the queue's turn and a shared_ptr to the manager. An id outside the known
// five installs nothing.
QCoro::Task<> SetupManager::runSingle(QString id) {
    setStarted();
    if (id == QLatin1String("python")) {
        co_await installPython();
    } else if (id == QLatin1String("demucs") || id == QLatin1String("librosa") || id == QLatin1String("ytdlp")) {
        // The outcome of installPython is not tested here: if it failed, the pip-based installs
        // stop in beginPipInstall with an error of their own. The analysis row also goes through
        // this step.
        if (python().state.state != State::installed) co_await installPython();
        if (id == QLatin1String("demucs")) co_await installDemucs();
        else if (id == QLatin1String("librosa")) co_await installLibrosa();
        else co_await installYtdlp();
    } else if (id == QLatin1String("ffmpeg")) {
        co_await installFFmpeg();
    }
}

QCoro::Task<> SetupManager::installPython() {
    const QString python = QStringLiteral("python");
    setState(python, {State::installing, {}});
    setStatus(QStringLiteral("Setting up Python environment..."));
    // Made before any interpreter is tried, so the "bin" folder that installFFmpeg links into
    // exists even when no interpreter is found.
    QDir().mkpath(toolPath(QStringLiteral("bin")));

    bool reset = false;
    std::optional<QString> builtWith;
    for (const QString& interpreter : config_.interpreters) {
        // An absent interpreter is skipped without emptying the folder; only one that was tried
        // and failed leads to a reset.
        if (!isExecutableFile(interpreter)) continue;
        setStatus(QStringLiteral("Creating Python environment with ") + interpreter + QStringLiteral("..."));
        const QStringList venv{QStringLiteral("-m"), QStringLiteral("venv"), config_.toolsDir};
        // The process result is not used: the python3 and pip3 files tested next decide. A timeout
        // or a failed start therefore shows up as missing files.
        co_await runProcess(interpreter, venv, config_.commandTimeout);
        if (isExecutableFile(pythonPath())) {
            if (isExecutableFile(pipPath())) {
                builtWith = interpreter;
                break;
            }
            // The environment has Python but no pip, so Python's bundled ensurepip module gets one
            // chance to add it before the folder is given up.
            setStatus(QStringLiteral("Installing pip..."));
            const QStringList ensurepip{QStringLiteral("-m"), QStringLiteral("ensurepip"), QStringLiteral("--upgrade")};
            co_await runProcess(pythonPath(), ensurepip, config_.commandTimeout);
            if (isExecutableFile(pipPath())) {
                builtWith = interpreter;
                break;
            }
        }
        // This interpreter gave no environment with pip: start the next one
        // on an empty folder.
        QDir(config_.toolsDir).removeRecursively();
        QDir().mkpath(config_.toolsDir);
        // Also set after the last interpreter fails, so the recheck below runs whether or not an
        // environment was built in the end.
        reset = true;
    }

    if (builtWith) {
        setState(python, {State::installed, {}});
        log(kTag, QStringLiteral("✅ Python venv created with ") + *builtWith);
    } else {
        setState(python, ComponentState::error(
                             QStringLiteral("Could not set up Python. Install it with: sudo apt-get install python3 python3-venv")));
        log(kTag, "❌ All Python install methods failed");
    }
    // Runs after the Python row has its final state, and under the turn the calling operation
    // already holds.
    if (reset) co_await recheckAfterReset();
}

// A reset emptied the tools folder: what was installed there may be gone.
QCoro::Task<> SetupManager::recheckAfterReset() {
    const auto demote = [this](const QString& id, bool present) {
        // Only installed rows are lowered; an error or an install in progress keeps its state.
        if (component(id)->state.state == State::installed && !present) setState(id, {State::notInstalled, {}});
    };
    demote(QStringLiteral("demucs"), isExecutableFile(toolPath(QStringLiteral("bin/demucs"))));
    // The search covers the system folders too: if the link in the tools folder is gone but
    // /usr/bin/ffmpeg exists, the row stays installed.
    demote(QStringLiteral("ffmpeg"), findExecutable(QStringLiteral("ffmpeg")).has_value());
    demote(QStringLiteral("ytdlp"), findExecutable(QStringLiteral("yt-dlp")).has_value());
    // Tested first because this check runs the analyser, which costs far more than the file
    // lookups above.
    if (librosa().state.state == State::installed) {
        demote(QStringLiteral("librosa"), (co_await probeAnalyser()).works);
    }
}

QCoro::Task<> SetupManager::installDemucs() {
    const QString id = QStringLiteral("demucs");
    // On false the row already carries its error, so nothing more is to be reported.
    if (!beginPipInstall(id, QStringLiteral("Installing PyTorch (CPU)... This may take a few minutes."))) co_return;
    const QStringList torch{QStringLiteral("install"), QStringLiteral("torch"), QStringLiteral("torchaudio")};
    // Gives "install torch torchaudio --index-url <cpuWheelIndex>". PyTorch goes in before Demucs
    // because pip keeps an installed package that meets a requirement, so the processor-only build
    // is not replaced by the default one.
    const QStringList cpuTorch{torch + QStringList{QStringLiteral("--index-url"), config_.cpuWheelIndex}};
    const ProcessResult cpu = co_await runProcess(pipPath(), cpuTorch, config_.pipTimeout);
    if (!pipSucceeded(cpu.text())) {
        log(kTag, "⚠️ CPU torch failed, trying default torch...");
        // The result is not examined: if PyTorch is still missing, the Demucs install below asks
        // pip for it again as a dependency, and the row is judged after that.
        co_await runProcess(pipPath(), torch, config_.pipTimeout);
    }
    setStatus(QStringLiteral("Installing Demucs (AI stem separation)..."));
    const QStringList demucs{QStringLiteral("install"), QStringLiteral("demucs")};
    const ProcessResult r = co_await runProcess(pipPath(), demucs, config_.pipTimeout);
    finishPipInstall(id, QStringLiteral("bin/demucs"), QStringLiteral("Demucs"), r);
}

// The "librosa" row stands for the audio analysis the app runs locally: the
// analyser's own check through the tools folder's Python. Nothing is
// installed with pip for it.
QCoro::Task<> SetupManager::installLibrosa() {
    const QString id = QStringLiteral("librosa");
    setState(id, {State::installing, {}});
    setStatus(QStringLiteral("Checking audio analysis..."));
    const AnalyserCheck probe = co_await probeAnalyser();
    if (probe.works) {
        setState(id, {State::installed, {}});
        copyAnalysisScript();
        log(kTag, "✅ Audio analysis ready");
    } else {
        // The message holds the last 200 characters and the details at most 12 whole lines; the
        // log gets the full output.
        setState(id, ComponentState::error(installFailed(probe.output), lastLines(probe.output)));
        log(kTag, QStringLiteral("❌ Audio analysis failed: ") + probe.output);
    }
}

void SetupManager::copyAnalysisScript() {
    const QString target = toolPath(kAnalysisScript);
    // A script that is already in the tools folder is kept and not updated from the resources.
    if (QFileInfo::exists(target)) return;
    const QString source = config_.resourceDir + QLatin1Char('/') + kAnalysisScript;
    // With an empty resourceDir the source would be "/analyze_sections.py", at the root of the
    // file system.
    if (config_.resourceDir.isEmpty() || !QFileInfo(source).isFile()) return;
    // A failed copy is not logged and does not change the row, which installLibrosa has already
    // marked installed.
    if (QFile::copy(source, target)) log(kTag, "Copied analyze_sections.py to vellor-tools");
}

QCoro::Task<> SetupManager::installYtdlp() {
    const QString id = QStringLiteral("ytdlp");
    if (!beginPipInstall(id, QStringLiteral("Installing yt-dlp (URL downloads)..."))) co_return;
    const QStringList ytdlp{QStringLiteral("install"), QStringLiteral("yt-dlp")};
    const ProcessResult r = co_await runProcess(pipPath(), ytdlp, config_.pipTimeout);
    // Looks for the command in the tools folder itself, so a system yt-dlp, which checkExisting
    // accepts, does not make this install count as done.
    finishPipInstall(id, QStringLiteral("bin/yt-dlp"), QStringLiteral("yt-dlp"), r);
}

bool SetupManager::beginPipInstall(const QString& id, const QString& status) {
    setState(id, {State::installing, {}});
    setStatus(status);
    // The row is set to installing before this test, so watchers see the attempt even when it ends
    // at once in an error.
    if (isExecutableFile(pipPath())) return true;
    setState(id, ComponentState::error(QStringLiteral("pip not found in venv")));
    return false;
}

// Judged by the command the install should have left, not by pip's words.
void SetupManager::finishPipInstall(const QString& id, const QString& command, const QString& name,
                                    const ProcessResult& result) {
    // A command left by an earlier install counts too, so the row can be installed although this
    // pip run reported a problem.
    if (isExecutableFile(toolPath(command))) {
        setState(id, {State::installed, {}});
        log(kTag, QStringLiteral("✅ ") + name + QStringLiteral(" installed"));
    } else {
        const QString output = result.text();
        setState(id, ComponentState::error(installFailed(output), lastLines(output)));
        log(kTag, QStringLiteral("❌ ") + name + QStringLiteral(" failed: ") + output);
    }
}

QCoro::Task<> SetupManager::installFFmpeg() {
    const QString id = QStringLiteral("ffmpeg");
    setState(id, {State::installing, {}});
    setStatus(QStringLiteral("Setting up FFmpeg..."));
    // Nothing is downloaded: FFmpeg must already be in one of the search places, and this step
    // only links it.
    const std::optional<QString> found = findExecutable(QStringLiteral("ffmpeg"));
    if (!found) {
        setState(id, ComponentState::error(QStringLiteral("FFmpeg not found. Install it with: sudo apt-get install ffmpeg")));
        co_return;
    }
    const QString linkedFFmpeg = toolPath(QStringLiteral("bin/ffmpeg"));
    // The tools folder is searched first, so on a second run the link itself is found. Going on
    // would then delete it and create a link that points to itself.
    if (*found != linkedFFmpeg) {
        // QFile::link does not replace an existing file, so a broken link or a file that is not
        // executable must go first.
        QFile::remove(linkedFFmpeg);
        QFile::link(*found, linkedFFmpeg); // fails quietly without a "bin" folder
    }
    // yt-dlp, pointed at the tools folder, wants ffprobe beside ffmpeg.
    const QString resolved = QFileInfo(*found).canonicalFilePath();
    // Uses the folder of the real file: a link in the tools folder to /usr/bin/ffmpeg leads to
    // /usr/bin/ffprobe.
    const QString probe = QFileInfo(resolved).absolutePath() + QStringLiteral("/ffprobe");
    const QString linkedProbe = toolPath(QStringLiteral("bin/ffprobe"));
    // Resolved paths are compared, so a link that already leads to this ffprobe is left alone, as
    // is a real ffprobe beside a real ffmpeg in the tools folder. A missing or broken link
    // resolves to an empty path, which differs, and is made anew.
    if (isExecutableFile(probe) && QFileInfo(probe).canonicalFilePath() != QFileInfo(linkedProbe).canonicalFilePath()) {
        QFile::remove(linkedProbe);
        QFile::link(probe, linkedProbe);
    }
    // Does not depend on the links: a missing ffprobe or a failed link still leaves the row
    // installed, since an ffmpeg was found.
    setState(id, {State::installed, {}});
    log(kTag, QStringLiteral("✅ Using existing FFmpeg: ") + *found);
    co_return;
}

} // namespace vellor
