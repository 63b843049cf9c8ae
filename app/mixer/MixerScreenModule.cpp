#include "app/mixer/MixerScreenModule.h"

#include "app/effects/EffectsModule.h"
#include "app/mixer/GlowText.h"
#include "app/mixer/MixerChannelsModel.h"
#include "app/mixer/MixerModule.h"
#include "app/mixer/MixerScreenModel.h"
#include "app/mixer/MixerTopBarModel.h"
#include "app/mixer/MixerTransportModel.h"
#include "app/mixer/RoutingSheetModel.h"
#include "app/mixer/StemDrop.h"
#include "app/mixer/StemNamingModel.h"
#include "app/mixer/TransportLogic.h"

#include <QQmlEngine>
#include <QUrl>

namespace vellor::mixer {

int MixerTextObject::countInBeat(const QString& display) const { return mixer::countInBeat(display); }
int MixerTextObject::countInDots(qint64 beatsPerBar) const { return ui::shownBeats(beatsPerBar); }
QString MixerTextObject::countInTempo(const QVariant& clickBpm, double songBpm) const {
    bool ok = false;
    const double bpm = clickBpm.toDouble(&ok);
    return mixer::countInTempo(ok && !clickBpm.isNull() ? std::optional<double>(bpm) : std::nullopt, songBpm);
}

void registerScreen() {
    effects::initialize();
    qmlRegisterType<GlowText>(kModuleUri, 1, 0, "GlowText");
    qmlRegisterType<MixerScreenModel>(kModuleUri, 1, 0, "MixerScreenModel");
    qmlRegisterType<MixerTopBarModel>(kModuleUri, 1, 0, "MixerTopBarModel");
    qmlRegisterType<MixerChannelsModel>(kModuleUri, 1, 0, "MixerChannelsModel");
    qmlRegisterType<MixerTransportModel>(kModuleUri, 1, 0, "MixerTransportModel");
    qmlRegisterType<RoutingSheetModel>(kModuleUri, 1, 0, "RoutingSheetModel");
    qmlRegisterUncreatableType<StemDrop>(kModuleUri, 1, 0, "StemDrop",
                                         QStringLiteral("A screen's stem drop comes from its view-model"));
    qmlRegisterUncreatableType<StemNamingModel>(kModuleUri, 1, 0, "StemNamingModel",
                                                QStringLiteral("The naming sheet's model comes from the mixer screen"));
    qmlRegisterSingletonType<MixerTextObject>(kModuleUri, 1, 0, "MixerText",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new MixerTextObject; });
    for (const char* name : {"MixerView", "MixerTopBar", "MixerChannels", "MixerTransport", "CountInOverlay",
                             "StemNamingSheet", "AudioRoutingView"}) {
        const QUrl url(QStringLiteral("qrc:/vellor/mixer/%1.qml").arg(QLatin1String(name)));
        qmlRegisterType(url, kModuleUri, 1, 0, name);
    }
}

} // namespace vellor::mixer
