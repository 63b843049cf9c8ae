/*
 * Registers the song page's types with QML under kModuleUri 1.0, after initializing the three
 * modules listed first. Types that QML may create come first, then the child models it may only
 * receive, then the components written in QML. std::call_once guards the whole sequence, so
 * repeated or concurrent calls to initialize() register once.
 */
#include "app/song/SongModule.h"

#include "app/editor/EditorModule.h"
#include "app/mixer/MixerModule.h"
#include "app/song/CoverArtItem.h"
#include "app/song/InstrumentsSectionModel.h"
#include "app/song/ScrubBar.h"
#include "app/song/SongHeaderModel.h"
#include "app/song/SongPageModel.h"
#include "app/song/SongTransportModel.h"
#include "app/song/StructureModel.h"
#include "app/ui/UiModule.h"

#include <QQmlEngine>
#include <QUrl>

#include <mutex>

namespace vellor::song {

namespace {

void registerAll() {
    ui::initialize();
    mixer::initialize(); // the stem naming sheet
    editor::initialize(); // the song editor and the trim editor
    qmlRegisterType<SongPageModel>(kModuleUri, 1, 0, "SongPageModel");
    qmlRegisterType<SongTransportModel>(kModuleUri, 1, 0, "SongTransportModel");
    qmlRegisterType<ScrubBar>(kModuleUri, 1, 0, "ScrubBar");
    qmlRegisterType<CoverArtItem>(kModuleUri, 1, 0, "CoverArtItem");
    const QString fromPage = QStringLiteral("Comes from the song page's model");
    qmlRegisterUncreatableType<SongHeaderModel>(kModuleUri, 1, 0, "SongHeaderModel", fromPage);
    qmlRegisterUncreatableType<InstrumentsSectionModel>(kModuleUri, 1, 0, "InstrumentsSectionModel", fromPage);
    qmlRegisterUncreatableType<StructureModel>(kModuleUri, 1, 0, "StructureModel", fromPage);
    // Each name is both the QML type and the base name of its resource, so "MetaBadge" comes from
    // MetaBadge.qml; renaming one side alone breaks the lookup.
    for (const char* name : {"SongDetailView", "SongHeaderSection", "MetaBadge", "TransportBar", "OpenMixerButton",
                             "InstrumentsSection", "InstrumentCard", "StructureSection"}) {
        const QUrl url(QStringLiteral("qrc:/vellor/song/%1.qml").arg(QLatin1String(name)));
        qmlRegisterType(url, kModuleUri, 1, 0, name);
    }
}

} // namespace

void initialize() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

} // namespace vellor::song
