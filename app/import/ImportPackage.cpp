/*
 * Builds a song package on disk, first to last step of an import: a fresh folder, the stems inside
 * it, then the bytes of song.json. Failures come back as a Result or Status whose text is ready to
 * show, so the caller need not look at errno. A marker file ties the steps together: it is made
 * with the folder and taken away once song.json is written, so a package is either finished or
 * recognisable as unfinished. The order of names and of JSON members is fixed here, so the same
 * song gives the same bytes.
 */
#include "app/import/ImportPackage.h"

#include "platform/core/FileTree.h"
#include "platform/core/Leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellor {
namespace {

// Reads errno, so call it straight after the failing call, before another system call can
// overwrite the reason.
QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

using json::Json;
using json::OrderedJson;

// Copies only the listed keys, in the listed order. A key the record lacks is skipped, and a
// member that is not listed is dropped, so a new field must be added to the list to reach
// song.json.
OrderedJson inOrder(const Json& j, std::initializer_list<const char*> keys) {
    OrderedJson out = OrderedJson::object();
    for (const char* k : keys)
        if (const auto it = j.find(k); it != j.end()) out[k] = OrderedJson(*it);
    return out;
}

OrderedJson instrumentJson(const Json& j) {
    OrderedJson out = inOrder(j, {"name", "midiFile", "sampleDir", "stemFile", "outputChannel"});
    if (const auto h = j.find("humanization"); h != j.end())
        out["humanization"] = inOrder(*h, {"timingVariance", "velocityVariance", "articulationVariance", "pushPull", "feel"});
    if (const auto m = j.find("playbackMode"); m != j.end()) out["playbackMode"] = OrderedJson(*m);
    return out;
}

} // namespace

Result<NewPackage> createPackage(const QString& songsDir, const QString& slug) {
    std::error_code ec;
    std::filesystem::create_directories(songsDir.toStdString(), ec);
    if (ec || !QFileInfo(songsDir).isDir())
        return fail(QStringLiteral("Could not create the folder %1: %2")
                        .arg(songsDir, ec ? QString::fromStdString(ec.message()) : QStringLiteral("Not a directory")));

    constexpr int kMaxTries = 10000;
    for (int n = 1; n <= kMaxTries; ++n) {
        // With "my-song" taken, n = 2 tries "my-song-2"; there is no "-1".
        const QString name = n == 1 ? slug : slug + QLatin1Char('-') + QString::number(n);
        const QString dir = songsDir + QLatin1Char('/') + name + QStringLiteral(".vellor");
        // mkdir either makes a new folder or fails: a package of that name,
        // made by anyone at any time, is never entered.
        if (::mkdir(QFile::encodeName(dir).constData(), 0755) != 0) {
            // Only a taken name moves on to the next number. Any other error, such as a missing
            // permission, would recur for each name, so it ends the search.
            if (errno == EEXIST) continue;
            return fail(QStringLiteral("Could not create the folder %1: %2").arg(dir, lastError()));
        }
        // Marked unfinished first: a run killed from here on leaves a package
        // the next start removes.
        const QString marker = dir + QLatin1Char('/') + kUnfinishedImportMarker;
        const int fd = ::open(QFile::encodeName(marker).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // The reason is saved before rmdir, which may change errno.
            const QString why = lastError();
            ::rmdir(QFile::encodeName(dir).constData());
            return fail(QStringLiteral("Could not create the folder %1: %2").arg(dir, why));
        }
        ::close(fd);
        // A failure in this loop leaves the folder behind, but with its marker already in it.
        for (const char* sub : {"stems", "midi", "samples"}) {
            const QString path = dir + QLatin1Char('/') + QLatin1String(sub);
            if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0)
                return fail(QStringLiteral("Could not create the folder %1: %2").arg(path, lastError()));
        }
        return NewPackage{name, dir};
    }
    return fail(QStringLiteral("Could not create a package for %1 in %2: every name is taken").arg(slug, songsDir));
}

Status markPackageFinished(const QString& dir) {
    const QString marker = dir + QLatin1Char('/') + kUnfinishedImportMarker;
    // A marker that is already gone counts as success, so a second call does no harm.
    if (::unlink(QFile::encodeName(marker).constData()) != 0 && errno != ENOENT)
        return fail(QStringLiteral("Could not finish the package %1: %2").arg(dir, lastError()));
    return {};
}

std::vector<QString> listStemNames(const QString& stemsDir) {
    std::vector<QString> names;
    const QFileInfoList entries = QDir(stemsDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& e : entries) {
        const QString file = e.fileName();
        // A file called just ".wav" would give an empty name; the shortest accepted name is like
        // "a.wav", which gives "a".
        if (!file.endsWith(QLatin1String(".wav")) || file.size() <= 4) continue;
        names.push_back(file.chopped(4));
    }
    // Compares by character code, so "Z" comes before "a". The position in this list later decides
    // the output channel, see instrumentsFor.
    std::sort(names.begin(), names.end());
    return names;
}

Status replacingCopy(const QString& source, const QString& destination) {
    // exists() follows links and is false for one whose target is gone, hence the second test.
    // Removing a link leaves its target alone.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        QFile old(destination);
        if (!old.remove()) return fail(QStringLiteral("Could not remove %1: %2").arg(destination, old.errorString()));
    }
    return copyFile(source, destination);
}

QByteArray songJsonBytes(const Song& song) {
    const Json j = song.toJson();
    OrderedJson out = inOrder(j, {"id", "title", "artist", "album", "year", "bpm"});
    if (const auto t = j.find("timeSignature"); t != j.end()) out["timeSignature"] = inOrder(*t, {"beats", "noteValue"});
    for (const char* k : {"key", "duration"})
        if (const auto it = j.find(k); it != j.end()) out[k] = OrderedJson(*it);

    // Instruments in channel order, the way the mixer shows them.
    std::vector<std::pair<std::string, const InstrumentConfig*>> byChannel;
    // The pointers refer into song.instruments, which outlives this list.
    for (const auto& [name, config] : song.instruments) byChannel.emplace_back(name, &config);
    // Stable, so instruments that share a channel stay in the order of the map, by name.
    std::stable_sort(byChannel.begin(), byChannel.end(),
                     [](const auto& a, const auto& b) { return a.second->outputChannel < b.second->outputChannel; });
    OrderedJson instruments = OrderedJson::object();
    for (const auto& [name, config] : byChannel) instruments[name] = instrumentJson(j.at("instruments").at(name));
    out["instruments"] = std::move(instruments);

    OrderedJson structure = OrderedJson::array();
    for (const Json& s : j.at("structure")) structure.push_back(inOrder(s, {"name", "startBar", "endBar", "repeatCount"}));
    out["structure"] = std::move(structure);
    return json::toBytes(json::pretty(out));
}

} // namespace vellor
