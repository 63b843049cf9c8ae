#pragma once
// The one table from the symbol names the screens use ("play.fill",
// "music.note", ...) to icons of the freedesktop icon theme (Adwaita's
// symbolic icons), with one fallback for names the table does not know.
// A small theme of our own, "Vellor" (served from qrc:/icons/Vellor), adds
// the music symbols Adwaita has no drawing for and inherits Adwaita.
#include <QIcon>
#include <QString>
#include <QStringList>

namespace vellor::ui {

// The theme the icons are drawn from (inherits Adwaita).
inline constexpr const char* kIconThemeName = "Vellor";
// Shown for a symbol the table does not know.
inline constexpr const char* kFallbackIconName = "image-missing-symbolic";

// Theme icon name of a symbol; the fallback name for an unknown symbol.
QString themeIconName(const QString& symbol);
bool isKnownSymbol(const QString& symbol);
// Every symbol name of the table, sorted.
QStringList knownSymbols();

// Makes the theme above the application's icon theme (once; whatever the
// desktop's theme is, so the stage looks the same everywhere).
void useIconTheme();

// The theme icon for a symbol (the fallback icon for an unknown symbol).
QIcon symbolIcon(const QString& symbol);

} // namespace vellor::ui
