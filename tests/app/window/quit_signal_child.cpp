// The real program with a few steps added once its window is open: the song
// "two" gets an effects edit whose save fails (its folder is away meanwhile)
// and is held; the song "one" is selected, its song editor opened from the
// page with a title typed and not saved, and then its vocals get a reverb, an
// effects edit whose save is still waiting when the test sends its signal.
// Prints "edited" then.
#include "app/editor/SongEditorModel.h"
#include "app/song/SongHeaderModel.h"
#include "app/state/AppState.h"
#include "app/window/Program.h"

#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

template <class T>
T* findInWindows() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (T* found = w->findChild<T*>()) return found;
    return nullptr;
}

// Calls `step` every 20 ms until it says it is done.
void repeatUntilDone(std::function<bool()> step) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
        if (step()) timer->deleteLater();
    });
    timer->start(20);
}

} // namespace

int main(int argc, char** argv) {
    vellor::window::ProgramHooks hooks;
    hooks.started = [](vellor::AppState& app) {
        app.selectSong(QStringLiteral("two"));
        if (app.selectedSong()) {
            const QString folder = app.songFolder(*app.selectedSong()).value_or(QString());
            QDir().rename(folder, folder + QStringLiteral(".away"));
            vellor::EffectsChain chain;
            chain.delay.isEnabled = true;
            app.setEffectsChain(chain, QStringLiteral("vocals"));
            app.effectsMix().flushPending(true);
            QDir().rename(folder + QStringLiteral(".away"), folder);
        }
        if (app.heldSaves().size() != 1) std::puts("not held");
        app.selectSong(QStringLiteral("one"));
        repeatUntilDone([&app, asked = false]() mutable {
            if (!asked) {
                auto* header = findInWindows<vellor::song::SongHeaderModel>();
                if (!header) return false;
                header->openEditor();
                asked = true;
            }
            auto* editor = findInWindows<vellor::editor::SongEditorModel>();
            if (!editor || !editor->hasSong()) return false;
            editor->setTitle(QStringLiteral("One (not saved)"));
            vellor::EffectsChain chain = app.effectsChain(QStringLiteral("vocals"));
            chain.reverb.isEnabled = true;
            chain.reverb.mix = 0.42;
            app.setEffectsChain(chain, QStringLiteral("vocals"));
            std::puts(editor->hasUnsavedEdits() ? "edited" : "not edited");
            std::fflush(stdout);
            return true;
        });
    };
    return vellor::window::runProgram(argc, argv, hooks);
}
