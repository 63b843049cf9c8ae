/*
 * Registers the panel's C++ types and its root QML component under one module URI, leaving the C++
 * objects to be created by the application.
 */
#include "app/effects/EffectsModule.h"

#include "app/effects/ChannelEffectsPanelModel.h"
#include "app/effects/EffectsControl.h"
#include "app/effects/EffectsPanelContainer.h"
#include "app/ui/UiModule.h"

#include <QQmlEngine>
#include <QUrl>

#include <mutex>

namespace vellor::effects {

void initialize() {
    static std::once_flag once;
    // Repeated calls do nothing, and a call from a second thread waits until a registration in
    // progress has finished.
    std::call_once(once, [] {
        ui::initialize();
        const QString madeInCpp = QStringLiteral("made by the application");
        qmlRegisterUncreatableType<ChannelEffectsPanelModel>(kModuleUri, 1, 0, "ChannelEffectsPanelModel", madeInCpp);
        qmlRegisterUncreatableType<EffectsControl>(kModuleUri, 1, 0, "EffectsControl", madeInCpp);
        qmlRegisterUncreatableType<EffectsPanelContainer>(kModuleUri, 1, 0, "EffectsPanelContainer", madeInCpp);
        qmlRegisterType(QUrl(QStringLiteral("qrc:/vellor/effects/ChannelEffectsPanel.qml")), kModuleUri, 1, 0,
                        "ChannelEffectsPanel");
    });
}

} // namespace vellor::effects
