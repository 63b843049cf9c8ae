#include "app/window/Program.h"

#include "app/state/AppState.h"
#include "app/window/MainWindow.h"
#include "app/window/SceneGraph.h"
#include "app/window/SingleInstance.h"
#include "platform/audio/NoOutputDevices.h"
#include "platform/core/Paths.h"
#include "platform/core/ProcessLimits.h"
#include "platform/core/QuitSignals.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <cstdio>

namespace vellor::window {

int runProgram(int argc, char** argv, const ProgramHooks& hooks) {
    raiseOpenFileLimit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // SIGTERM, SIGINT and SIGHUP quit as Quit does, without asking: what
    // follows exec() runs.
    QuitSignals quitSignals;
    QCoreApplication::setOrganizationName(QStringLiteral("RazAzazoz"));
    QCoreApplication::setApplicationName(QStringLiteral("Vellor"));
    // The analysis scripts hand over to the analyser named here.
    if (!qEnvironmentVariableIsSet("VELLOR_ANALYZER"))
        qputenv("VELLOR_ANALYZER", paths::analyzerProgram().toLocal8Bit());

    // One copy per user and data folder: a later launch (whatever its
    // runtime folder) brings the running copy's window to the front and ends
    // here, before it reads or sweeps anything.
    SingleInstance instance(paths::dataRoot());
    if (instance.claim() == SingleInstance::Claim::raised) {
        std::fputs("Vellor is already running: its window was brought to the front.\n", stderr);
        return 0;
    }

    // The software scene graph where OpenGL would render in software
    // anyway (or offscreen), unless the user set a backend.
    applySceneGraphChoice();

    AppStateOptions options;
    options.soleUser = instance.soleUser();
    if (hooks.devices)
        options.audio.devices = hooks.devices;
    else if (qEnvironmentVariable("VELLOR_AUDIO_OUTPUT") == QLatin1String("silent"))
        options.audio.devices = std::make_shared<audio::NoOutputDevices>();
    AppState appState(std::move(options));

    MainWindow window(appState);
    if (!window.open()) return 1;
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] {
        if (QQuickWindow* w = window.host().window()) {
            w->show();
            w->raise();
            w->requestActivate();
        }
    });
    // Another copy may be writing the same library: the window says so, in
    // the banner over its foot, until this copy takes the lock; it then
    // takes up the ports the other copy held.
    const QString notice = instance.otherCopyNotice();
    if (!notice.isEmpty()) appState.effectsMix().showSaveProblem(notice);
    QObject::connect(&instance, &SingleInstance::lockTaken, &appState, [&appState, notice] {
        appState.takeUpPorts();
        if (!notice.isEmpty()) appState.effectsMix().withdrawSaveProblem(notice);
    });
    if (hooks.started) hooks.started(appState);
    const int status = app.exec();
    // From here on a later launch waits for this copy to end instead of
    // handing over to it; the window, the state and the lock go in turn.
    instance.beginQuit();
    if (hooks.quitting) hooks.quitting();
    return status;
}

} // namespace vellor::window
