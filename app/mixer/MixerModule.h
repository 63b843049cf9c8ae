#pragma once
// The mixer's QML module "Vellor.Mixer" (version 1.0):
//   view-models  ChannelStripModel, MasterStripModel, ClickStripModel,
//                ClickSyncModel (each on a MixerHost)
//   painted      BeatLight
//   QML          ChannelStrip, MasterStrip, ClickStrip, ClickSyncControls,
//                StripLight
// QML files are served from qrc:/qt-project.org/imports/Vellor/Mixer/ (vellor_qml_module).
namespace vellor::mixer {

inline constexpr const char* kModuleUri = "Vellor.Mixer";

// Registers the module's types and the shared UI module (once per process).
// Call after the QGuiApplication exists and before the first QML engine loads.
void initialize();

} // namespace vellor::mixer
