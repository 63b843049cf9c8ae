// Vellor's entry point. For now it loads the song library and exits; the
// window and the engine are wired in here as they arrive.
#include "engine/Songs/SongManager.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RazAzazoz"));
    QCoreApplication::setApplicationName(QStringLiteral("Vellor"));
    // The analysis scripts hand over to the analyser named here.
    if (!qEnvironmentVariableIsSet("VELLOR_ANALYZER"))
        qputenv("VELLOR_ANALYZER", vellor::paths::analyzerProgram().toLocal8Bit());

    vellor::SongManager songManager;
    if (const auto loaded = songManager.loadLibrary(); !loaded) {
        vellor::log("Vellor", QStringLiteral("❌ Could not load the song library: ") + loaded.error());
        return 1;
    }
    return 0;
}
