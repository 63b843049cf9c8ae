// The real program with one step added once its window is open: the song
// "one" is selected and its vocals get a reverb, an effects edit whose save
// is still waiting when the test sends its signal. Prints "edited" then.
#include "app/state/AppState.h"
#include "app/window/Program.h"

#include <cstdio>

int main(int argc, char** argv) {
    vellor::window::ProgramHooks hooks;
    hooks.started = [](vellor::AppState& app) {
        app.selectSong(QStringLiteral("one"));
        vellor::EffectsChain chain = app.effectsChain(QStringLiteral("vocals"));
        chain.reverb.isEnabled = true;
        chain.reverb.mix = 0.42;
        app.setEffectsChain(chain, QStringLiteral("vocals"));
        std::puts("edited");
        std::fflush(stdout);
    };
    return vellor::window::runProgram(argc, argv, hooks);
}
