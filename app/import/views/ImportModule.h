#pragma once
// The import sheet's QML module "Vellor.Import" (version 1.0):
//   view-models  ImportSheetModel (given `app: appState`), with the
//                presentation's ImportViewModel and AudioImportService
//   items        FlowLayout
//   QML          ImportView (the sheet; takes `appState` from its context)
// QML files are served from qrc:/vellor/import/.
namespace vellor::importviews {

inline constexpr const char* kModuleUri = "Vellor.Import";

// Registers the module's types and the shared UI module (once per process).
// Call after the QGuiApplication exists and before the first QML engine loads.
void initialize();

} // namespace vellor::importviews
