#pragma once
// The setlist screens' QML module "Vellor.Setlists" (version 1.0):
//   view-models  SetlistScreenModel (created by the screen), and, from it,
//                SetlistEditorModel, AddSongsModel, QuickArchiveDialogs
//   rows         SetlistCardRow, SetlistEntryRowData, LibrarySongRow
//   QML          SetlistView, SetlistCard, CreateSetlistSheet,
//                SetlistEditorView, SetlistEntryRow, AddSongsSheet,
//                CreateDummySongSheet, BulkImportSheet,
//                SetlistBadge
// QML files are served from qrc:/qt-project.org/imports/Vellor/Setlists/ (vellor_qml_module).
namespace vellor::setlists {

inline constexpr const char* kModuleUri = "Vellor.Setlists";

// Registers the module's types and the shared UI module (once per process).
// Call after the QGuiApplication exists and before the first QML engine loads.
void initialize();

} // namespace vellor::setlists
