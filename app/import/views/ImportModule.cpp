/*
 * Registers the import sheet's types with QML under kModuleUri. call_once makes repeated calls
 * harmless and lets a second thread wait until the first has finished.
 */
#include "app/import/views/ImportModule.h"

#include "app/import/views/FilePickerModel.h"
#include "app/import/views/FlowLayout.h"
#include "app/import/views/ImportSheetModel.h"
#include "app/ui/UiModule.h"

#include <QQmlEngine>
#include <QUrl>

#include <mutex>

namespace vellor::importviews {

void initialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The shared UI module is registered first, within the same once-only block.
        ui::initialize();
        const QString made = QStringLiteral("Made by the import sheet's model");
        // QML may name these types and read their properties but cannot create them; an attempt
        // reports this text.
        qmlRegisterUncreatableType<ImportViewModel>(kModuleUri, 1, 0, "ImportViewModel", made);
        qmlRegisterUncreatableType<AudioImportService>(kModuleUri, 1, 0, "AudioImportService", made);
        qmlRegisterUncreatableType<SymbolRowsModel>(kModuleUri, 1, 0, "SymbolRowsModel", made);
        qmlRegisterType<ImportSheetModel>(kModuleUri, 1, 0, "ImportSheetModel");
        qmlRegisterType<FlowLayout>(kModuleUri, 1, 0, "FlowLayout");
        qmlRegisterType<FilePickerModel>(kModuleUri, 1, 0, "FilePickerModel");
        qmlRegisterType(QUrl(QStringLiteral("qrc:/vellor/import/ImportView.qml")), kModuleUri, 1, 0, "ImportView");
    });
}

} // namespace vellor::importviews
