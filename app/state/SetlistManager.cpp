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
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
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

// Decodes a setlist file's bytes, its numbers held to their ranges (each
// change logged with `source`, the file); a failure says why, in words:
// "the file is empty", "the file is not UTF-8 text", "the JSON is nested more
// than 512 levels deep", "the JSON is cut short or damaged (<where>)", "not a
// setlist: <what is wrong>".
Result<PerformanceSetlist> decodeSetlist(const QByteArray& bytes, const QString& source) {
    if (bytes.trimmed().isEmpty()) return fail(QStringLiteral("the file is empty"));
    if (bytes.contains('\0') || text::decodeUtf8Strict(bytes).isEmpty())
        return fail(QStringLiteral("the file is not UTF-8 text"));
    json::Json j;
    try {
        j = json::parse(bytes);
    } catch (const json::TooDeepError&) {
        return fail(QStringLiteral("the JSON is ") + QString::fromUtf8(json::kTooDeep.data(), qsizetype(json::kTooDeep.size())));
    } catch (const json::DecodeError& e) {
        // nlohmann's words after its "[json.exception.parse_error.101] " prefix.
        QString where = QString::fromUtf8(e.what());
        if (const auto cut = where.indexOf(QStringLiteral("] ")); cut >= 0) where = where.mid(cut + 2);
        return fail(QStringLiteral("the JSON is cut short or damaged (%1)").arg(oneLine(where)));
    }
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

} // namespace

// One setlist file as a load found it.
struct SetlistManager::FolderRead {
    struct File {
        QString path;
        std::optional<FileStamp> stamp;
        std::string id;                            // the setlist it holds; empty: left out
        std::optional<PerformanceSetlist> setlist; // read this time (else unchanged, or left out)
    };
    bool listed = false; // false: the folder could not be listed, nothing is known
    std::vector<File> files;
};

namespace {

using FolderRead = SetlistManager::FolderRead;

// Reads the "*.json" files of the folder, in the order of its listing, but
// those whose stamp `known` holds: they have not changed since (one left out
// then stays left out, without another log line). Any thread.
template <class Known>
FolderRead readFolder(const QString& dir, qint64 maxFileBytes, const Known& known) {
    FolderRead read;
    const QDir folder(dir);
    if (!folder.exists()) return read;
    read.listed = true;
    std::vector<std::size_t> toRead;    // places in read.files
    std::vector<std::size_t> unchanged; // places of unchanged files that hold a setlist
    for (const QFileInfo& item : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (item.suffix() != QLatin1String("json")) continue;
        // Taken before any read: a file that changes while it is read is read again next time.
        FolderRead::File file{item.filePath(), fileStamp(item.filePath()), {}, {}};
        const auto was = known.find(file.path);
        if (file.stamp && was != known.end() && was->second.stamp == file.stamp) {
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
        const QString name = QFileInfo(f.path).fileName();
        // A file left out is named with its reason; it stays on disk as it is.
        const auto leftOut = [&](const QString& why) {
            log(kTag, QStringLiteral("⚠️ Left out %1: %2").arg(oneLine(name), why));
        };
        auto bytes = readRegularFile(f.path, {}, maxFileBytes);
        if (!bytes) return leftOut(QStringLiteral("cannot be read: ") + bytes.error().reason);
        auto setlist = decodeSetlist(*bytes, name);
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
        // Moved to a file of its own name, it is the same file (its stamp
        // holds); written anew under a new id, it is a new one.
        if (l.file != f.path && l.setlist.id != f.id) f.stamp = fileStamp(l.file);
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

} // namespace

// --- SetlistManager --------------------------------------------------------

SetlistManager::SetlistManager(QObject* parent)
    : QObject(parent), setlistsDirectory_(paths::setlistsDir()), cancel_(std::make_shared<std::atomic<bool>>(false)) {
    QDir().mkpath(setlistsDirectory_);
}

SetlistManager::~SetlistManager() { cancel_->store(true); }

void SetlistManager::publish(std::vector<PerformanceSetlist> setlists) {
    setlists_ = std::move(setlists);
    emit setlistsChanged();
}

void SetlistManager::setSetlists(std::vector<PerformanceSetlist> setlists) {
    known_.clear();
    publish(std::move(setlists));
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
    if (!library) return;
    // The list follows the library's records in memory; files take them at their next save.
    connect(library, &SongManager::songUpdated, this, &SetlistManager::takeSongFacts);
    connect(library, &SongManager::songsChanged, this, [this] {
        bool changed = false;
        for (auto& setlist : setlists_) changed |= setlist.takeLibraryFacts(library_->songs());
        if (changed) emit setlistsChanged();
    });
}

void SetlistManager::setMaxFileBytes(qint64 bytes) {
    maxFileBytes_ = bytes;
    known_.clear(); // what was read under another limit is read again
}

void SetlistManager::takeLibraryFacts(PerformanceSetlist& setlist) const {
    if (library_) setlist.takeLibraryFacts(library_->songs());
}

void SetlistManager::takeSongFacts(const Song& song) {
    bool changed = false;
    for (auto& setlist : setlists_) changed |= setlist.takeSongFacts(song);
    if (changed) emit setlistsChanged();
}

void SetlistManager::noteWritten(const QString& file, const std::string& id) {
    known_[file] = KnownFile{fileStamp(file), id, ++changes_};
}

void SetlistManager::loadSetlists() {
    const std::uint64_t load = ++loadsStarted_;
    FolderRead read = readFolder(setlistsDirectory_, maxFileBytes_, known_);
    if (load > loadApplied_) {
        loadApplied_ = load;
        if (!apply(std::move(read), changes_)) loadSetlists();
    }
}

void SetlistManager::refresh() {
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    const std::uint64_t load = ++loadsStarted_;
    const std::uint64_t changesBefore = changes_;
    const QPointer<SetlistManager> self(this);
    (void)QtConcurrent::run([self, load, changesBefore, dir = setlistsDirectory_, limit = maxFileBytes_, known = known_] {
        auto read = std::make_shared<FolderRead>(readFolder(dir, limit, known));
        onMainThread([self, load, changesBefore, read] {
            if (!self) return;
            self->refreshing_ = false;
            // A load made on the main thread since this one began knows better.
            if (load > self->loadApplied_) {
                self->loadApplied_ = load;
                if (!self->apply(std::move(*read), changesBefore)) self->refreshAgain_ = true;
            }
            if (std::exchange(self->refreshAgain_, false)) return self->refresh();
            emit self->refreshed();
        });
    });
}

bool SetlistManager::apply(FolderRead read, std::uint64_t changesBefore) {
    loaded_ = true;
    if (!read.listed) return true; // the list stays as it was
    // The setlists the list holds now, by id: those of unchanged files stay as they are.
    std::map<std::string, std::size_t> held;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < setlists_.size(); ++i) {
        held.emplace(setlists_[i].id, i);
        ids.push_back(setlists_[i].id);
    }
    std::vector<PerformanceSetlist> list;
    std::map<QString, KnownFile> known;
    const auto keepHeld = [&](const QString& path, const KnownFile& file) {
        const auto it = file.id.empty() ? held.end() : held.find(file.id);
        if (it == held.end()) return false;
        list.push_back(std::move(setlists_[it->second]));
        held.erase(it);
        known[path] = KnownFile{file.stamp, file.id, 0};
        return true;
    };
    // What this instance wrote or deleted after the load began is newer than what the load found.
    const auto changedHere = [&](const QString& path) -> const KnownFile* {
        const auto it = known_.find(path);
        return it != known_.end() && it->second.changedAt > changesBefore ? &it->second : nullptr;
    };
    bool changed = false, complete = true;
    std::set<QString> listed;
    for (FolderRead::File& f : read.files) {
        listed.insert(f.path);
        if (const KnownFile* here = changedHere(f.path)) {
            if (here->stamp) keepHeld(f.path, *here);
            continue;
        }
        if (f.setlist) {
            takeLibraryFacts(*f.setlist);
            list.push_back(std::move(*f.setlist));
            known[f.path] = KnownFile{f.stamp, f.id, 0};
            changed = true;
        } else if (f.id.empty()) {
            known[f.path] = KnownFile{f.stamp, {}, 0}; // left out
        } else if (!keepHeld(f.path, KnownFile{f.stamp, f.id, 0})) {
            complete = false; // the list no longer holds it: the file is read again
        }
    }
    for (const auto& [path, file] : known_)
        if (!listed.count(path) && file.changedAt > changesBefore && file.stamp) keepHeld(path, file);
    std::stable_sort(list.begin(), list.end(), [](const PerformanceSetlist& a, const PerformanceSetlist& b) {
        return a.updatedAt > b.updatedAt;
    });
    changed = changed || list.size() != ids.size() ||
              !std::equal(list.begin(), list.end(), ids.begin(), [](const auto& s, const auto& id) { return s.id == id; });
    known_ = std::move(known);
    const auto count = list.size();
    if (changed) publish(std::move(list));
    else setlists_ = std::move(list);
    if (complete) log(kTag, "Loaded " + std::to_string(count) + " setlists");
    return complete;
}

std::optional<PerformanceSetlist> SetlistManager::storedSetlist(const std::string& id) {
    const auto held = [&](const std::string& wanted) -> std::optional<PerformanceSetlist> {
        for (const PerformanceSetlist& s : setlists_)
            if (s.id == wanted) return s;
        return std::nullopt;
    };
    const auto unchanged = [&](const QString& file) {
        const auto it = known_.find(file);
        return it != known_.end() && it->second.id == id && it->second.stamp && fileStamp(file) == it->second.stamp;
    };
    if (isPlainName(q(id))) {
        const QString file = fileFor(setlistsDirectory_, id);
        if (unchanged(file))
            if (auto setlist = held(id)) return setlist;
        if (auto bytes = readRegularFile(file, {}, maxFileBytes_)) {
            if (auto setlist = decodeSetlist(*bytes, QFileInfo(file).fileName()); setlist && setlist->id == id) {
                takeLibraryFacts(*setlist);
                return std::move(*setlist);
            }
        }
    }
    // Not in a file of its own name: where the last load found it, when that file has not changed since.
    for (const auto& [file, known] : known_)
        if (known.id == id && unchanged(file)) return held(id);
    return std::nullopt;
}

Status SetlistManager::saveSetlist(const PerformanceSetlist& setlist) {
    if (!isPlainName(q(setlist.id))) return fail(QStringLiteral("Invalid setlist id: %1").arg(q(setlist.id)));
    PerformanceSetlist copy = setlist;
    takeLibraryFacts(copy);
    copy.updatedAt = QDateTime::currentDateTimeUtc();
    auto bytes = encodeSetlist(copy);
    if (!bytes) return fail(bytes.error());
    const QString file = fileFor(setlistsDirectory_, copy.id);
    if (Status w = writeFileAtomic(file, *bytes, maxFileBytes_); !w) return w;
    noteWritten(file, copy.id);
    const auto it = std::find_if(setlists_.begin(), setlists_.end(), [&](const auto& s) { return s.id == copy.id; });
    const std::string name = copy.name;
    if (it != setlists_.end()) *it = std::move(copy);
    else setlists_.insert(setlists_.begin(), std::move(copy));
    emit setlistsChanged();
    log(kTag, "💾 Saved setlist: " + name);
    return {};
}

Status SetlistManager::deleteSetlist(const PerformanceSetlist& setlist) {
    if (isPlainName(q(setlist.id))) {
        QFile file(fileFor(setlistsDirectory_, setlist.id));
        if (file.exists() && !file.remove())
            return fail(QStringLiteral("Could not delete %1: %2").arg(file.fileName(), file.errorString()));
        known_[file.fileName()] = KnownFile{std::nullopt, {}, ++changes_};
    }
    std::erase_if(setlists_, [&](const auto& s) { return s.id == setlist.id; });
    emit setlistsChanged();
    log(kTag, "🗑️ Deleted setlist: " + setlist.name);
    return {};
}

Result<PerformanceSetlist> SetlistManager::createSetlist(const std::string& name) {
    PerformanceSetlist setlist(name);
    if (Status saved = saveSetlist(setlist); !saved) return fail(saved.error());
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

namespace {
// The name an imported setlist takes: its own, or where a stored setlist has
// that name already "<name> (imported)", "<name> (imported 2)", ...
std::string freeImportName(const std::string& name, const std::vector<PerformanceSetlist>& stored) {
    const auto taken = [&](const std::string& candidate) {
        return std::any_of(stored.begin(), stored.end(), [&](const auto& s) { return s.name == candidate; });
    };
    if (!taken(name)) return name;
    for (int n = 1;; ++n) {
        const std::string candidate = name + (n == 1 ? " (imported)" : " (imported " + std::to_string(n) + ")");
        if (!taken(candidate)) return candidate;
    }
}
} // namespace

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
                // replaced, whatever the archive's id or name.
                self->loadSetlists();
                PerformanceSetlist setlist(freeImportName(adopted->name, self->setlists()), adopted->entries,
                                           adopted->transitionMode, adopted->gapSeconds);
                self->takeLibraryFacts(setlist);
                if (Status saved = self->saveSetlist(setlist); !saved)
                    return done(error(kImport, FileError, saved.error()));
                log(kTag, "📥 Imported setlist: " + setlist.name + " (" + std::to_string(setlist.entries.size()) +
                              " songs)");
                done(std::move(setlist));
            });
        });
    });
}

} // namespace vellor
