#pragma once
// The live module "Vellor.Live" (version 1.0):
//   view-models  LivePerformanceModel, NotesPanelModel, CompanionShareModel
//   painted      QrCodeItem
//   singletons   LiveText (the stage screen's derived texts and beat cells),
//                NetworkGuide (the fixed texts of the network guidance)
//   QML          every .qml file of app/live under its base name:
//                LivePerformanceView, VisualClickTrack,
//                LiveBadge, NotesPanel, CompanionShareView,
//                NetworkStatusCard, QuickConnectInstructions,
//                NetworkHelpView, ...
// QML files are served from qrc:/qt-project.org/imports/Vellor/Live/ (vellor_qml_module).
namespace vellor::live {

inline constexpr const char* kModuleUri = "Vellor.Live";

// Registers the module's types and the shared UI module (once per process).
// Call after the QGuiApplication exists and before the first QML engine loads.
void initialize();

} // namespace vellor::live
