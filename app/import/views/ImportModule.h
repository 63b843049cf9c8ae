#pragma once
// The import sheet's QML module "Vellor.Import" (version 1.0):
//   view-models  ImportSheetModel (given `app: AppState`), with the
//                presentation's ImportViewModel and AudioImportService
//   items        FlowLayout
//   QML          ImportView (the sheet) and its steps and pieces
#include "app/import/AudioImportService.h"
#include "app/import/ImportViewModel.h"

#include <QtQml/qqml.h>

namespace vellor::importviews {

inline constexpr const char* kModuleUri = "Vellor.Import";

// Registers the module's types and the shared UI module (once per process).
// Call after the QGuiApplication exists and before the first QML engine loads.
void initialize();

// The import pipeline's objects as QML sees them (made by the sheet's model).
struct ImportViewModelForeign {
    Q_GADGET
    QML_FOREIGN(vellor::ImportViewModel)
    QML_NAMED_ELEMENT(ImportViewModel)
    QML_UNCREATABLE("Made by the import sheet's model")
};
struct AudioImportServiceForeign {
    Q_GADGET
    QML_FOREIGN(vellor::AudioImportService)
    QML_NAMED_ELEMENT(AudioImportService)
    QML_UNCREATABLE("Made by the import sheet's model")
};

} // namespace vellor::importviews
