// Vellor's entry point: creates the one AppState, which starts the engine
// (audio output, control server for remote controllers, song library) and,
// when it was left on, the companion server for the phones; then opens the
// main window over it. Without a display the program runs headless (the
// window renders offscreen), so a controller or a phone can still drive it.
//
// Environment for headless runs and tests: VELLOR_AUDIO_OUTPUT=silent plays
// on the silent real-time sink whatever sound devices the machine has;
// VELLOR_WINDOW_GRAB=<file.png> saves a grab of the window once the splash
// has gone.
#include "app/state/AppState.h"
#include "app/window/MainWindow.h"
#include "app/window/SceneGraph.h"
#include "app/window/SingleInstance.h"
#include "platform/audio/NoOutputDevices.h"
#include "platform/core/Paths.h"
#include "platform/core/ProcessLimits.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv) {
    vellor::raiseOpenFileLimit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RazAzazoz"));
    QCoreApplication::setApplicationName(QStringLiteral("Vellor"));
    // The analysis scripts hand over to the analyser named here.
    if (!qEnvironmentVariableIsSet("VELLOR_ANALYZER"))
        qputenv("VELLOR_ANALYZER", vellor::paths::analyzerProgram().toLocal8Bit());

    // One copy per user and library: a later launch brings the running
    // copy's window to the front and ends here.
    vellor::window::SingleInstance instance(vellor::paths::songsDir());
    if (!instance.claim()) {
        std::fputs("Vellor is already running: its window was brought to the front.\n", stderr);
        return 0;
    }

    // The software scene graph where OpenGL would render in software
    // anyway (or offscreen), unless the user set a backend.
    vellor::window::applySceneGraphChoice();

    vellor::AppStateOptions options;
    if (qEnvironmentVariable("VELLOR_AUDIO_OUTPUT") == QLatin1String("silent"))
        options.audio.devices = std::make_shared<vellor::audio::NoOutputDevices>();
    vellor::AppState appState(std::move(options));

    vellor::window::MainWindow window(appState);
    if (!window.open()) return 1;
    QObject::connect(&instance, &vellor::window::SingleInstance::raiseRequested, &window, [&window] {
        if (QQuickWindow* w = window.host().window()) {
            w->show();
            w->raise();
            w->requestActivate();
        }
    });
    return app.exec();
}
