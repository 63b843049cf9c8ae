#pragma once
// The editors' QML module "Vellor.Editor" (version 1.0), served from
// built with vellor_qml_module: the song editor sheet (SongEditorView { songId }),
// the trim editor sheet (AudioTrimView { songId }), their building blocks
// (EditorSection, EditorField, StatBadge, TrimMarker, TrimBadge) and their
// view-models.
namespace vellor::editor {

inline constexpr const char* kModuleUri = "Vellor.Editor";

// Registers the module's types (once per process; later calls do nothing).
void initialize();

} // namespace vellor::editor
