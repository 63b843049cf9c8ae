/*
 * Registers the mixer's C++ types and QML documents under one module URI, so that QML can import
 * them. The first initialize() runs registerAll(), which brings up the shared UI module, then adds
 * the types here and leaves the rest to registerScreen(); later calls do nothing.
 */
#include "app/mixer/MixerModule.h"

#include "app/mixer/BeatLight.h"
#include "app/mixer/ChannelStripModel.h"
#include "app/mixer/ClickStripModel.h"
#include "app/mixer/ClickSyncModel.h"
#include "app/mixer/MasterStripModel.h"
#include "app/mixer/MixerHost.h"
#include "app/mixer/MixerScreenModule.h"
#include "app/ui/UiModule.h"

#include <QQmlEngine>
#include <QUrl>

#include <mutex>

namespace vellor::mixer {

namespace {

void registerAll() {
    ui::initialize();
    qmlRegisterUncreatableType<MixerHost>(kModuleUri, 1, 0, "MixerHost",
                                          QStringLiteral("The mixer host comes from the application state"));
    qmlRegisterType<ChannelStripModel>(kModuleUri, 1, 0, "ChannelStripModel");
    qmlRegisterType<MasterStripModel>(kModuleUri, 1, 0, "MasterStripModel");
    qmlRegisterType<ClickStripModel>(kModuleUri, 1, 0, "ClickStripModel");
    qmlRegisterType<ClickSyncModel>(kModuleUri, 1, 0, "ClickSyncModel");
    qmlRegisterType<BeatLight>(kModuleUri, 1, 0, "BeatLight");
    // Each name serves twice, as QML type and as file name: "ClickStrip" is loaded from
    // qrc:/vellor/mixer/ClickStrip.qml, so a renamed file must be renamed here too.
    for (const char* name : {"ChannelStrip", "MasterStrip", "ClickStrip", "ClickSyncControls", "StripLight"}) {
        const QUrl url(QStringLiteral("qrc:/vellor/mixer/%1.qml").arg(QLatin1String(name)));
        qmlRegisterType(url, kModuleUri, 1, 0, name);
    }
    registerScreen();
}

} // namespace

void initialize() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

} // namespace vellor::mixer
