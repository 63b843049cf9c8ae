#pragma once
// The main window over the application state: builds the window (WindowHost),
// selects the library's first song when none is selected, opens the setup
// wizard when the tools are missing and setup never ran, shows the window and
// installs the stage keys for the life of the window. The arrow keys step
// through the live setlist here.
#include "app/window/StageKeyMonitor.h"
#include "app/window/WindowHost.h"

#include <QObject>

#include <memory>

namespace vellor {
class AppState;
}

namespace vellor::window {

class MainWindow : public QObject, private StageKeyTarget {
    Q_OBJECT
public:
    // `state` must outlive the window.
    explicit MainWindow(AppState& state, QObject* parent = nullptr);
    ~MainWindow() override;

    // Builds and shows the window; false (logged) when it cannot be built.
    bool open();

    WindowHost& host() { return host_; }

    // Makes entry `index` of the live setlist current: stops the transport,
    // moves the index, loads the entry (a click-only entry, or the library
    // song it names; none when the song is gone) and applies its mix. Does
    // not start playback.
    void stepToEntry(int index) override;

    // Whether the setup wizard opens at launch: while this user's tools
    // folder lacks the Python environment or Demucs and the setup was never
    // finished or skipped ("setupComplete").
    static bool setupNeeded();

private:
    StageState stageState() const override;
    void pause() override;
    void resume() override;
    void play() override;
    void selectFirstSongIfNone();

    AppState& state_;
    WindowHost host_;
    std::unique_ptr<StageKeyMonitor> keys_;
};

} // namespace vellor::window
