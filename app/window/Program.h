#pragma once
// The whole program, from the application object to the end of its event
// loop: one AppState, the main window over it, one copy per library, and
// SIGTERM/SIGINT/SIGHUP taken like Quit. main() is only this call.
#include <functional>

namespace vellor {
class AppState;
}

namespace vellor::window {

struct ProgramHooks {
    // Called once the window is open, just before the event loop starts.
    std::function<void(AppState&)> started;
};

// Runs the program; gives the exit status.
int runProgram(int argc, char** argv, const ProgramHooks& hooks = {});

} // namespace vellor::window
