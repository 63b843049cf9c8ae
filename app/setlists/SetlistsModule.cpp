/*
 * Registers the C++ view-models, row types and QML files of the setlist screens with Qt's type
 * system under one module name. registerAll holds the whole list, and initialize runs it through a
 * once flag, so repeated calls cost nothing and do not register a type twice.
 */
#include "app/setlists/SetlistsModule.h"

#include "app/setlists/AddSongsModel.h"
#include "app/setlists/ArchiveDialogs.h"
#include "app/setlists/BulkImportModel.h"
#include "app/setlists/CreateDummySongModel.h"
#include "app/setlists/SetlistEditorModel.h"
#include "app/setlists/SetlistRows.h"
#include "app/setlists/SetlistScreenModel.h"
#include "app/ui/UiModule.h"

#include <QQmlEngine>
#include <QUrl>

#include <mutex>

namespace vellor::setlists {

namespace {

void registerAll() {
    ui::initialize();
    qRegisterMetaType<SetlistCardRow>();
    qRegisterMetaType<SetlistEntryRowData>();
    qRegisterMetaType<LibrarySongRow>();
    qRegisterMetaType<BulkSongRow>();
    qRegisterMetaType<FolderEntry>();
    qmlRegisterType<SetlistScreenModel>(kModuleUri, 1, 0, "SetlistScreenModel");
    qmlRegisterType<CreateDummySongModel>(kModuleUri, 1, 0, "CreateDummySongModel");
    qmlRegisterType<BulkImportModel>(kModuleUri, 1, 0, "BulkImportModel");
    const QString fromScreen = QStringLiteral("Comes from the setlist screen");
    // QML can name these types and use their properties, but an attempt to create one fails with
    // this message; their instances have to come from C++.
    qmlRegisterUncreatableType<SetlistEditorModel>(kModuleUri, 1, 0, "SetlistEditorModel", fromScreen);
    qmlRegisterUncreatableType<AddSongsModel>(kModuleUri, 1, 0, "AddSongsModel", fromScreen);
    qmlRegisterUncreatableType<QuickArchiveDialogs>(kModuleUri, 1, 0, "ArchiveDialogs", fromScreen);
    qmlRegisterUncreatableType<SaveDialogModel>(kModuleUri, 1, 0, "SaveDialogModel", fromScreen);
    // Each string is both the QML type name and the base name of its file, so the two have to be
    // renamed together.
    for (const char* name : {"SetlistView", "SetlistCard", "CreateSetlistSheet", "SetlistEditorView",
                             "SetlistEntryRow", "AddSongsSheet", "CreateDummySongSheet", "BulkImportSheet",
                             "SetlistBadge", "SaveArchiveDialog"}) {
        const QUrl url(QStringLiteral("qrc:/vellor/setlists/%1.qml").arg(QLatin1String(name)));
        qmlRegisterType(url, kModuleUri, 1, 0, name);
    }
}

} // namespace

void initialize() {
    // Concurrent callers wait here until the first has finished. If registerAll throws, the flag
    // stays unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, registerAll);
}

} // namespace vellor::setlists
