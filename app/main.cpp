// Vellor's entry point: creates the one AppState, which starts the engine
// (audio output, control server for remote controllers, song library) and,
// when it was left on, the companion server for the phones. The window comes
// on top of this; without a display the program runs headless, so a
// controller or a phone can still drive it.
#include "app/state/AppState.h"
#include "platform/core/Paths.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RazAzazoz"));
    QCoreApplication::setApplicationName(QStringLiteral("Vellor"));
    // The analysis scripts hand over to the analyser named here.
    if (!qEnvironmentVariableIsSet("VELLOR_ANALYZER"))
        qputenv("VELLOR_ANALYZER", vellor::paths::analyzerProgram().toLocal8Bit());

    vellor::AppState appState;
    return app.exec();
}
