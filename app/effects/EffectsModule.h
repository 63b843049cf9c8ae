#pragma once
// The channel effects panel's QML module "Vellor.Effects" (version 1.0):
//   ChannelEffectsPanel   the panel (ChannelEffectsPanel.qml),
//                         built on a ChannelEffectsPanelModel given as `panel`
// plus the panel's C++ types, known to QML but made in C++
// (ChannelEffectsPanelModel, EffectsControl, EffectsPanelContainer).
// The sections and small controls beside it in the module are the
// panel's own.
namespace vellor::effects {

inline constexpr const char* kModuleUri = "Vellor.Effects";

// Registers the module (once per process) after the shared UI module. Call
// after the QGuiApplication exists and before the first QML engine loads.
void initialize();

} // namespace vellor::effects
