#pragma once
// The whole program, from the application object to the end of its event
// loop: one AppState, the main window over it, one copy per library, and
// SIGTERM/SIGINT/SIGHUP taken like Quit. main() is only this call.
#include <functional>
#include <memory>

namespace vellor {
class AppState;
}
namespace vellor::audio {
class DeviceProvider;
}

namespace vellor::window {

struct ProgramHooks {
    // Called once the window is open, just before the event loop starts.
    std::function<void(AppState&)> started;
    // Called once a quit has begun (later launches are told so), before
    // anything is taken down.
    std::function<void()> quitting;
    // The output devices; the machine's when null (none with
    // VELLOR_AUDIO_OUTPUT=silent).
    std::shared_ptr<audio::DeviceProvider> devices;
};

// Runs the program; gives the exit status.
int runProgram(int argc, char** argv, const ProgramHooks& hooks = {});

} // namespace vellor::window
