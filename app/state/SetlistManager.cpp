#include "app/state/SetlistManager.h"

#include "engine/Songs/SongManager.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/FileTree.h"
#include "platform/core/Format.h"
#include "platform/core/Leftovers.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SafeFile.h"
#include "platform/core/SafePath.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"
#include "platform/core/ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QFileInfo>
#include <QMetaObject>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <map>
#include <set>

namespace vellor {

namespace {

constexpr std::string_view kTag = "SetlistManager";
const QString kExport = QStringLiteral("SetlistExport");
const QString kImport = QStringLiteral("SetlistImport");
const QString kSetlistJson = QStringLiteral("setlist.json");
const QString kSongs = QStringLiteral("songs");
const QString kPackageSuffix = QStringLiteral(".vellor");

QString q(const std::string& s) { return QString::fromStdString(s); }

Unexpected<SetlistError> error(const QString& domain, int code, QString description) {
    return fail(SetlistError{domain, code, std::move(description)});
}

// What a read told to stop gives (the store is going: nothing is taken in).
const QString kStopped = QStringLiteral("stopped");

// Whether the store's work is to stop (the store is going).
bool stopping(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// json::parse(), looking at `stop` value by value: once it is set, the parse
// gives up (throws json::Stopped), however much of the text is left.
struct Stopped {};
json::Json parseUnlessStopped(const QByteArray& bytes, const std::atomic<bool>& stop) {
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    if (json::nestedTooDeep(text)) throw json::TooDeepError("malformed JSON: " + std::string(json::kTooDeep));
    const json::Json::parser_callback_t look = [&stop](int, json::Json::parse_event_t, json::Json&) {
        if (stop.load(std::memory_order_relaxed)) throw Stopped{};
        return true;
    };
    try {
        return json::Json::parse(text.begin(), text.end(), look);
    } catch (const nlohmann::json::exception& e) {
        throw json::DecodeError(std::string("malformed JSON: ") + e.what());
    }
}

// Decodes a setlist file's bytes, its numbers held to their ranges (each
// change logged with `source`, the file); a failure says why, in words:
// "the file is empty", "the file is not UTF-8 text", "the JSON is nested more
// than 512 levels deep", "the JSON is cut short or damaged (<where>)", "not a
// setlist: <what is wrong>". With `stop`, the decode gives up (kStopped) as
// soon as it is set, within the file.
Result<PerformanceSetlist> decodeSetlist(const QByteArray& bytes, const QString& source,
                                         const std::atomic<bool>* stop = nullptr) {
    if (bytes.trimmed().isEmpty()) return fail(QStringLiteral("the file is empty"));
    if (bytes.contains('\0') || text::decodeUtf8Strict(bytes).isEmpty())
        return fail(QStringLiteral("the file is not UTF-8 text"));
    if (stopping(stop)) return fail(kStopped);
    json::Json j;
    try {
        j = stop ? parseUnlessStopped(bytes, *stop) : json::parse(bytes);
    } catch (const Stopped&) {
        return fail(kStopped);
    } catch (const json::TooDeepError&) {
        return fail(QStringLiteral("the JSON is ") + QString::fromUtf8(json::kTooDeep.data(), qsizetype(json::kTooDeep.size())));
    } catch (const json::DecodeError& e) {
        // nlohmann's words after its "[json.exception.parse_error.101] " prefix.
        QString where = QString::fromUtf8(e.what());
        if (const auto cut = where.indexOf(QStringLiteral("] ")); cut >= 0) where = where.mid(cut + 2);
        return fail(QStringLiteral("the JSON is cut short or damaged (%1)").arg(oneLine(where)));
    }
    if (stopping(stop)) return fail(kStopped);
    try {
        PerformanceSetlist setlist = PerformanceSetlist::fromJson(j);
        RangeCheck check(source, kTag);
        holdToRanges(setlist, check);
        return setlist;
    } catch (const json::DecodeError& e) {
        return fail(QStringLiteral("not a setlist: ") + QString::fromUtf8(e.what()));
    }
}

Result<QByteArray> encodeSetlist(const PerformanceSetlist& setlist) {
    try {
        return json::toBytes(setlist.toFileText());
    } catch (const json::EncodeError& e) {
        return fail(QStringLiteral("Could not encode setlist: %1").arg(QString::fromUtf8(e.what())));
    }
}

QString archiveFileName(const std::string& setlistName) {
    QString name = q(setlistName);
    name.replace(u'/', u'-').replace(u':', u'-');
    return name + QStringLiteral(".setlist.zip");
}

// The library package of a song id, when the id is a plain name and the
// package is a folder inside the library.
std::optional<QString> libraryPackage(const QString& songsDirectory, const std::string& songId) {
    const QString id = q(songId);
    if (!isPlainName(id)) return std::nullopt;
    auto path = safeJoin(songsDirectory, id + kPackageSuffix);
    if (!path || !QFileInfo(*path).isDir()) return std::nullopt;
    return path;
}

// Free bytes on the disk that holds `folder` (or its nearest existing parent).
std::uint64_t freeBytesFor(const QString& folder) {
    QFileInfo at(folder);
    while (!at.exists() && !at.isRoot() && at.absolutePath() != at.absoluteFilePath()) at = QFileInfo(at.absolutePath());
    const QStorageInfo storage(at.absoluteFilePath());
    const qint64 free = storage.isValid() ? storage.bytesAvailable() : -1;
    return free < 0 ? 0 : static_cast<std::uint64_t>(free);
}

SetlistError fromZipError(const QString& domain, const QString& toolPrefix, const zip::Error& e) {
    switch (e.kind) {
    case zip::Error::Kind::ToolFailed: return {domain, SetlistManager::ToolFailed, toolPrefix + e.text};
    case zip::Error::Kind::Refused:
        return {domain, SetlistManager::Refused, QStringLiteral("Unsafe setlist archive: ") + e.text};
    case zip::Error::Kind::Cancelled: return {domain, SetlistManager::Cancelled, e.text};
    case zip::Error::Kind::TimedOut: return {domain, SetlistManager::ToolFailed, toolPrefix + e.text};
    }
    return {domain, SetlistManager::ToolFailed, toolPrefix + e.text};
}

// Runs fn on the main thread, from any thread, after the current call returns.
void onMainThread(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Hands a result to a completion handler on the main thread, unless the
// manager that started the work is gone by then (`self` is only read there).
template <class T>
void deliver(const QPointer<SetlistManager>& self, const std::function<void(T)>& done, T value) {
    onMainThread([self, done, value]() {
        if (self) done(value);
    });
}

// --- load -------------------------------------------------------------------

struct LoadedFile {
    PerformanceSetlist setlist;
    QString file;
};

QString fileFor(const QString& dir, const std::string& id) { return QDir(dir).filePath(q(id) + QStringLiteral(".json")); }

// Every setlist its own "<id>.json", so that no save overwrites another:
// where two files hold the same id (a copy made by hand or by a sync tool),
// the file named by the id keeps it (else the first listed) and every other
// gets a new id, written under it in place of its old file (when it fits in
// `maxFileBytes`); a setlist alone with its id in a file of another name
// moves to "<id>.json".
void giveEachSetlistItsOwnFile(std::vector<LoadedFile>& loaded, const QString& dir, qint64 maxFileBytes) {
    std::vector<std::size_t> order(loaded.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto named = [&](std::size_t i) { return loaded[i].file == fileFor(dir, loaded[i].setlist.id); };
    std::stable_partition(order.begin(), order.end(), named);

    std::set<std::string> seen;
    for (const std::size_t i : order) {
        LoadedFile& l = loaded[i];
        const QString fileName = QFileInfo(l.file).fileName();
        if (seen.insert(l.setlist.id).second) {
            const QString own = fileFor(dir, l.setlist.id);
            if (l.file != own && isPlainName(q(l.setlist.id)) && !QFileInfo::exists(own) && QFile::rename(l.file, own)) {
                log(kTag, QStringLiteral("⚠️ Setlist file %1 renamed to %2").arg(fileName, QFileInfo(own).fileName()));
                l.file = own;
            }
            continue;
        }
        l.setlist.id = newUuidString();
        seen.insert(l.setlist.id);
        const QString own = fileFor(dir, l.setlist.id);
        auto bytes = encodeSetlist(l.setlist);
        const Status written = bytes ? writeFileAtomic(own, *bytes, maxFileBytes) : Status(fail(bytes.error()));
        if (!written) {
            log(kTag, QStringLiteral("⚠️ Setlist file %1 repeats the id of another setlist; given the new id %2 but "
                                     "not rewritten: %3")
                          .arg(fileName, q(l.setlist.id), written.error()));
            continue;
        }
        QFile::remove(l.file);
        log(kTag, QStringLiteral("⚠️ Setlist file %1 repeated the id of another setlist: now %2")
                      .arg(fileName, QFileInfo(own).fileName()));
        l.file = own;
    }
}

// What the worker knows of one setlist file: its version when it last read
// or wrote it (no stamp: deleted), and the id and name of the setlist it held
// (empty id: left out).
struct KnownFile {
    FileVersion version;
    std::string id;
    std::string name;
};

} // namespace

// What the worker knows of the folder, touched by the worker's operations
// only (one at a time).
struct SetlistManager::Disk {
    QString dir;
    std::map<QString, KnownFile> known; // by file path
    std::function<void(const QString&)> beforeReplace; // setBeforeReplace
    // Set when the store goes: reads give up at once, within a file
    // (their results are not taken in); writes are made.
    std::shared_ptr<const std::atomic<bool>> stop;
};

// One setlist file as a look at the folder found it.
struct SetlistManager::FolderRead {
    struct File {
        QString path;
        FileVersion version; // its stamp taken before any read; its digest when read
        std::string id;                            // the setlist it holds; empty: left out
        std::optional<PerformanceSetlist> setlist; // read this time (else unchanged, or left out)
    };
    bool listed = false; // false: the folder could not be listed, nothing is known
    std::vector<File> files;
    std::uint64_t factsGeneration = 0; // of the library's records the setlists read took
};

namespace {

using FolderRead = SetlistManager::FolderRead;
using Disk = SetlistManager::Disk;

// Reads the "*.json" files of the folder, in the order of its listing, but
// those whose stamp `known` holds: they have not changed since (one left out
// then stays left out, without another log line). Any thread. Once `stop` is
// set, it gives up at once: nothing is known (not listed), nothing written.
FolderRead readFolder(const QString& dir, qint64 maxFileBytes, const std::map<QString, KnownFile>& known,
                      const std::atomic<bool>* stop = nullptr) {
    FolderRead read;
    const QDir folder(dir);
    if (!folder.exists()) return read;
    read.listed = true;
    std::vector<std::size_t> toRead;    // places in read.files
    std::vector<std::size_t> unchanged; // places of unchanged files that hold a setlist
    for (const QFileInfo& item : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (item.suffix() != QLatin1String("json")) continue;
        // Taken before any read: a file that changes while it is read is read again next time.
        FolderRead::File file{item.filePath(), {fileStamp(item.filePath()), {}}, {}, {}};
        const auto was = known.find(file.path);
        if (file.version.stamp && was != known.end() && was->second.version.stamp == file.version.stamp) {
            file.version = was->second.version;
            file.id = was->second.id;
            if (!file.id.empty()) unchanged.push_back(read.files.size());
        } else {
            toRead.push_back(read.files.size());
        }
        read.files.push_back(std::move(file));
    }

    const auto decode = [&](std::size_t at) {
        FolderRead::File& f = read.files[at];
        f.id.clear();
        if (stopping(stop)) return;
        const QString name = QFileInfo(f.path).fileName();
        // A file left out is named with its reason; it stays on disk as it is.
        const auto leftOut = [&](const QString& why) {
            if (stopping(stop)) return;
            log(kTag, QStringLiteral("⚠️ Left out %1: %2").arg(oneLine(name), why));
        };
        auto bytes = readRegularFile(f.path, {}, maxFileBytes);
        if (!bytes) return leftOut(QStringLiteral("cannot be read: ") + bytes.error().reason);
        if (stopping(stop)) return;
        f.version = versionOf(f.version.stamp, *bytes);
        auto setlist = decodeSetlist(*bytes, name, stop);
        if (!setlist) return leftOut(setlist.error());
        f.id = setlist->id;
        f.setlist = std::move(*setlist);
    };
    for (const std::size_t at : toRead) decode(at);
    // An unchanged file that shares its id with another is read too: which
    // one keeps the id is decided over all of them.
    std::map<std::string, int> holders;
    for (const auto& f : read.files)
        if (!f.id.empty()) ++holders[f.id];
    for (const std::size_t at : unchanged)
        if (holders[read.files[at].id] > 1) decode(at);
    if (stopping(stop)) return FolderRead{};

    // In the order of the listing, as giveEachSetlistItsOwnFile takes them.
    std::vector<LoadedFile> decoded;
    std::vector<std::size_t> decodedAt; // their places in read.files
    for (std::size_t at = 0; at < read.files.size(); ++at) {
        FolderRead::File& f = read.files[at];
        if (!f.setlist) continue;
        decoded.push_back({std::move(*f.setlist), f.path});
        decodedAt.push_back(at);
    }
    giveEachSetlistItsOwnFile(decoded, dir, maxFileBytes);
    for (std::size_t k = 0; k < decoded.size(); ++k) {
        FolderRead::File& f = read.files[decodedAt[k]];
        LoadedFile& l = decoded[k];
        // Moved to a file of its own name, or written anew under a new id:
        // the file as it is there now.
        if (l.file != f.path) f.version = FileVersion{fileStamp(l.file), {}};
        f.path = l.file;
        f.id = l.setlist.id;
        f.setlist = std::move(l.setlist);
    }
    return read;
}

// --- export -----------------------------------------------------------------

struct StagedExport {
    std::shared_ptr<RemoveOnExit> work; // the work folder: "setlist.json" and "songs"
    QString archive;                    // where the archive goes
    std::size_t packed = 0;
    QStringList leftOut;                // songs the library lacks
};

// Worker thread: the work folder with "setlist.json" (no larger than
// `maxFileBytes`, what an import reads of it) and a copy of each library
// package the entries play (each once).
Result<StagedExport, SetlistError> stageExport(const PerformanceSetlist& setlist, const QString& songsDirectory,
                                               const QString& tempDir, qint64 maxFileBytes,
                                               const std::atomic<bool>& cancel) {
    auto created = createWorkFolder(tempDir, QStringLiteral("vellor-export-"));
    if (!created) return error(kExport, SetlistManager::FileError, created.error());
    StagedExport staged{std::make_shared<RemoveOnExit>(*created), QDir(tempDir).filePath(archiveFileName(setlist.name)), 0, {}};
    const QDir workDir(*created);

    auto bytes = encodeSetlist(setlist);
    if (!bytes) return error(kExport, SetlistManager::InvalidSetlist, bytes.error());
    if (Status w = writeFileAtomic(workDir.filePath(kSetlistJson), *bytes, maxFileBytes); !w)
        return error(kExport, SetlistManager::FileError, w.error());
    if (!workDir.mkdir(kSongs))
        return error(kExport, SetlistManager::FileError,
                     QStringLiteral("Could not create folder %1").arg(workDir.filePath(kSongs)));

    std::set<std::string> packed, missing;
    for (const SetlistEntry& entry : setlist.entries) {
        if (cancel.load()) return error(kExport, SetlistManager::Cancelled, QStringLiteral("Cancelled"));
        if (entry.isDummy || packed.count(entry.songId)) continue;
        const QString label = q(entry.songTitle) + QStringLiteral(" (") + q(entry.songId) + kPackageSuffix + u')';
        const auto package = libraryPackage(songsDirectory, entry.songId);
        if (!package) {
            log(kTag, QStringLiteral("⚠️ Song not found: ") + label);
            if (missing.insert(entry.songId).second) staged.leftOut << q(entry.songTitle);
            continue;
        }
        const QString target = workDir.filePath(kSongs + u'/' + q(entry.songId) + kPackageSuffix);
        if (Status copied = copyTree(*package, target); !copied)
            return error(kExport, SetlistManager::FileError, copied.error());
        packed.insert(entry.songId);
        log(kTag, QStringLiteral("📦 Packed: ") + label);
    }
    staged.packed = packed.size();
    QFile::remove(staged.archive);
    return staged;
}

// --- import -----------------------------------------------------------------

// Why the library would skip a package folder, or "" when it reads as the
// song its folder names.
QString unreadablePackage(const QString& packageDir) {
    SongManager reader(QFileInfo(packageDir).absolutePath());
    auto song = reader.readSongFromPackage(packageDir);
    if (!song) return song.error();
    const QString folder = QFileInfo(packageDir).fileName();
    if (folder != q(song->id) + kPackageSuffix)
        return QStringLiteral("its song.json names the song \"%1\", not \"%2\"")
            .arg(oneLine(q(song->id)), folder.chopped(kPackageSuffix.size()));
    return {};
}

// Worker thread: reads and checks the unpacked archive's setlist, then moves
// the packages the library lacks into it. Gives the setlist as stored.
Result<PerformanceSetlist, SetlistError> adoptArchive(const QString& unpacked, const QString& songsDirectory,
                                                      qint64 maxFileBytes, const std::atomic<bool>& cancel) {
    const QDir root(unpacked);
    const QFileInfo setlistFile(root.filePath(kSetlistJson));
    if (!setlistFile.isFile())
        return error(kImport, SetlistManager::NoSetlistJson, QStringLiteral("No setlist.json found in ZIP"));
    auto bytes = readWholeFile(setlistFile.filePath(), maxFileBytes);
    if (!bytes) return error(kImport, SetlistManager::FileError, bytes.error());
    auto decoded = decodeSetlist(*bytes, QStringLiteral("setlist.json of the archive"));
    if (!decoded)
        return error(kImport, SetlistManager::InvalidSetlist,
                     QStringLiteral("setlist.json is not a valid setlist: ") + decoded.error());
    for (const SetlistEntry& e : decoded->entries)
        if (!isPlainName(q(e.songId)))
            return error(kImport, SetlistManager::Refused,
                         QStringLiteral("Unsafe setlist archive: song id \"%1\" is not a plain name").arg(q(e.songId)));

    // Song packages: "songs/<id>.vellor" folders; anything else under "songs" is ignored.
    QStringList packages;
    const QDir songs(root.filePath(kSongs));
    if (QFileInfo(songs.path()).isDir()) {
        for (const QFileInfo& item :
             songs.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            if (item.suffix() != QLatin1String("vellor") || !item.isDir()) continue;
            const QString id = item.fileName().chopped(kPackageSuffix.size());
            if (!isPlainName(id))
                return error(kImport, SetlistManager::Refused,
                             QStringLiteral("Unsafe setlist archive: song package \"%1\" is not a plain name")
                                 .arg(item.fileName()));
            packages << item.fileName();
        }
    }

    // Every package the library lacks must read as the song its folder
    // names, or the library would hold it and skip it at every load: such an
    // archive is refused before anything of it is moved.
    for (const QString& package : packages) {
        const QString target = QDir(songsDirectory).filePath(package);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) continue;
        if (const QString why = unreadablePackage(songs.filePath(package)); !why.isEmpty())
            return error(kImport, SetlistManager::InvalidSong,
                         QStringLiteral("Song package \"%1\" in the archive cannot join the library: %2")
                             .arg(package, why));
    }

    if (!packages.isEmpty() && !QDir().mkpath(songsDirectory))
        return error(kImport, SetlistManager::FileError,
                     QStringLiteral("Could not create folder %1").arg(songsDirectory));
    for (const QString& package : packages) {
        if (cancel.load()) return error(kImport, SetlistManager::Cancelled, QStringLiteral("Cancelled"));
        const QString target = QDir(songsDirectory).filePath(package);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            log(kTag, QStringLiteral("⏭️ Song already exists, skipping: ") + package);
            continue;
        }
        // A package from an archive is whole: a mark of an import that had not
        // finished where it came from must not make the next start remove it.
        QFile::remove(songs.filePath(package) + u'/' + kUnfinishedImportMarker);
        if (Status moved = moveTreeInto(songs.filePath(package), target); !moved)
            return error(kImport, SetlistManager::FileError, moved.error());
        log(kTag, QStringLiteral("📥 Imported song: ") + package);
    }
    return std::move(*decoded);
}

// --- the worker's operations -------------------------------------------------

const QString kNotOnDisk = QStringLiteral("the setlist is not on disk");

using LibraryFacts = SetlistManager::Facts;

void applyFacts(const LibraryFacts& facts, PerformanceSetlist& setlist) {
    if (facts.songs) setlist.takeLibraryFacts(*facts.songs);
}

const KnownFile* knownAs(const Disk& disk, const QString& file, const std::string& id) {
    const auto it = disk.known.find(file);
    return it != disk.known.end() && it->second.id == id && it->second.version.stamp ? &it->second : nullptr;
}

// A setlist as its own file holds it, and the version of the file read.
struct OwnFile {
    PerformanceSetlist setlist;
    FileVersion version;
};

// The setlist `id` as its own file holds it now (`stamp`: the file's, taken
// before the read); else kNotOnDisk, or why the file cannot be read as
// readFolder words it.
Result<OwnFile> readOwnFile(const QString& file, const std::string& id, std::optional<FileStamp> stamp,
                            qint64 maxFileBytes, const std::atomic<bool>* stop = nullptr) {
    auto bytes = readRegularFile(file, {}, maxFileBytes);
    if (!bytes) {
        if (bytes.error().missing()) return fail(kNotOnDisk);
        return fail(QStringLiteral("cannot be read: ") + bytes.error().reason);
    }
    auto setlist = decodeSetlist(*bytes, QFileInfo(file).fileName(), stop);
    if (!setlist) return fail(setlist.error());
    if (setlist->id != id) return fail(QStringLiteral("it holds another setlist (%1)").arg(oneLine(q(setlist->id))));
    return OwnFile{std::move(*setlist), versionOf(stamp, *bytes)};
}

// What a caller reads of readOwnFile's failure.
QString unreadable(const QString& why) {
    return why == kNotOnDisk ? why : QStringLiteral("the setlist file cannot be read: ") + why;
}

// The name an imported setlist takes: its own, or where a stored setlist has
// that name already "<name> (imported)", "<name> (imported 2)", ...
std::string freeImportName(const std::string& name, const Disk& disk) {
    const auto taken = [&](const std::string& candidate) {
        return std::any_of(disk.known.begin(), disk.known.end(), [&](const auto& file) {
            return !file.second.id.empty() && file.second.name == candidate;
        });
    };
    if (!taken(name)) return name;
    for (int n = 1;; ++n) {
        const std::string candidate = name + (n == 1 ? " (imported)" : " (imported " + std::to_string(n) + ")");
        if (!taken(candidate)) return candidate;
    }
}

} // namespace

// One write asked for.
struct SetlistManager::WriteJob {
    std::string id;
    // A whole copy; none: a change to what the file holds now.
    std::shared_ptr<PerformanceSetlist> copy;
    // The copy is written only over the file it was read from (`readAt`),
    // else whatever the file holds.
    bool checkStamp = false;
    FileVersion readAt;
    // The change: this mix into the entry with this id (else only the new date).
    std::optional<std::pair<std::string, MixerSnapshot>> entryMix;
    bool nameApart = false; // an import's: named apart from the stored setlists
    qint64 maxFileBytes = SetlistManager::kMaxFileBytes;
    LibraryFacts facts;
};

// What a write did: what the caller is told, and what the list takes.
struct SetlistManager::Written {
    SetlistWrite write;
    // The setlist as written, when the list's copy is not what the file held
    // before (a whole copy, or a file changed behind the list).
    std::shared_ptr<PerformanceSetlist> content;
    // Else the list's copy takes the new date and the change.
    QDateTime updatedAt;
    std::optional<std::pair<std::string, MixerSnapshot>> entryMix;
    std::uint64_t factsGeneration = 0;
};

namespace {

using WriteJob = SetlistManager::WriteJob;

// One setlist read on its own.
struct OneRead {
    FileVersion version;                         // its stamp taken before the read
    std::shared_ptr<PerformanceSetlist> setlist; // read now; none: the list's copy is what the file holds
    QString failure;                             // gone or unreadable: it leaves the list
    std::uint64_t factsGeneration = 0;
};

using Written = SetlistManager::Written;

// How many times a write is made when the file keeps changing under it.
constexpr int kWriteAttempts = 3;

// Worker: stamps and writes one setlist file (atomic replace), the job's
// copy or the file as it is now with the job's change. The file is replaced
// only while it still holds what the write was made on (asked right before
// the rename): changed meanwhile (a sync tool renamed its copy into place),
// the job's change is made again to what it holds then, a few times at most;
// a copy the user edited is not written over it (changedOnDisk).
Written writeSetlist(Disk& disk, WriteJob job) {
    Written out;
    out.write.id = job.id;
    out.write.name = job.copy ? job.copy->name : std::string();
    out.entryMix = job.entryMix;
    out.factsGeneration = job.facts.generation;
    const auto failed = [&](QString why) {
        out.write.failure = std::move(why);
        return std::move(out);
    };
    if (!isPlainName(q(job.id))) return failed(QStringLiteral("Invalid setlist id: %1").arg(q(job.id)));
    const QString file = fileFor(disk.dir, job.id);
    const KnownFile* seen = knownAs(disk, file, job.id);
    const std::optional<FileVersion> listed = seen ? std::optional(seen->version) : std::nullopt;
    // A whole copy is the same on every attempt; any other change is made to the file each time.
    PerformanceSetlist setlist;
    if (job.copy) setlist = std::move(*job.copy);
    // A copy written anyway replaces whatever the file holds.
    const bool anyway = job.copy && !job.checkStamp;

    for (int attempt = 1;; ++attempt) {
        // What this attempt is made on.
        FileVersion base{fileStamp(file), {}};
        if (job.copy) {
            if (job.checkStamp) {
                base = versionNow(file, job.readAt, job.maxFileBytes);
                if (!base.holdsTheSame(job.readAt)) {
                    out.write.changedOnDisk = true;
                    out.write.version = base;
                    return out;
                }
            }
        } else {
            auto now = readOwnFile(file, job.id, base.stamp, job.maxFileBytes);
            if (!now) return failed(unreadable(now.error()));
            setlist = std::move(now->setlist);
            base = std::move(now->version);
            out.write.name = setlist.name;
            if (job.entryMix) {
                const auto entry = std::find_if(setlist.entries.begin(), setlist.entries.end(),
                                                [&](const SetlistEntry& e) { return e.id == job.entryMix->first; });
                if (entry == setlist.entries.end()) return failed(QStringLiteral("the entry is no longer in the setlist"));
                entry->mixerSnapshot = job.entryMix->second;
            }
        }
        applyFacts(job.facts, setlist);
        if (job.nameApart) setlist.name = freeImportName(setlist.name, disk);
        setlist.updatedAt = QDateTime::currentDateTimeUtc();
        out.write.name = setlist.name;
        auto bytes = encodeSetlist(setlist);
        if (!bytes) return failed(bytes.error());
        auto placed = writeFileAtomicIf(file, *bytes, job.maxFileBytes, [&] {
            if (disk.beforeReplace) disk.beforeReplace(file);
            return anyway || versionNow(file, base, job.maxFileBytes).holdsTheSame(base);
        });
        if (!placed) return failed(placed.error());
        if (*placed) {
            out.write.version = versionOf(fileStamp(file), *bytes);
            disk.known[file] = KnownFile{out.write.version, setlist.id, setlist.name};
            log(kTag, "💾 Saved setlist: " + setlist.name);
            out.updatedAt = setlist.updatedAt;
            // The list's copy is what the file held when the write was made on that.
            const bool listHoldsFile = listed && listed->holdsTheSame(base);
            if (job.copy || !listHoldsFile) out.content = std::make_shared<PerformanceSetlist>(std::move(setlist));
            return out;
        }
        log(kTag, QStringLiteral("⚠️ %1 was changed on disk while it was being saved; nothing was written over it")
                      .arg(QFileInfo(file).fileName()));
        if (attempt == kWriteAttempts)
            return failed(QStringLiteral("the setlist file kept changing while it was being saved (another program "
                                         "is writing it); it was left as that program wrote it"));
    }
}

// Worker: the setlist `id` as its own file holds it now, read when it
// changed since the worker last saw it (or `reread`).
OneRead readOne(Disk& disk, const std::string& id, bool reread, qint64 maxFileBytes, const LibraryFacts& facts) {
    OneRead out;
    out.factsGeneration = facts.generation;
    if (!isPlainName(q(id))) {
        out.failure = kNotOnDisk;
        return out;
    }
    const QString file = fileFor(disk.dir, id);
    out.version.stamp = fileStamp(file);
    const KnownFile* seen = knownAs(disk, file, id);
    if (!reread && seen && seen->version.stamp == out.version.stamp) {
        out.version = seen->version;
        return out;
    }
    auto now = readOwnFile(file, id, out.version.stamp, maxFileBytes, disk.stop.get());
    if (!now) {
        out.failure = unreadable(now.error());
        if (stopping(disk.stop.get())) return out; // the store is going: nothing learnt
        if (now.error() == kNotOnDisk) {
            disk.known.erase(file);
        } else {
            // Left out until it changes, as a look at the folder leaves it.
            log(kTag, QStringLiteral("⚠️ Left out %1: %2").arg(oneLine(QFileInfo(file).fileName()), now.error()));
            disk.known[file] = KnownFile{out.version, {}, {}};
        }
        return out;
    }
    out.version = std::move(now->version);
    applyFacts(facts, now->setlist);
    disk.known[file] = KnownFile{out.version, id, now->setlist.name};
    out.setlist = std::make_shared<PerformanceSetlist>(std::move(now->setlist));
    return out;
}

// Worker: the folder as it is now (readFolder), what the worker knows made
// to match it. `forget`: files read again whatever their stamps.
FolderRead lookAtFolder(Disk& disk, const std::vector<QString>& forget, qint64 maxFileBytes, const LibraryFacts& facts) {
    for (const QString& file : forget) disk.known.erase(file);
    FolderRead read = readFolder(disk.dir, maxFileBytes, disk.known, disk.stop.get());
    read.factsGeneration = facts.generation;
    if (!read.listed) return read;
    std::map<QString, KnownFile> known;
    for (FolderRead::File& f : read.files) {
        std::string name;
        if (f.setlist) {
            applyFacts(facts, *f.setlist);
            name = f.setlist->name;
        } else if (const auto was = disk.known.find(f.path); was != disk.known.end()) {
            name = was->second.name;
        }
        known[f.path] = KnownFile{f.version, f.id, std::move(name)};
    }
    disk.known = std::move(known);
    return read;
}

} // namespace

// --- SetlistManager --------------------------------------------------------

SetlistManager::SetlistManager(QObject* parent)
    : QObject(parent), setlistsDirectory_(paths::setlistsDir()), cancel_(std::make_shared<std::atomic<bool>>(false)),
      disk_(std::make_shared<Disk>(Disk{setlistsDirectory_, {}, {}, cancel_})) {
    QDir().mkpath(setlistsDirectory_);
}

SetlistManager::~SetlistManager() { cancel_->store(true); }

template <class R>
void SetlistManager::enqueue(std::function<R(Disk&)> work, std::function<void(R&)> then) {
    worker_.run<R>([disk = disk_, work = std::move(work)] { return work(*disk); }, std::move(then));
}

void SetlistManager::waitUntilIdle() { worker_.waitUntilIdle(); }

void SetlistManager::letGo(PerformanceSetlist&& old) {
    constexpr std::size_t kLongSetlist = 1000;
    if (old.entries.size() < kLongSetlist) return;
    worker_.post([old = std::make_shared<PerformanceSetlist>(std::move(old))]() mutable { old.reset(); });
}

void SetlistManager::publish(std::vector<PerformanceSetlist> setlists) {
    setlists_ = std::move(setlists);
    emit setlistsChanged();
}

const PerformanceSetlist* SetlistManager::find(const std::string& id) const {
    const auto it = std::find_if(setlists_.begin(), setlists_.end(), [&](const auto& s) { return s.id == id; });
    return it == setlists_.end() ? nullptr : &*it;
}

void SetlistManager::setSetlists(std::vector<PerformanceSetlist> setlists) {
    forgetFiles();
    publish(std::move(setlists));
}

void SetlistManager::forgetFiles() {
    enqueue<bool>(
        [](Disk& disk) {
            disk.known.clear();
            return true;
        },
        [](bool&) {});
}

void SetlistManager::rearrange(
    const std::function<std::vector<PerformanceSetlist>(std::vector<PerformanceSetlist>)>& arrange) {
    std::vector<std::string> ids;
    ids.reserve(setlists_.size());
    for (const auto& s : setlists_) ids.push_back(s.id);
    setlists_ = arrange(std::move(setlists_));
    const bool same = std::equal(setlists_.begin(), setlists_.end(), ids.begin(), ids.end(),
                                 [](const auto& s, const auto& id) { return s.id == id; });
    if (!same) emit setlistsChanged();
}

void SetlistManager::setLibrary(const SongManager* library) {
    if (library_) disconnect(library_, nullptr, this, nullptr);
    library_ = library;
    libraryCopy_.reset();
    ++libraryGeneration_;
    if (!library) return;
    // The list follows the library's records in memory; files take them at their next write.
    connect(library, &SongManager::songUpdated, this, [this](const Song& song) {
        libraryCopy_.reset();
        ++libraryGeneration_;
        takeSongFacts(song);
    });
    connect(library, &SongManager::songsChanged, this, [this] {
        libraryCopy_.reset();
        ++libraryGeneration_;
        bool changed = false;
        for (auto& setlist : setlists_) changed |= setlist.takeLibraryFacts(library_->songs());
        if (changed) emit setlistsChanged();
    });
}

SetlistManager::Facts SetlistManager::facts() {
    if (!library_) return {nullptr, libraryGeneration_};
    if (!libraryCopy_) libraryCopy_ = std::make_shared<const std::vector<Song>>(library_->songs());
    return {libraryCopy_, libraryGeneration_};
}

void SetlistManager::setMaxFileBytes(qint64 bytes) {
    maxFileBytes_ = bytes;
    forgetFiles(); // what was read under another limit is read again
}

void SetlistManager::takeLibraryFacts(PerformanceSetlist& setlist) const {
    if (library_) setlist.takeLibraryFacts(library_->songs());
}

void SetlistManager::takeSongFacts(const Song& song) {
    bool changed = false;
    for (auto& setlist : setlists_) changed |= setlist.takeSongFacts(song);
    if (changed) emit setlistsChanged();
}

// --- looking at the folder ---------------------------------------------------

void SetlistManager::loadSetlists() {
    refresh();
    waitUntilIdle();
}

void SetlistManager::refresh() { lookAgain({}); }

void SetlistManager::lookAgain(std::vector<QString> forget) {
    // A look that has not begun yet sees everything this one would.
    if (forget.empty() && lookBegun_ && !lookBegun_->load()) return;
    auto begun = std::make_shared<std::atomic<bool>>(false);
    lookBegun_ = begun;
    ++refreshesPending_;
    enqueue<FolderRead>(
        [begun, forget = std::move(forget), limit = maxFileBytes_, facts = facts()](Disk& disk) {
            begun->store(true);
            return lookAtFolder(disk, forget, limit, facts);
        },
        [this](FolderRead& read) {
            --refreshesPending_;
            applyRead(read);
        });
}

void SetlistManager::applyRead(FolderRead& read) {
    loaded_ = true;
    if (!read.listed) { // the list stays as it was
        emit refreshed();
        return;
    }
    // The setlists the list holds now, by id: those of unchanged files stay as they are.
    std::map<std::string, std::size_t> held;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < setlists_.size(); ++i) {
        held.emplace(setlists_[i].id, i);
        ids.push_back(setlists_[i].id);
    }
    std::vector<PerformanceSetlist> list;
    std::vector<QString> forget; // unchanged files whose setlist the list no longer holds
    bool changed = false;
    for (FolderRead::File& f : read.files) {
        if (f.setlist) {
            if (read.factsGeneration != libraryGeneration_) takeLibraryFacts(*f.setlist);
            list.push_back(std::move(*f.setlist));
            changed = true;
        } else if (f.id.empty()) {
            continue; // left out
        } else if (const auto it = held.find(f.id); it != held.end()) {
            list.push_back(std::move(setlists_[it->second]));
            held.erase(it);
        } else {
            forget.push_back(f.path);
        }
    }
    // What the list held of setlists read again, or whose files are gone.
    for (const auto& [id, at] : held) letGo(std::move(setlists_[at]));
    std::stable_sort(list.begin(), list.end(), [](const PerformanceSetlist& a, const PerformanceSetlist& b) {
        return a.updatedAt > b.updatedAt;
    });
    changed = changed || list.size() != ids.size() ||
              !std::equal(list.begin(), list.end(), ids.begin(), [](const auto& s, const auto& id) { return s.id == id; });
    const auto count = list.size();
    if (changed) publish(std::move(list));
    else setlists_ = std::move(list);
    if (!forget.empty()) return lookAgain(std::move(forget)); // those files are read again
    log(kTag, "Loaded " + std::to_string(count) + " setlists");
    emit refreshed();
}

// --- reads and writes of one setlist -------------------------------------------

void SetlistManager::readSetlist(const std::string& id, ReadDone done) { readSetlist(id, false, std::move(done)); }

void SetlistManager::readSetlist(const std::string& id, bool reread, ReadDone done) {
    enqueue<OneRead>(
        [id, reread, limit = maxFileBytes_, facts = facts()](Disk& disk) {
            return readOne(disk, id, reread, limit, facts);
        },
        [this, id, reread, done](OneRead& read) {
            const auto it = std::find_if(setlists_.begin(), setlists_.end(), [&](const auto& s) { return s.id == id; });
            if (!read.failure.isEmpty()) {
                if (it != setlists_.end()) {
                    letGo(std::move(*it));
                    setlists_.erase(it);
                    emit setlistsChanged();
                }
                return done(fail(read.failure));
            }
            if (read.setlist) {
                if (read.factsGeneration != libraryGeneration_) takeLibraryFacts(*read.setlist);
                ReadSetlist got{*read.setlist, read.version};
                if (it != setlists_.end()) {
                    letGo(std::move(*it));
                    *it = std::move(*read.setlist);
                } else {
                    setlists_.insert(setlists_.begin(), std::move(*read.setlist));
                }
                emit setlistsChanged();
                return done(std::move(got));
            }
            // Unchanged: the list's copy, unless the list no longer has one.
            if (it != setlists_.end()) return done(ReadSetlist{*it, read.version});
            if (!reread) return readSetlist(id, true, done);
            done(fail(kNotOnDisk));
        });
}

bool SetlistManager::applyWritten(Written& w) {
    if (!w.write.ok()) return false;
    const auto it = std::find_if(setlists_.begin(), setlists_.end(), [&](const auto& s) { return s.id == w.write.id; });
    if (w.content) {
        if (w.factsGeneration != libraryGeneration_) takeLibraryFacts(*w.content);
        if (it != setlists_.end()) {
            letGo(std::move(*it));
            *it = std::move(*w.content);
        } else {
            setlists_.insert(setlists_.begin(), std::move(*w.content));
        }
        return true;
    }
    if (it == setlists_.end()) {
        // Written as its file held it, but the list no longer has it: read again.
        lookAgain({fileFor(setlistsDirectory_, w.write.id)});
        return false;
    }
    it->updatedAt = w.updatedAt;
    if (!w.entryMix) return false;
    for (SetlistEntry& e : it->entries)
        if (e.id == w.entryMix->first) e.mixerSnapshot = w.entryMix->second;
    return true;
}

namespace {
WriteJob jobFor(std::string id, qint64 maxFileBytes, LibraryFacts facts) {
    WriteJob job;
    job.id = std::move(id);
    job.maxFileBytes = maxFileBytes;
    job.facts = std::move(facts);
    return job;
}
} // namespace

void SetlistManager::write(WriteJob job, WriteDone done) {
    enqueue<Written>([job = std::move(job)](Disk& disk) { return writeSetlist(disk, job); }, [this, done](Written& w) {
        if (applyWritten(w)) emit setlistsChanged();
        if (done) done(w.write);
    });
}

void SetlistManager::saveSetlist(const PerformanceSetlist& setlist, WriteDone done) {
    WriteJob job = jobFor(setlist.id, maxFileBytes_, facts());
    job.copy = std::make_shared<PerformanceSetlist>(setlist);
    write(std::move(job), std::move(done));
}

void SetlistManager::saveCopy(const PerformanceSetlist& copy, const FileVersion& readAt, WriteDone done) {
    WriteJob job = jobFor(copy.id, maxFileBytes_, facts());
    job.copy = std::make_shared<PerformanceSetlist>(copy);
    job.checkStamp = true;
    job.readAt = readAt;
    write(std::move(job), std::move(done));
}

void SetlistManager::saveEntryMix(const std::string& setlistId, const std::string& entryId, const MixerSnapshot& mix,
                                  WriteDone done) {
    WriteJob job = jobFor(setlistId, maxFileBytes_, facts());
    job.entryMix.emplace(entryId, mix);
    write(std::move(job), std::move(done));
}

void SetlistManager::restampSetlists(std::vector<std::string> ids, WritesDone done) {
    const Facts now = facts();
    std::vector<WriteJob> jobs;
    jobs.reserve(ids.size());
    for (std::string& id : ids) jobs.push_back(jobFor(std::move(id), maxFileBytes_, now));
    enqueue<std::vector<Written>>(
        [jobs](Disk& disk) {
            std::vector<Written> out;
            out.reserve(jobs.size());
            for (const WriteJob& job : jobs) out.push_back(writeSetlist(disk, job));
            return out;
        },
        [this, done](std::vector<Written>& all) {
            bool changed = false;
            std::vector<SetlistWrite> writes;
            writes.reserve(all.size());
            for (Written& w : all) {
                changed |= applyWritten(w);
                writes.push_back(std::move(w.write));
            }
            if (changed) emit setlistsChanged();
            if (done) done(writes);
        });
}

void SetlistManager::deleteSetlist(const PerformanceSetlist& setlist, std::function<void(Status)> done) {
    enqueue<Status>(
        [id = setlist.id, name = setlist.name](Disk& disk) -> Status {
            if (isPlainName(q(id))) {
                QFile file(fileFor(disk.dir, id));
                if (file.exists() && !file.remove())
                    return fail(QStringLiteral("Could not delete %1: %2").arg(file.fileName(), file.errorString()));
                disk.known.erase(file.fileName());
            }
            log(kTag, "🗑️ Deleted setlist: " + name);
            return {};
        },
        [this, id = setlist.id, done](Status& deleted) {
            if (deleted) {
                for (auto it = setlists_.begin(); it != setlists_.end();) {
                    if (it->id != id) {
                        ++it;
                        continue;
                    }
                    letGo(std::move(*it));
                    it = setlists_.erase(it);
                }
                emit setlistsChanged();
            }
            if (done) done(deleted);
        });
}

void SetlistManager::setBeforeReplace(std::function<void(const QString&)> hook) {
    enqueue<bool>(
        [hook = std::move(hook)](Disk& disk) {
            disk.beforeReplace = hook;
            return true;
        },
        [](bool&) {});
}

void SetlistManager::storeSetting(const QString& key, const QVariant& value) {
    enqueue<bool>(
        [key, value](Disk&) {
            QSettings().setValue(key, value); // written to its file as it goes
            return true;
        },
        [](bool&) {});
}

PerformanceSetlist SetlistManager::createSetlist(const std::string& name, WriteDone done) {
    PerformanceSetlist setlist(name);
    saveSetlist(setlist, std::move(done));
    return setlist;
}

void SetlistManager::exportSetlist(const PerformanceSetlist& setlist, const QString& songsDirectory, ExportDone done) {
    using Outcome = Result<ExportedSetlist, SetlistError>;
    const QPointer<SetlistManager> self(this);
    auto cancel = cancel_;
    const QString tempDir = paths::tempDir();
    const qint64 maxFileBytes = maxFileBytes_;
    PerformanceSetlist packed = setlist;
    takeLibraryFacts(packed);
    const std::size_t entryCount = packed.entries.size();
    (void)QtConcurrent::run([=]() {
        auto staged = stageExport(packed, songsDirectory, tempDir, maxFileBytes, *cancel);
        onMainThread([=]() {
            if (!self) return;
            if (!staged) return done(fail(staged.error()));
            const StagedExport job = *staged;
            zip::packFolder(job.work->path(), job.archive, self, [=](Result<void, zip::Error> zipped) {
                // The copies in the work folder may be large: removed off the main thread.
                (void)QtConcurrent::run([=]() {
                    job.work->removeNow();
                    if (!zipped) {
                        QFile::remove(job.archive);
                        return deliver<Outcome>(
                            self, done, fail(fromZipError(kExport, QStringLiteral("ZIP failed: "), zipped.error())));
                    }
                    const QFileInfo archive(job.archive);
                    const double mib = static_cast<double>(std::max<qint64>(archive.size(), 0)) / 1048576.0;
                    log(kTag, QStringLiteral("📤 Exported: %1 (%2 MB, %3 songs, %4 with stems)")
                                  .arg(archive.fileName(), fmt::qfixed(mib, 1))
                                  .arg(entryCount)
                                  .arg(job.packed));
                    deliver<Outcome>(self, done, ExportedSetlist{job.archive, job.leftOut});
                });
            });
        });
    });
}

void SetlistManager::importSetlist(const QString& archive, const QString& songsDirectory, ImportDone done) {
    using Outcome = Result<PerformanceSetlist, SetlistError>;
    const QPointer<SetlistManager> self(this);
    auto created = createWorkFolder(paths::tempDir(), QStringLiteral("vellor-import-"));
    if (!created) return deliver<Outcome>(self, done, error(kImport, FileError, created.error()));
    auto work = std::make_shared<RemoveOnExit>(*created);
    const QString unpacked = QDir(*created).filePath(QStringLiteral("archive"));
    if (!QDir().mkdir(unpacked))
        return deliver<Outcome>(self, done,
                                error(kImport, FileError, QStringLiteral("Could not create folder %1").arg(unpacked)));

    zip::Limits limits;
    limits.maxEntries = kMaxArchiveEntries;
    limits.maxTotalBytes = freeBytesFor(songsDirectory);
    auto cancel = cancel_;
    const qint64 maxFileBytes = maxFileBytes_;
    zip::extractChecked(QFileInfo(archive).absoluteFilePath(), unpacked, limits, this,
                        [=](Result<zip::Listing, zip::Error> listed) {
        if (!listed) {
            work->removeNow();
            return done(fail(fromZipError(kImport, QStringLiteral("Unzip failed: "), listed.error())));
        }
        (void)QtConcurrent::run([=]() {
            auto adopted = adoptArchive(unpacked, songsDirectory, maxFileBytes, *cancel);
            work->removeNow();
            onMainThread([=]() {
                if (!self) return;
                if (!adopted) return done(fail(adopted.error()));
                // Always a new setlist with a fresh id: nothing stored is
                // replaced, whatever the archive's id or name. Named apart
                // from the stored setlists as the folder holds them now.
                self->lookAgain({});
                WriteJob job = jobFor({}, self->maxFileBytes_, self->facts());
                job.copy = std::make_shared<PerformanceSetlist>(adopted->name, adopted->entries, adopted->transitionMode,
                                                                adopted->gapSeconds);
                job.id = job.copy->id;
                job.nameApart = true;
                self->write(std::move(job),
                            [self, done, count = adopted->entries.size()](const SetlistWrite& saved) {
                                if (!saved.ok()) return done(error(kImport, FileError, saved.failure));
                                log(kTag, "📥 Imported setlist: " + saved.name + " (" + std::to_string(count) +
                                              " songs)");
                                const PerformanceSetlist* made = self ? self->find(saved.id) : nullptr;
                                if (!made) return done(error(kImport, FileError, kNotOnDisk));
                                done(*made);
                            });
            });
        });
    });
}

} // namespace vellor
