#pragma once
// Putting separated stems into a song package all at once. Both separators
// (local Demucs and the analysis server) hand their WAV files here: they are
// copied into a private staging folder beside the stems folder and moved into
// it only when every copy succeeded, so a failed separation leaves the stems
// folder as it was and a later fallback never mixes two separations.
//
// Blocking file work: call it on a worker (app/services/Worker.h).
#include "platform/core/Result.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vellor {

struct StemSource {
    QString path; // the WAV file to install
    QString name; // stem name: a plain name, installed as "<name>.wav"
};

// The stems (in order) of the top-level entries of `folder` that are regular
// files named "<plain name>.wav" with the extension in lower case (so
// "Vocals.WAV" and ".wav" are not stems). Folders, links and other files are
// passed over; sorted by name.
std::vector<StemSource> wavStemsIn(const QString& folder);

// Creates `stemsDir` with its parents, then installs every stem as
// "<stemsDir>/<name>.wav", replacing a file of that name; other files in the
// folder stay. All or nothing: on failure nothing was installed (the staging
// folder is removed). Returns the installed names in the order given.
Result<QStringList> installStems(const std::vector<StemSource>& stems, const QString& stemsDir);

} // namespace vellor
