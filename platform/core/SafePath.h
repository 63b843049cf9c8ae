#pragma once
// Checks for paths that come from data (song ids, stem keys, file members of
// song.json, archive members, job ids, downloaded titles).
#include <QString>
#include <optional>

namespace vellor {

// A single plain file or folder name: not empty, no "/", "\\" or NUL, not
// "." or "..", and not starting with ".".
bool isPlainName(const QString& name);

// Joins a relative path from data onto base. Refuses (nullopt) absolute
// paths, empty paths, any ".." component, NUL, backslashes, and anything that
// would resolve outside base (also through symlinks that exist on disk).
std::optional<QString> safeJoin(const QString& base, const QString& relative);

// True when path lies inside base (after resolving what exists on disk).
bool isInside(const QString& base, const QString& path);

} // namespace vellor
