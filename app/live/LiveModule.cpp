#include "app/live/LiveModule.h"

#include "app/live/CompanionShareModel.h"
#include "app/live/NetworkGuide.h"
#include "app/live/QrCodeItem.h"
#include "app/mixer/MixerModule.h"
#include "app/ui/UiModule.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QUrl>

#include <mutex>
#include <deque>

namespace vellor::live {

namespace {

void registerAll() {
    ui::initialize();
    mixer::initialize(); // GlowText
    registerPerformance();
    qmlRegisterType<CompanionShareModel>(kModuleUri, 1, 0, "CompanionShareModel");
    qmlRegisterType<QrCodeItem>(kModuleUri, 1, 0, "QrCodeItem");
    qmlRegisterSingletonType<NetworkGuide>(kModuleUri, 1, 0, "NetworkGuide",
                                           [](QQmlEngine*, QJSEngine*) -> QObject* { return new NetworkGuide; });
    // Every QML file of the folder is a type under its base name.
    // (The names are kept for the life of the process.)
    static std::deque<QByteArray> names;
    const QDir qml(QStringLiteral(":/vellor/live"));
    for (const QString& file : qml.entryList({QStringLiteral("*.qml")}, QDir::Files)) {
        names.push_back(QFileInfo(file).completeBaseName().toUtf8());
        qmlRegisterType(QUrl(QStringLiteral("qrc:/vellor/live/") + file), kModuleUri, 1, 0, names.back().constData());
    }
}

} // namespace

void initialize() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

} // namespace vellor::live
