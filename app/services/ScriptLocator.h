#pragma once
// Where the analysis scripts ("detect_bpm_key.py", "analyze_sections.py") are
// looked for, in this order: the on-disk resource folder, the tools folder,
// then the data root ("<data>/RazAzazoz/"); and which Python runs them.
#include <QString>
#include <QStringList>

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

// The interpreters the analysis services try, in order, for the tools folder T.
// Tempo and key: T/bin/python3, /usr/local/bin/python3, /usr/bin/python3.
QStringList tempoKeyPythons(const QString& toolsDir);
// Sections and the analyser check: T/bin/python3, T/bin/python, then as above.
QStringList sectionPythons(const QString& toolsDir);

// The first candidate that is an executable regular file (links followed).
std::optional<QString> findPython(const QStringList& candidates);

// The user's own yt-dlp, named by the setting "ytdlpPath" (Debian's is often
// too old for the sites people use), when it is an executable file. It wins
// over every other place, for downloads and for the setup's check alike.
std::optional<QString> ownYtdlp();

} // namespace vellor
