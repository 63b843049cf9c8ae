#pragma once
// The library's QML module "Vellor.Library" (version 1.0):
//   view-models  SidebarModel, SplashModel, HelpModel, SetupWizardModel,
//                LicensesModel
//   QML          SidebarView, SidebarButton, SongRow, EmptyLibraryView,
//                SplashView, HelpView, SetupWizardView, SetupCardRow,
//                LicensesView, LicenseRow, WalkthroughPageView
// QML files are served from qrc:/qt-project.org/imports/Vellor/Library/ (vellor_qml_module).
namespace vellor::library {

inline constexpr const char* kModuleUri = "Vellor.Library";

// Registers the module's types and the shared UI module (once per process).
void initialize();

} // namespace vellor::library
