/*
 * Brings up the main window over the application state and hooks up the stage keys. open() runs
 * the steps in order, and the key monitor then gets this object as its StageKeyTarget. The
 * overrides read from AppState or forward to it, so no playback state is kept here.
 */
#include "app/window/MainWindow.h"

#include "app/library/SetupWizardModel.h"
#include "app/services/SetupManager.h"
#include "app/state/AppState.h"
#include "app/ui/SheetGuard.h"
#include "app/window/DetailScreen.h"

#include <QQmlApplicationEngine>

namespace vellor::window {

// The window's view numbers are the application state's views.
static_assert(int(AppState::AppView::library) == int(View::library));
// If either enum is reordered, the build stops here instead of a view number leading to the wrong
// screen.
static_assert(int(AppState::AppView::mixer) == int(View::mixer));
static_assert(int(AppState::AppView::setlist) == int(View::setlist));
static_assert(int(AppState::AppView::live) == int(View::live));
static_assert(int(AppState::AppView::settings) == int(View::settings));

MainWindow::MainWindow(AppState& state, QObject* parent) : QObject(parent), state_(state), host_(state) {}

// Members go in reverse order of declaration: keys_ before host_, whose engine supplied the
// SheetGuard the monitor was given.
MainWindow::~MainWindow() = default;

bool MainWindow::open() {
    // A failed load returns before a song is selected or the keys are hooked up, so keys_ stays
    // null.
    if (!host_.load()) return false;
    // The content is built (invisible behind the splash): the first song
    // loads while the splash shows.
    selectFirstSongIfNone();
    if (setupNeeded()) host_.openSetupWizard();
    host_.show();
    // The window's sheets, which hold the keys while open.
    const auto* sheets =
        host_.engine()->singletonInstance<ui::SheetGuard*>(qmlTypeId("Vellor.Ui", 1, 0, "SheetGuard"));
    // StageKeyTarget is a private base, so the conversion is made here, inside the class;
    // make_unique could not make it.
    keys_ = std::make_unique<StageKeyMonitor>(static_cast<StageKeyTarget&>(*this), sheets);
    return true;
}

bool MainWindow::setupNeeded() {
    return library::SetupWizardModel::setupNeeded(SetupManager::Config::defaults().toolsDir);
}

void MainWindow::selectFirstSongIfNone() {
    // Library order, not the sidebar's.
    if (!state_.selectedSong() && !state_.songs().empty()) state_.selectSong(state_.songs().front());
}

StageState MainWindow::stageState() const {
    StageState s;
    s.isPlaying = state_.isPlaying();
    s.isPaused = state_.isPaused();
    s.hasSelectedSong = state_.selectedSong().has_value();
    s.isDummyMode = state_.isDummyMode();
    s.isLiveMode = state_.isLiveMode();
    s.entryIndex = state_.activeSetlistEntryIndex();
    // With no active setlist, entryCount keeps StageState's default.
    if (const auto& setlist = state_.activeSetlist()) s.entryCount = static_cast<int>(setlist->entries.size());
    return s;
}

void MainWindow::pause() { state_.pause(); }
void MainWindow::resume() { state_.resume(); }
void MainWindow::play() { state_.play(); }

void MainWindow::stepToEntry(int index) { (void)state_.goToEntry(index); }

} // namespace vellor::window
