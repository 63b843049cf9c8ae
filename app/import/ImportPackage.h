#pragma once
// File work of an import on the new song package. Blocking: run on a worker.
#include "engine/Models/Song.h"
#include "platform/core/Json.h"
#include "platform/core/Result.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace vellor {

struct NewPackage {
    QString name; // the song id: the slug, or the slug with "-2", "-3", ...
    QString dir;  // "<songs>/<name>.vellor"
};

// Creates the songs folder (with its parents) and a package folder that did
// not exist before, named "<slug>.vellor", else "<slug>-2.vellor",
// "<slug>-3.vellor"..., with "stems", "midi" and "samples" inside. An
// existing package is never reused. The error names the folder and why.
// The package is marked unfinished (kUnfinishedImportMarker) until
// markPackageFinished: a start-up after a killed import removes it.
Result<NewPackage> createPackage(const QString& songsDir, const QString& slug);

// Takes the unfinished mark off a package whose song.json is written.
Status markPackageFinished(const QString& dir);

// The names of the WAV files in a stems folder ("vocals.wav" gives "vocals";
// the extension must be lower-case "wav"; hidden files count, links do not),
// sorted by name. A folder that cannot be listed gives none.
std::vector<QString> listStemNames(const QString& stemsDir);

// Copies `source` to `destination`, removing a file already there first.
Status replacingCopy(const QString& source, const QString& destination);

// song.json of an import: the record's members in the order of its fields
// (nested records too), pretty-printed. Throws json::EncodeError on a value
// JSON cannot hold.
QByteArray songJsonBytes(const Song& song);

} // namespace vellor
