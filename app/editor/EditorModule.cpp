/*
 * Makes the editors' view-models and views known to QML under one module name. Callers use
 * initialize, whose once flag lets registerAll run a single time; a caller arriving meanwhile on
 * another thread waits until it is done.
 */
#include "app/editor/EditorModule.h"

#include "app/editor/SectionListModel.h"
#include "app/editor/SongEditorModel.h"
#include "app/editor/TrimEditorModel.h"
#include "app/editor/WaveformView.h"
#include "app/ui/UiModule.h"

#include <QQmlEngine>
#include <QUrl>

#include <mutex>

namespace vellor::editor {

namespace {

void registerAll() {
    ui::initialize();
    qmlRegisterType<SongEditorModel>(kModuleUri, 1, 0, "SongEditorModel");
    qmlRegisterType<TrimEditorModel>(kModuleUri, 1, 0, "TrimEditorModel");
    qmlRegisterType<WaveformView>(kModuleUri, 1, 0, "WaveformView");
    // QML can name this type and its roles but not create one.
    qmlRegisterUncreatableType<SectionListModel>(kModuleUri, 1, 0, "SectionListModel",
                                                 QStringLiteral("Comes from the song editor's model"));
    for (const char* name : {"SongEditorView", "AudioTrimView", "EditorSection", "EditorField", "StatBadge",
                             "SectionEditor", "TrimMarker", "TrimBadge"}) {
        // The type name doubles as the file name: "StatBadge" is loaded from "StatBadge.qml".
        const QUrl url(QStringLiteral("qrc:/vellor/editor/%1.qml").arg(QLatin1String(name)));
        qmlRegisterType(url, kModuleUri, 1, 0, name);
    }
}

} // namespace

void initialize() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

} // namespace vellor::editor
