#pragma once
// The song page's QML module "Vellor.Song" (version 1.0), served from
// built with vellor_qml_module: the page (SongDetailView { song }), its header,
// transport bar, stems and structure sections, with their view-models.
namespace vellor::song {

inline constexpr const char* kModuleUri = "Vellor.Song";

// Registers the module's types (once per process; later calls do nothing).
void initialize();

} // namespace vellor::song
