#pragma once
// Where the analysis scripts ("detect_bpm_key.py", "analyze_sections.py") are
// looked for, in this order: the on-disk resource folder, the tools folder,
// then the data root ("<data>/RazAzazoz/").
#include <QString>

#include <optional>

namespace vellor {

struct ScriptPlaces {
    QString resourceDir;
    QString toolsDir;
    QString dataRoot;
    // paths::resourceDir(), paths::toolsDir(), paths::dataRoot().
    static ScriptPlaces defaults();
};

// The first regular file named fileName in those places; nothing when none
// has it or fileName is not a plain file name.
std::optional<QString> findScript(const QString& fileName, const ScriptPlaces& places = ScriptPlaces::defaults());

} // namespace vellor
