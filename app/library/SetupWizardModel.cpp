/*
 * Turns the state of a SetupManager into the cards, footer and button actions the setup wizard
 * shows. appear() must run first: it makes the manager and forwards its changed signal, and until
 * then the cards read as not installed and the actions do nothing. After that the getters work out
 * their answer from the manager on every read, so nothing is cached here that could go stale. The
 * install actions pass through busy(), while finish() only records the flag and asks to be closed.
 */
#include "app/library/SetupWizardModel.h"

#include "app/state/AppState.h"
#include "app/ui/Palette.h"

#include <QFileInfo>
#include <QSettings>

namespace vellor::library {

namespace {

using State = SetupManager::State;

struct CardText {
    // The key for looking the tool up in the manager. An id the manager doesn't know leaves the
    // card at "notInstalled" and makes install() ignore it.
    const char* id;
    const char* symbol;
    const char* title;
    const char* description;
};

// The five tools, always in this order.
constexpr CardText kCards[] = {
    {"python", "chevron.left.forwardslash.chevron.right", "Python Environment", "Virtual environment for AI tools"},
    {"demucs", "waveform.path.ecg", "Demucs (AI Stem Separation)", "Separates songs into individual instrument stems"},
    // The analysis runs in our own analyser; the card keeps its id.
    {"librosa", "waveform.badge.magnifyingglass", "vellor-analyze (Audio Analysis)", "Detects BPM, key, and song sections"},
    {"ffmpeg", "arrow.triangle.2.circlepath", "FFmpeg (Audio Conversion)", "Converts MP3, M4A, FLAC, and more to WAV"},
    {"ytdlp", "arrow.down.circle", "yt-dlp (URL Downloads)", "Downloads audio from YouTube, SoundCloud, etc."},
};

// Shared by all wizard models in the process. appear() takes a copy, so a new value reaches the
// next manager and leaves the current one as it is.
std::optional<SetupManager::Config>& managerConfig() {
    static std::optional<SetupManager::Config> config;
    return config;
}

// Both tests are needed, because a directory can carry the execute permission too. A symbolic link
// counts when its target is an executable file.
bool executableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

// A pure function of five flags, tested in order: running beats everything, then completion, then
// errors. Example: stopped after a start, core tools missing and one failure gives issues, the
// finish buttons, retryFailed true and finishReady false. The same failure with the core tools
// present gives retryFailed false and finishReady true, so an optional tool's failure doesn't hold
// the user back.
SetupFooter setupFooter(bool isRunning, bool allComplete, bool hasStarted, bool coreComplete, bool hasErrors) {
    SetupFooter f;
    using S = SetupFooter::Status;
    using B = SetupFooter::Buttons;
    f.status = isRunning ? S::running : allComplete ? S::allSet : hasErrors ? S::issues : S::none;
    if (isRunning) {
        f.buttons = B::none;
    } else if (allComplete || (hasStarted && (coreComplete || hasErrors))) {
        // Retry only what failed; before anything failed, the user still has
        // Skip Setup and Install All.
        f.buttons = B::finish;
        f.retryFailed = hasErrors && !coreComplete;
        f.finishReady = coreComplete;
    } else {
        f.buttons = B::start;
    }
    return f;
}

SetupWizardModel::~SetupWizardModel() {
    // An install under way goes on; it only stops redrawing this view.
    if (manager_) disconnect(manager_.get(), nullptr, this, nullptr);
}

void SetupWizardModel::setManagerConfig(std::optional<SetupManager::Config> config) {
    managerConfig() = std::move(config);
}

bool SetupWizardModel::setupComplete() { return QSettings().value(QLatin1String(kSetupCompleteKey)).toBool(); }

bool SetupWizardModel::setupNeeded(const QString& toolsDir) {
    // One missing tool is enough. The stored flag still wins, so a user who skipped is not asked
    // again even though the tools are absent.
    const bool toolsMissing = !executableFile(toolsDir + QStringLiteral("/bin/python3")) ||
                              !executableFile(toolsDir + QStringLiteral("/bin/demucs"));
    return toolsMissing && !setupComplete();
}

void SetupWizardModel::appear() {
    // The previous manager may still be installing, and its signals must not redraw cards that now
    // describe the new one.
    if (manager_) disconnect(manager_.get(), nullptr, this, nullptr);
    SetupManager::Config config = managerConfig().value_or(SetupManager::Config::defaults());
    // A scheduler given in the config is kept; the application's fills in only when none was set.
    if (!config.scheduler && app()) config.scheduler = &app()->scheduler();
    manager_ = SetupManager::create(std::move(config));
    connect(manager_.get(), &SetupManager::changed, this, &SetupWizardModel::changed);
    // Listeners drop the old manager's state at once. The connection is made before
    // checkExisting() so that changes reported during the check reach the view.
    emit changed();
    manager_->checkExisting();
}

void SetupWizardModel::installAll() {
    if (manager_ && !busy()) manager_->installAll();
}

void SetupWizardModel::retryFailed() {
    if (manager_ && !busy()) manager_->retryFailed();
}

void SetupWizardModel::install(const QString& id) {
    if (manager_ && !busy() && manager_->component(id)) manager_->installSingle(id);
}

void SetupWizardModel::finish() {
    // Stored before the signal, so a host that asks setupComplete() while closing the sheet
    // already reads true.
    QSettings().setValue(QLatin1String(kSetupCompleteKey), true);
    emit dismissRequested();
}

bool SetupWizardModel::busy() const {
    if (!manager_) return false;
    if (manager_->isRunning()) return true;
    // A single card's install is recognised by its component's state, in case isRunning() covers
    // only a whole run.
    for (const QString& id : SetupManager::componentIds())
        if (manager_->component(id)->state.state == State::installing) return true;
    return false;
}

SetupFooter SetupWizardModel::footer() const {
    // The default footer has no status and the start buttons.
    if (!manager_) return {};
    return setupFooter(manager_->isRunning(), manager_->allComplete(), manager_->hasStarted(),
                       manager_->coreComplete(), manager_->hasErrors());
}

QVariantList SetupWizardModel::cards() const {
    using namespace ui::palette;
    // Worked out once before the loop, so all cards agree on whether their buttons are enabled.
    const bool waiting = busy();
    QVariantList out;
    for (const auto& text : kCards) {
        SetupCard card;
        card.id = QLatin1String(text.id);
        card.symbol = QLatin1String(text.symbol);
        card.title = QLatin1String(text.title);
        card.description = QLatin1String(text.description);
        // Null without a manager or for an unknown id. The state then falls back to notInstalled,
        // so the error case below, which reads through c, is reached only with a component.
        const SetupManager::Component* c = manager_ ? manager_->component(card.id) : nullptr;
        const State state = c ? c->state.state : State::notInstalled;
        card.state = manager_ ? manager_->stateName(card.id) : QStringLiteral("notInstalled");
        switch (state) {
        case State::notInstalled: card.tint = ui::secondaryText(); break;
        case State::installing:
            card.tint = ui::toColor(systemOrange);
            card.badge = QStringLiteral("INSTALLING");
            break;
        case State::installed:
            card.tint = ui::toColor(systemGreen);
            card.badge = QStringLiteral("INSTALLED");
            break;
        case State::skipped: card.tint = ui::withAlpha(ui::secondaryText(), 0.5); break;
        case State::error:
            card.tint = ui::toColor(systemRed);
            card.badge = QStringLiteral("FAILED");
            // The installer's own output is preferred; the shorter message stands in only when
            // there was none.
            card.details = c->state.output.isEmpty() ? c->state.message.trimmed() : c->state.output;
            // The reason is sought in output and message together, with a line break so the end of
            // one can't run into the start of the other. If the analyser's result equals the
            // reason given for no text at all, nothing specific was recognised and its own wording
            // replaces it.
            card.message = installFailureReason(c->state.output + QLatin1Char('\n') + c->state.message);
            // The analyser is ours, not a download: its check failing has a cause of its own.
            if (card.id == QLatin1String("librosa") && card.message == installFailureReason(QString()))
                card.message = QStringLiteral("The audio analyser did not run on this computer");
            break;
        }
        card.actionEnabled = !waiting;
        out.push_back(QVariant::fromValue(card));
    }
    return out;
}

QString SetupWizardModel::footerStatus() const {
    switch (footer().status) {
    case SetupFooter::Status::none: return {};
    case SetupFooter::Status::running: return QStringLiteral("running");
    case SetupFooter::Status::allSet: return QStringLiteral("allSet");
    case SetupFooter::Status::issues: return QStringLiteral("issues");
    }
    return {};
}

QString SetupWizardModel::statusText() const { return manager_ ? manager_->currentStatus() : QString(); }

QString SetupWizardModel::footerButtons() const {
    switch (footer().buttons) {
    case SetupFooter::Buttons::none: return QStringLiteral("none");
    case SetupFooter::Buttons::start: return QStringLiteral("start");
    case SetupFooter::Buttons::finish: return QStringLiteral("finish");
    }
    return {};
}

QString SetupWizardModel::finishText() const {
    return footer().finishReady ? QStringLiteral("Get Started") : QStringLiteral("Continue Anyway");
}

} // namespace vellor::library
