/*
 * Keeps a list of songs in memory in step with a library folder of packages, where each package is
 * a folder holding song.json and its media. Loading fills the list and brings odd values into
 * range in memory. Changes to a record meet in changeRecord, which reads the file again, applies
 * only the difference and replaces the file atomically. Saves into a package first open its
 * folder, check that it still holds the expected song and then work through that open folder. The
 * list, trims and selection follow the disk, and signals tell listeners. SongIngestor builds a new
 * package from given files.
 */
#include "engine/Songs/SongManager.h"

#include "engine/Models/ValueRanges.h"
#include "platform/audio/AudioFile.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/FileFailure.h"
#include "platform/core/FileTree.h"
#include "platform/core/Format.h"
#include "platform/core/Json.h"
#include "platform/core/Leftovers.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SafePath.h"
#include "platform/core/SafeFile.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellor {

namespace {

constexpr std::string_view kTag = "SongManager";

QString q(const std::string& s) { return QString::fromStdString(s); }

// The id "abc" gives "abc.vellor". Loading, writing and deleting build or compare folder names
// through this, so an id that changed would point at another folder.
QString packageName(const std::string& id) { return q(id) + QStringLiteral(".vellor"); }

// Removes a file, a symlink (not its target) or a whole folder.
Status removePath(const QString& path) {
    const QFileInfo fi(path);
    // A link to a folder also answers isDir, so links are ruled out first; otherwise the recursive
    // removal would empty the folder the link points to.
    if (fi.isDir() && !fi.isSymLink()) {
        if (!QDir(path).removeRecursively()) return fail(QStringLiteral("Could not remove %1").arg(path));
        return {};
    }
    QFile f(path);
    if (!f.remove()) return fail(QStringLiteral("Could not remove %1: %2").arg(path, f.errorString()));
    return {};
}

// Copies the file `from` to `name` in the opened folder by atomic replace.
Status copyInto(const QString& from, const OpenedFolder& folder, const QString& name) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("Could not copy %1: %2").arg(from, in.errorString()));
    AtomicWriter out;
    if (auto opened = out.open(folder, name); !opened) return opened;
    // One buffer of 1 MiB (1 << 20 bytes) serves the whole copy, so a long recording is never held
    // in memory at once.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        // A read gives -1 on failure and 0 at the end of the file. The two must be told apart,
        // since only the end may lead on to the commit.
        const qint64 got = in.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) return fail(QStringLiteral("Could not copy %1: %2").arg(from, in.errorString()));
        if (got == 0) break;
        if (auto written = out.write(buffer.data(), got); !written) return written;
    }
    // Reached only after the source was read to its end; every failure above returns before it, so
    // a partial copy is not committed.
    return out.commit();
}

// Removes the entry `name` of the folder open as `dirFd`, a folder with all
// it holds; links are removed, never followed.
bool removeEntryAt(int dirFd, const QByteArray& name) {
    struct stat st {};
    // An entry that is not there counts as removed, so removing twice succeeds both times.
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name.constData(), 0) == 0;
    // O_NOFOLLOW covers the time since the stat: if the folder was exchanged for a link meanwhile,
    // the open fails and the link is not entered.
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds. After a failure it is still ours
    // to close; after success closedir closes it, so nothing below may close it again.
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool all = true;
    // Names are collected before anything is unlinked, because readdir does not promise which
    // entries it still returns once the folder changes during the listing.
    std::vector<QByteArray> entries;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.emplace_back(e->d_name);
    // The call stands to the left of && on purpose: with the operands swapped, the first failure
    // would stop the remaining entries from being tried.
    for (const QByteArray& entry : entries) all = removeEntryAt(fd, entry) && all;
    ::closedir(dir);
    return all && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0;
}

// Removes what `relative` names inside the opened package, walking its
// folders without following a link; nothing to do when it is not there.
Status removeInPackage(const OpenedFolder& package, const std::string& relative) {
    const QStringList parts = q(relative).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return fail(QStringLiteral("%1 lies outside the song package").arg(q(relative)));
    // Goes down one folder at a time, each opened inside the one before. For "samples/keys/soft"
    // it opens "samples", then "keys", and leaves "soft" itself to removeEntryAt.
    OpenedFolder at = package;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == QLatin1String(".")) continue;
        auto inner = OpenedFolder::openIn(at, parts[i]);
        if (!inner && inner.error() == ENOENT) return {};
        if (!inner) return fail(QStringLiteral("%1 lies outside the song package").arg(q(relative)));
        at = std::move(*inner);
    }
    if (!removeEntryAt(at.fd(), QFile::encodeName(parts.last())))
        return fail(QStringLiteral("Could not remove %1: %2").arg(at.filePath(parts.last()), fileFailureReason(errno)));
    at.sync();
    return {};
}

} // namespace

// An empty path stands for permanent removal; deleteSong hands one over when the trash was not
// used.
QString deletedWhere(const QString& trashedAt) {
    return trashedAt.isEmpty() ? QStringLiteral("removed for good") : QStringLiteral("moved to the trash: ") + trashedAt;
}

namespace {

// The trash of the data folder ("Trash" in $XDG_DATA_HOME), made when
// missing. Qt falls back to it for every disk and, when it cannot be made,
// trashes into the working folder instead: with it in place that cannot happen.
bool homeTrashReady() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) return false;
    const QString trash = data + QStringLiteral("/Trash");
    // A trash that is already there is taken with the permissions it has; only one made here is
    // narrowed to its owner.
    if (QFileInfo(trash).isDir()) return true;
    if (!QDir().mkpath(trash)) return false;
    QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

// exists() looks through a link and is false when its target is gone, so the second test is what
// notices a dangling link that still occupies the name.
bool existsOrLink(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}


// Copies a folder with everything below it; fails when `to` already exists.
Status copyFolder(const QString& from, const QString& to) {
    if (!QFileInfo(from).isDir()) return fail(QStringLiteral("Could not copy %1: not a folder").arg(from));
    if (existsOrLink(to)) return fail(QStringLiteral("Could not copy %1 to %2: it already exists").arg(from, to));
    if (!QDir().mkpath(to)) return fail(QStringLiteral("Could not create folder %1").arg(to));
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        // With `from` as "/a/keys", the file "/a/keys/soft/1.wav" has the relative path
        // "soft/1.wav" and lands at the same place below `to`.
        const QString target = to + QLatin1Char('/') + source.relativeFilePath(fi.filePath());
        // A link to a folder fails both tests and is left out, while a link to a file passes
        // isFile and goes to copyFile. The iterator does not descend into linked folders either,
        // so a link that points back up cannot make it run in circles.
        if (fi.isDir() && !fi.isSymLink()) {
            if (!QDir().mkpath(target)) return fail(QStringLiteral("Could not create folder %1").arg(target));
        } else if (fi.isFile()) {
            if (auto st = copyFile(fi.filePath(), target); !st) return st;
        }
    }
    return {};
}

// Turns the encoder's exception into a Status, the form its caller works with. `out` is assigned
// only when encoding succeeded.
Status encodeSong(const Song& song, bool prettyForm, QByteArray& out) {
    try {
        const json::Json j = song.toJson();
        out = json::toBytes(prettyForm ? json::pretty(j) : json::compact(j));
        return {};
    } catch (const json::EncodeError& e) {
        return fail(QStringLiteral("Could not encode %1: %2").arg(q(song.title), QString::fromUtf8(e.what())));
    }
}

} // namespace

// Gives nothing when safeJoin refuses the path, and also when the path comes to the package folder
// itself, as "." does. Without that second test a caller could take the whole package for one of
// its files.
std::optional<QString> pathInPackage(const QString& package, const std::string& relative) {
    auto joined = safeJoin(package, q(relative));
    if (!joined || QDir::cleanPath(*joined) == QDir::cleanPath(package)) return std::nullopt;
    return joined;
}

SongManager::SongManager(std::optional<QString> songsDirectory, QObject* parent)
    : QObject(parent), songsDirectory_(songsDirectory ? *songsDirectory : paths::songsDir()) {
    QDir().mkpath(songsDirectory_); // a failure shows at loadLibrary
}

void SongManager::setCurrentSong(std::optional<Song> song) {
    currentSong_ = std::move(song);
    emit currentSongChanged();
}

// Changes memory only, not the file. The current song and the listed one are separate copies, so
// each is compared on its own, and a copy that is equal already causes no signal.
void SongManager::updateSong(const Song& song) {
    if (currentSong_ && currentSong_->id == song.id && *currentSong_ != song) setCurrentSong(song);
    replaceListed(song);
}

// Replaces by id and keeps the song's place in the list. An id that is not listed is not added.
void SongManager::replaceListed(const Song& song) {
    const auto entry = std::find_if(songs_.begin(), songs_.end(), [&](const Song& s) { return s.id == song.id; });
    if (entry == songs_.end() || *entry == song) return;
    *entry = song;
    // The iterator must not be used from here on: a slot that reloads the library would leave it
    // pointing into a list that is gone.
    emit songUpdated(song);
    emit songsChanged();
}

// The index stays where it was, so it can point beyond the new setlist; nextSong and previousSong
// both check it before they pick an id.
void SongManager::setCurrentSetlist(std::optional<Setlist> setlist) {
    currentSetlist_ = std::move(setlist);
    emit currentSetlistChanged();
}

// Takes any number without a check. nextSong relies on this when it steps one past the end for a
// moment and then corrects itself.
void SongManager::setSetlistIndex(int index) {
    setlistIndex_ = index;
    emit setlistIndexChanged();
}

// An id becomes part of a folder name, so songDirectory, changeRecord and createSongPackage ask
// this before they build a path from one.
bool SongManager::isValidSongId(const std::string& id) { return isPlainName(q(id)); }

// Builds the new list and trims aside and puts them in place at the end, so an error return leaves
// the library held before untouched. A package that cannot be used is skipped and does not fail
// the load.
Status SongManager::loadLibrary() {
    const QDir dir(songsDirectory_);
    if (!QFileInfo(songsDirectory_).isDir())
        return fail(QStringLiteral("Could not list %1: no such folder").arg(songsDirectory_));
    if (!QFileInfo(songsDirectory_).isReadable())
        return fail(QStringLiteral("Could not list %1: permission denied").arg(songsDirectory_));
    // Sorting by name here also settles the order of the song list, since packages are taken one
    // after another and appended.
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

    // A save of this run (a chart copied on a worker, another screen's write)
    // may be under way in a package: only what is older than the run goes,
    // and only where no other copy can be writing.
    const QDateTime runStarted = processStartTime();
    std::vector<Song> loaded;
    std::map<std::string, TrimSettings> trims;
    for (const QFileInfo& entry : entries) {
        // A plain file without the suffix is passed over silently. A folder without it goes on, so
        // that a song kept under a wrong folder name gets a reason in the log further down.
        if (entry.suffix() != QLatin1String("vellor") && !entry.isDir()) continue;
        // A package may be a link, but its folder must lie inside the library,
        // or its saves would land elsewhere (every write checks the same).
        if (!liesInLibrary(songsDirectory_, entry.filePath())) {
            log(kTag, QStringLiteral("⚠️ Skipped %1: the package folder lies outside the library").arg(entry.fileName()));
            continue;
        }
        auto song = loadSongFromPackage(entry.filePath());
        if (!song) continue;
        if (!isValidSongId(song->id)) {
            log(kTag, QStringLiteral("⚠️ Skipped %1: song id '%2' cannot name a package folder")
                          .arg(entry.fileName(), q(song->id)));
            continue;
        }
        // songDirectory later derives the folder from the id alone. A copy named "abc 2.vellor"
        // that still holds the id "abc" would put the same id in the list twice, and its saves
        // would go to "abc.vellor".
        if (entry.fileName() != packageName(song->id)) {
            log(kTag, QStringLiteral("⚠️ Skipped %1: folder name does not match song id '%2'")
                          .arg(entry.fileName(), q(song->id)));
            continue;
        }
        if (soleUser_)
            for (const QString& leftover : removeInterruptedWrites(entry.filePath(), runStarted))
                log(kTag, QStringLiteral("🧹 Removed %1/%2 (an interrupted save)").arg(oneLine(entry.fileName()), oneLine(leftover)));
        if (auto trim = readTrimFile(entry.filePath())) trims.emplace(song->id, *trim);
        loaded.push_back(withHeldChange(*song));
    }
    songs_ = std::move(loaded);
    // Swapped and not assigned: the old trims are needed below to find out which ids to report,
    // and the new ones must be in place before the first signal goes out.
    std::swap(trims_, trims);
    emit songsChanged();
    // Trims that differ from the ones held before (now in `trims`).
    for (const auto& [id, trim] : trims_)
        if (const auto before = trims.find(id); before == trims.end() || before->second != trim) emit trimChanged(id);
    // Catches trims that are gone. With old trims for a and b, and new ones for a changed b and
    // for c, the loop above reports b and c, and this one reports a.
    for (const auto& [id, trim] : trims)
        if (!trims_.count(id)) emit trimChanged(id);
    log(kTag, QStringLiteral("Loaded %1 songs from library").arg(songs_.size()));
    return {};
}

// Drops the reason of a failure, which readSongFromPackage has already logged.
std::optional<Song> SongManager::loadSongFromPackage(const QString& packageDir) const {
    auto song = readSongFromPackage(packageDir);
    if (!song) return std::nullopt;
    return std::move(*song);
}

// Passes over instruments without a stem, paths that leave the package and files that cannot be
// probed. A result of 0 therefore means that no stem gave a length.
double SongManager::longestStemSeconds(const Song& song, const QString& packageDir) {
    double longest = 0.0;
    for (const auto& [key, config] : song.instruments) {
        if (!config.stemFile) continue;
        const auto path = pathInPackage(packageDir, *config.stemFile);
        if (!path) continue;
        if (const auto info = audio::probeAudioFile(*path)) longest = std::max(longest, info->durationSeconds());
    }
    return longest;
}

// Works on the song passed in and leaves the file alone. The package folder serves to name the
// file in notes and to find the stems when the length has to be measured.
void SongManager::holdToRanges(Song& song, const QString& packageDir) {
    RangeCheck check(QFileInfo(packageDir).fileName() + QStringLiteral("/song.json"), kTag);
    song.bpm = check.tempo("bpm", song.bpm, ranges::kTempo.lo);
    check.metre("timeSignature", song.timeSignature);
    // Written as a negated comparison so that NaN, which compares false with everything, is caught
    // too. Positive infinity passes that half and needs the isfinite test.
    if (!(song.duration >= 0.0) || !std::isfinite(song.duration)) {
        const double longest = longestStemSeconds(song, packageDir);
        check.note(QStringLiteral("duration %1 is not a length; its stems' %2 s taken")
                       .arg(QString::fromStdString(fmt::shortest(song.duration)), QString::fromStdString(fmt::shortest(longest))));
        song.duration = longest;
    }
    // Comes after the replacement above, so a length measured from the stems is held to the same
    // range as one read from the file.
    song.duration = check.clamp("duration", song.duration, ranges::kSongSeconds);
    check.key("key", song.key);
    check.sections("structure", song.structure);
    for (auto& [key, config] : song.instruments)
        check.humanization("instruments." + oneLine(key) + ".humanization", config.humanization);
}

Result<Song> SongManager::readSongFromPackage(const QString& packageDir) const {
    const QString name = QFileInfo(packageDir).fileName();
    const QString file = packageDir + QStringLiteral("/song.json");
    if (!QFileInfo::exists(file)) {
        log(kTag, QStringLiteral("No song.json found in %1").arg(name));
        return fail(QStringLiteral("its song.json is missing"));
    }
    // The old stamp is dropped before the read, so when the read fails, checkSongFile has no stamp
    // left that would let it skip reading.
    readWhole_.erase(packageDir);
    const auto before = fileStamp(file);
    auto data = readRegularFile(file, packageDir, kMaxSongJsonBytes);
    if (!data) {
        if (data.error().kind == FileRefusal::Kind::TooLarge)
            log(kTag, QStringLiteral("⚠️ Skipped %1: song.json is larger than %2 MB")
                          .arg(name)
                          .arg(kMaxSongJsonBytes / (1024 * 1024)));
        else
            log(kTag, QStringLiteral("Failed to load song from %1: song.json is %2").arg(name, data.error().reason));
        return fail(QStringLiteral("its song.json is ") + data.error().reason);
    }
    QString error;
    try {
        Song song = Song::fromJson(json::parse(*data));
        holdToRanges(song, packageDir);
        // The stamp is kept only if it was the same before and after the read. When a save lands
        // in between, none is stored and the next check reads the file again.
        if (before && fileStamp(file) == before) readWhole_[packageDir] = *before;
        return song;
    } catch (const json::DecodeError& e) {
        error = QString::fromUtf8(e.what());
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("not enough memory");
    }
    log(kTag, QStringLiteral("Failed to load song from %1: %2").arg(name, error));
    return fail(QStringLiteral("its song.json cannot be read: ") + oneLine(error));
}

// Makes sure that the song's file can be read and still holds that song. While the file's stamp
// equals the one of the last good read, the caller's own copy comes back without opening the file;
// otherwise the file is read and the listed song is brought up to date.
Result<Song> SongManager::checkSongFile(const Song& song) {
    const auto packageDir = songDirectory(song);
    if (!packageDir) return fail(QStringLiteral("its id cannot name a package"));
    const auto known = readWhole_.find(*packageDir);
    if (known != readWhole_.end() && fileStamp(*packageDir + QStringLiteral("/song.json")) == known->second) return song;
    auto read = readSongFromPackage(*packageDir);
    if (!read) return fail(read.error());
    if (read->id != song.id) return fail(QStringLiteral("its song.json now holds another song"));
    // What the file holds now, not the copy read before it changed.
    const Song now = withHeldChange(*read);
    replaceListed(now);
    return now;
}

// Lays a change that is held but not yet written over the song, so reading the file again does not
// undo it in memory. Without a callback, or with nothing held for this id, the song comes back as
// given.
Song SongManager::withHeldChange(const Song& song) const {
    const auto held = heldChange_ ? heldChange_(song.id) : std::nullopt;
    return held ? held->appliedTo(song) : song;
}

// Only composes the path. Whether the folder exists and belongs to the library is checked by
// openPackageIn before a write.
std::optional<QString> SongManager::songDirectory(const Song& song) const {
    if (!isValidSongId(song.id)) return std::nullopt;
    return songsDirectory_ + QLatin1Char('/') + packageName(song.id);
}

bool SongManager::liesInLibrary(const QString& library, const QString& package) {
    // Inside it, and not the library itself (nor a folder holding it).
    return isInside(library, package) && !isInside(package, library);
}

// Compares the folder's name with the one its song.json calls for: "abc.vellor" must hold the id
// "abc". A folder whose song was exchanged since the library was loaded is thus refused before the
// first step of a write.
Status SongManager::holdsItsSong(const OpenedFolder& package) {
    // Read through the folder opened: the one every step of the write goes to.
    const QString name = QFileInfo(package.path()).fileName();
    const auto bytes = readRegularFileAt(package.fd(), QStringLiteral("song.json"), kMaxSongJsonBytes);
    if (!bytes) return fail(bytes.error().missing() ? kFolderWithoutSong : kSongFileUnreadable.arg(bytes.error().reason));
    const auto id = json::memberString(std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())), "id");
    if (!id) return fail(kSongFileUnreadable.arg(QStringLiteral("it names no song")));
    if (packageName(*id) == name) return {};
    // The id comes from a file and may be long or hold line breaks, so it is put on one line and
    // cut to 80 for the log.
    log(kTag, QStringLiteral("⚠️ Nothing written into %1: it now holds the song '%2'")
                  .arg(oneLine(name), text::shortened(oneLine(q(*id)), 80)));
    return fail(kFolderHoldsAnother);
}

// Opens the library first and then the package by its bare name inside it. Callers pass the opened
// folder on to their write steps, so these stay with the folder that was checked even if the path
// is given to another one meanwhile.
Result<OpenedFolder> SongManager::openPackageIn(const QString& library, const QString& package) {
    const QFileInfo at(package);
    // Only an entry of the library itself is one of its packages.
    if (QDir::cleanPath(at.absolutePath()) != QDir::cleanPath(QFileInfo(library).absoluteFilePath()))
        return fail(kFolderOutside);
    const auto songs = OpenedFolder::open(library);
    if (!songs) return fail(kFolderMissing);
    auto opened = OpenedFolder::openIn(*songs, at.fileName());
    if (opened) {
        if (auto holds = holdsItsSong(*opened); !holds) return fail(holds.error());
        return std::move(*opened);
    }
    // The open has failed already; this look at the entry itself only chooses the message. The
    // cause is kept in opened.error(), so it does not matter that fstatat may set errno again.
    struct stat st {};
    const bool link = ::fstatat(songs->fd(), QFile::encodeName(at.fileName()).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(st.st_mode);
    if (link) return fail(kFolderOutside);
    if (opened.error() == ENOENT || opened.error() == ENOTDIR || opened.error() == ELOOP) return fail(kFolderMissing);
    return fail(QStringLiteral("Could not open %1: %2").arg(package, fileFailureReason(opened.error())));
}

Result<OpenedFolder> SongManager::openPackage(const QString& package) const { return openPackageIn(songsDirectory_, package); }

// An id that cannot name a folder gets the same answer as a package that is gone.
Result<OpenedFolder> SongManager::packageForWriting(const Song& song) const {
    const auto package = songDirectory(song);
    if (!package) return fail(kFolderMissing);
    return openPackage(*package);
}

// Makes the folder when it is missing, so a package without "stems" can still take its first stem.
Result<OpenedFolder> SongManager::openInside(const OpenedFolder& package, const QString& inside) {
    auto opened = OpenedFolder::openIn(package, inside, /*create=*/true);
    if (opened) return std::move(*opened);
    // These codes mean that the name is taken by a link or by something other than a folder, or
    // that it was not acceptable; the rest are ordinary failures and carry the system's reason.
    if (opened.error() == ELOOP || opened.error() == ENOTDIR || opened.error() == EINVAL)
        return fail(QStringLiteral("The song's %1 folder lies outside the song's folder").arg(inside));
    return fail(QStringLiteral("Could not create folder %1: %2").arg(package.filePath(inside), fileFailureReason(opened.error())));
}

// Serves the three look-ups below: it picks the member for the kind, holds its path to the package
// and asks for a target of the right type. A target that does not exist gives nothing without a
// word, while a path that leaves the package or a wrong type is logged.
std::optional<QString> SongManager::instrumentPath(const std::string& instrument, const Song& song,
                                                   PathKind kind) const {
    const auto package = songDirectory(song);
    const auto it = song.instruments.find(instrument);
    if (!package || it == song.instruments.end()) return std::nullopt;
    const InstrumentConfig& c = it->second;
    const std::optional<std::string>& rel =
        kind == PathKind::midiFile ? c.midiFile : kind == PathKind::sampleDir ? c.sampleDir : c.stemFile;
    if (!rel) return std::nullopt;
    const auto path = pathInPackage(*package, *rel);
    if (!path) {
        log(kTag, QStringLiteral("⚠️ Refused path '%1' of %2 in %3: outside the song package")
                      .arg(q(*rel), q(instrument), q(song.title)));
        return std::nullopt;
    }
    const QFileInfo info(*path);
    if (!info.exists()) return std::nullopt;
    // A FIFO or a device would block the load or mean nothing.
    const bool usable = kind == PathKind::sampleDir ? info.isDir() : info.isFile();
    if (!usable) {
        log(kTag, QStringLiteral("⚠️ Left out '%1' of %2 in %3: not a regular %4")
                      .arg(q(*rel), q(instrument), q(song.title),
                           kind == PathKind::sampleDir ? QStringLiteral("folder") : QStringLiteral("file")));
        return std::nullopt;
    }
    return path;
}

std::optional<QString> SongManager::midiFileURL(const std::string& instrument, const Song& song) const {
    return instrumentPath(instrument, song, PathKind::midiFile);
}

std::optional<QString> SongManager::sampleDirectory(const std::string& instrument, const Song& song) const {
    return instrumentPath(instrument, song, PathKind::sampleDir);
}

std::optional<QString> SongManager::stemFileURL(const std::string& instrument, const Song& song) const {
    return instrumentPath(instrument, song, PathKind::stemFile);
}

// The file name is fixed and not read from the record, so pathInPackage is not needed; a cover
// that is missing or fails the check for a regular file gives nothing.
std::optional<QString> SongManager::coverArtURL(const Song& song) const {
    const auto package = songDirectory(song);
    if (!package) return std::nullopt;
    const QString path = *package + QStringLiteral("/cover.jpg");
    if (!checkRegularFile(path, *package)) return std::nullopt;
    return path;
}

// Removes the package first and touches memory only after that worked, so after a failure the
// list, the trim and the current song are as before. Returns the path in the trash, or an empty
// one after removal for good.
Result<QString, SongDeleteError> SongManager::deleteSong(const Song& song, SongRemoval how) {
    const auto package = songDirectory(song);
    if (!package) return fail(SongDeleteError{QStringLiteral("Could not delete '%1': invalid song id").arg(q(song.title))});
    // Tests for links as well, so a package entry that is a dangling link can still be deleted.
    if (!existsOrLink(*package))
        return fail(SongDeleteError{QStringLiteral("Could not remove %1: no such folder").arg(*package)});
    QString trashed;
    if (how == SongRemoval::toTrash) {
        // The trash folder must be ready before the move is tried. The flag `true` is set on this
        // error alone, which lets a caller tell an unusable trash from a removal that failed.
        if (!homeTrashReady() || !QFile::moveToTrash(*package, &trashed) || QFileInfo(trashed).isRelative())
            return fail(SongDeleteError{QStringLiteral("No trash can take %1").arg(*package), true});
    } else if (auto st = removePath(*package); !st) {
        return fail(SongDeleteError{st.error()});
    }

    // The song leaves the list before any signal goes out, so slots that react to the trim or to
    // the current song no longer find it there.
    std::erase_if(songs_, [&](const Song& s) { return s.id == song.id; });
    readWhole_.erase(*package);
    emit songsChanged();
    keepTrim(song.id, std::nullopt);
    if (currentSong_ && currentSong_->id == song.id) setCurrentSong(std::nullopt);
    log(kTag, QStringLiteral("🗑️ Deleted: %1 (%2)").arg(q(song.title), deletedWhere(trashed)));
    return trashed;
}

// The change is fixed beforehand and does not depend on what the file holds, unlike those of
// lengthenTo and addStem, which look at the song on disk first.
Result<Song> SongManager::changeSong(const std::string& id, const SongChange& change) {
    return changeRecord(id, [&](const Song&) { return change; });
}

// Saves the difference between two states of a song and not the whole of `to`. A member that
// something else changed in the file meanwhile stays, unless this change touches it too.
Result<Song> SongManager::saveSong(const Song& from, const Song& to) {
    // The id names the package folder, so a changed one would send the save to a different
    // package.
    if (from.id != to.id) return fail(QStringLiteral("Could not save '%1': its id changed").arg(q(to.title)));
    SongChange change;
    try {
        change = SongChange::between(from, to);
    } catch (const json::EncodeError& e) {
        return fail(QStringLiteral("Could not encode %1: %2").arg(q(to.title), QString::fromUtf8(e.what())));
    }
    // With no difference the file is neither read nor written. The listed song comes back, or `to`
    // itself when the id is not listed.
    if (change.empty()) return songWithId(to.id).value_or(to);
    return changeSong(to.id, change);
}

// Every change to an existing song.json in this class ends here. The folder is opened and checked,
// the file read, `decide` asked for the change, and the result tested, written and listed.
// `decide` sees the values as they stand in the file, before they are held to ranges, and may
// return an empty change: then nothing is written, but the list is still brought up to date.
Result<Song> SongManager::changeRecord(const std::string& id, const std::function<SongChange(const Song& onDisk)>& decide) {
    if (!isValidSongId(id)) return fail(QStringLiteral("Could not save '%1': invalid song id").arg(q(id)));
    const QString package = songsDirectory_ + QLatin1Char('/') + packageName(id);
    const auto folder = openPackage(package);
    if (!folder) return fail(folder.error());
    const QString file = package + QStringLiteral("/song.json");

    // What the file holds now, raw, read from the folder opened: members
    // this program does not know stay.
    const auto replaced = fileStamp(file);
    const auto bytes = readRegularFileAt(folder->fd(), QStringLiteral("song.json"), kMaxSongJsonBytes);
    if (!bytes)
        return fail(bytes.error().missing() ? QStringLiteral("song.json is missing")
                                            : QStringLiteral("song.json is ") + bytes.error().reason);
    json::Json record;
    Song onDisk;
    try {
        record = json::parse(*bytes);
        onDisk = Song::fromJson(record);
    } catch (const json::DecodeError& e) {
        return fail(QStringLiteral("song.json cannot be read: ") + oneLine(QString::fromUtf8(e.what())));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("song.json cannot be read: not enough memory"));
    }
    if (onDisk.id != id) return fail(QStringLiteral("song.json now holds another song"));

    SongChange change;
    try {
        // The callback may throw, because addStem builds its change with SongChange::between,
        // which can fail to encode.
        change = decide(onDisk);
    } catch (const json::EncodeError& e) {
        return fail(QStringLiteral("Could not encode %1: %2").arg(q(onDisk.title), QString::fromUtf8(e.what())));
    }
    // With an empty change the song as read goes on from here, so the caller still gets what the
    // file holds now.
    Song written = std::move(onDisk);
    if (!change.empty()) {
        record = change.appliedTo(std::move(record));
        QByteArray data;
        try {
            // The changed record is decoded once before it is written. A change that would leave a
            // file the next load cannot read is turned down while the old file is still in place.
            written = Song::fromJson(record);
            data = json::toBytes(json::prettyNearTop(record, kSongJsonIndentLevels));
        } catch (const json::DecodeError& e) {
            return fail(QStringLiteral("the change would leave song.json unreadable: ") + oneLine(QString::fromUtf8(e.what())));
        } catch (const json::EncodeError& e) {
            return fail(QStringLiteral("Could not encode %1: %2").arg(q(written.title), QString::fromUtf8(e.what())));
        }
        // A change works on raw members and could touch the id as well; folder name and id would
        // then no longer agree, and loadLibrary would skip the package.
        if (written.id != id) return fail(QStringLiteral("the change would make song.json another song"));
        if (auto st = writeFileAtomic(*folder, QStringLiteral("song.json"), data, kMaxSongJsonBytes); !st)
            return fail(st.error());
    }
    // What is there now is a song (it was read, or written, as one).
    if (const auto now = fileStamp(file)) readWhole_[package] = *now;
    else readWhole_.erase(package);
    if (!change.empty()) {
        log(kTag, "💾 Saved: " + written.title);
        // Sent after the new stamp is stored, so a slot that calls checkSongFile finds the file
        // known and need not read it again. `replaced` is the stamp from before the save.
        emit songFileSaved(file, change, replaced);
    }
    // Held to the ranges in memory only, with what is held and not yet written.
    holdToRanges(written, package);
    const Song listed = withHeldChange(written);
    replaceListed(listed);
    return listed;
}

std::optional<TrimSettings> SongManager::trimOf(const std::string& id) const {
    const auto it = trims_.find(id);
    if (it == trims_.end()) return std::nullopt;
    return it->second;
}

std::optional<TrimSettings> SongManager::readTrimFile(const QString& packageDir) {
    auto trim = TrimSettings::load(packageDir);
    if (!trim) return trim;
    // Times a song can have; a trim that keeps nothing is no trim.
    RangeCheck check(QFileInfo(packageDir).fileName() + QLatin1Char('/') + TrimSettings::fileName, kTag);
    trim->startTime = check.clamp("startTime", trim->startTime, ranges::kSongSeconds);
    trim->endTime = check.clamp("endTime", trim->endTime, ranges::kSongSeconds);
    // Tested after the clamps, since these can make two different times equal: a start and an end
    // both above the upper limit each become that limit, and the trim is dropped. A start of 12
    // with an end of 8 is dropped as well.
    if (trim->endTime <= trim->startTime) {
        check.note(QStringLiteral("its end is not after its start; the whole song plays"));
        trim.reset();
    }
    return trim;
}

// Changes memory only, and signals only a real difference, so reading the same trim again stays
// silent.
void SongManager::keepTrim(const std::string& id, const std::optional<TrimSettings>& trim) {
    if (trimOf(id) == trim) return;
    if (trim) trims_[id] = *trim;
    else trims_.erase(id);
    emit trimChanged(id);
}

// Reads the file again and brings the trim in memory in line with it. A file that is missing or
// unusable, or an id that cannot name a folder, drops the trim held so far.
std::optional<TrimSettings> SongManager::readTrim(const Song& song) {
    const auto package = songDirectory(song);
    keepTrim(song.id, package ? readTrimFile(*package) : std::nullopt);
    return trimOf(song.id);
}

Status SongManager::saveTrim(const Song& song, const TrimSettings& trim) {
    const auto package = packageForWriting(song);
    if (!package) return fail(package.error());
    // Memory follows only after the file was written; otherwise trimOf would answer with a trim
    // that the next load does not find.
    if (const auto saved = trim.save(*package); !saved) return saved;
    trims_[song.id] = trim;
    emit trimChanged(song.id);
    return {};
}

// Forgets the trim only once its file is dealt with. Unlike keepTrim it signals even when no trim
// was held.
Status SongManager::removeTrim(const Song& song) {
    const auto package = packageForWriting(song);
    if (!package) return fail(package.error());
    if (const auto removed = TrimSettings::remove(*package); !removed) return fail(removed.error());
    trims_.erase(song.id);
    emit trimChanged(song.id);
    return {};
}

// Lengthens and never shortens: with 240 s in the file and 200 s asked for, the callback returns
// an empty change. A gap within kLengthTolerance counts as long enough too.
Result<Song> SongManager::lengthenTo(const Song& song, double seconds) {
    // Filled in by the callback, which has run by the time changeRecord succeeds; the log below
    // needs the length from before the write.
    double before = 0;
    auto lengthened = changeRecord(song.id, [&](const Song& onDisk) {
        before = onDisk.duration;
        // As long already (another program may have lengthened it): nothing to write.
        return onDisk.duration + kLengthTolerance >= seconds ? SongChange{} : SongChange::length(seconds);
    });
    if (!lengthened) {
        // Not written: the length lives on in memory.
        Song held = song;
        // The error is still returned after this, so the caller learns that the file keeps its old
        // length.
        held.duration = seconds;
        updateSong(held);
        return lengthened;
    }
    // Repeats the callback's comparison, so nothing is logged when the file was long enough
    // already.
    if (before + kLengthTolerance < seconds)
        log(kTag, QStringLiteral("✏️ %1 lasts as long as its longest stem: %2 s, not %3 s as its song.json said")
                      .arg(oneLine(q(lengthened->title)), fmt::qfixed(seconds, 2), fmt::qfixed(before, 2)));
    return lengthened;
}

// Writes the bytes as given, without decoding them, under the fixed name that coverArtURL looks
// for. The song record does not change.
Status SongManager::saveCoverArt(const Song& song, const QByteArray& imageData) {
    const auto package = packageForWriting(song);
    if (!package) return fail(package.error());
    if (auto st = writeFileAtomic(*package, QStringLiteral("cover.jpg"), imageData); !st) return st;
    log(kTag, "🖼️ Saved cover art for: " + song.title);
    return {};
}

Status SongManager::removeCoverArt(const Song& song) {
    const auto package = packageForWriting(song);
    if (!package) return fail(package.error());
    if (const auto removed = removeFileIn(*package, QStringLiteral("cover.jpg")); !removed) return fail(removed.error());
    return {};
}

// Copies the file first and saves the record second, so song.json names the stem only once its
// copy is complete.
Result<Song> SongManager::addStem(const Song& song, const std::string& key, const std::string& displayName,
                            const QString& source) {
    if (!isPlainName(q(key))) return fail(QStringLiteral("Could not add stem: '%1' is not a valid stem name").arg(q(key)));
    const auto opened = packageForWriting(song);
    if (!opened) return fail(opened.error());
    const auto stems = openInside(*opened, QStringLiteral("stems"));
    if (!stems) return fail(stems.error());
    // The key "lead" and the source "Take 2.WAV" give "lead.wav". The whole name is checked once
    // more, because the suffix comes from the source and not from the key checked above.
    const QString fileName = q(key) + QLatin1Char('.') + QFileInfo(source).suffix().toLower();
    if (!isPlainName(fileName)) return fail(QStringLiteral("Could not add stem: '%1' is not a valid file name").arg(fileName));
    const std::string relative = "stems/" + fileName.toStdString();
    // Points into `opened`, which lives until the end of this method and so outlasts the callback
    // below.
    const QString* package = &opened->path();
    // Copied beside its place and put there by rename, in the folder opened:
    // whatever was at its name (a file, a link) is replaced, never written through.
    if (auto st = copyInto(source, *stems, fileName); !st) return fail(st.error());

    InstrumentConfig config;
    config.name = displayName;
    config.stemFile = relative;
    config.outputChannel = 0;
    config.humanization = HumanizationProfile::standard;
    config.playbackMode = PlaybackMode::stem;
    Song withStem = song;
    withStem.instruments[key] = config;
    auto added = changeRecord(song.id, [&](const Song& onDisk) {
        // Taken between the caller's two copies and not against the file, so it holds just the new
        // instrument; what else the file has gained meanwhile stays.
        SongChange change = SongChange::between(song, withStem);
        // A stem longer than the song lengthens it: every stem plays to its end.
        Song now = onDisk;
        now.instruments[key] = config;
        // Measures the stems on disk together with the new one, which can be probed because it was
        // copied before. The length joins the same change, so stem and length reach the file in
        // one write.
        if (const double longest = longestStemSeconds(now, *package); longest > onDisk.duration + kLengthTolerance)
            change.fold(SongChange::length(longest));
        return change;
    });
    if (!added) return added;

    log(kTag, QStringLiteral("➕ Added stem '%1' to %2 from %3")
                  .arg(q(displayName), q(song.title), QFileInfo(source).fileName()));
    return added;
}

Status SongManager::deleteStem(const Song& song, const std::string& key) {
    const auto it = song.instruments.find(key);
    if (it == song.instruments.end()) {
        // A key the song does not have counts as success, since there is nothing left to remove.
        log(kTag, "Stem '" + key + "' not found in " + song.title);
        return {};
    }
    const auto package = packageForWriting(song);
    if (!package) return fail(package.error());

    // The record goes first: when it cannot be saved, every file stays and
    // song.json still names only files that exist. A file that then cannot
    // be removed is only left over.
    const InstrumentConfig c = it->second;
    Song updated = song;
    updated.instruments.erase(key);
    if (auto saved = saveSong(song, updated); !saved) return fail(saved.error());

    // Reads the copy `c` and not the iterator: if `song` refers to an entry of the list, the save
    // above has replaced that entry together with its instruments.
    for (const auto* rel : {&c.stemFile, &c.midiFile, &c.sampleDir}) {
        if (!*rel) continue;
        // The record no longer names these paths, so trouble with one of them is logged and the
        // loop goes on; the call still succeeds.
        if (!pathInPackage(package->path(), **rel)) {
            log(kTag, QStringLiteral("⚠️ Refused to remove '%1' of %2 in %3: outside the song package")
                          .arg(q(**rel), q(key), q(song.title)));
            continue;
        }
        // Removed in the folder opened, walking no link.
        if (auto st = removeInPackage(*package, **rel); !st)
            log(kTag, QStringLiteral("⚠️ Left over after removing stem '%1': %2").arg(q(key), st.error()));
    }
    log(kTag, "🗑️ Removed stem '" + key + "' from " + song.title);
    return {};
}

Setlist SongManager::createSetlist(const std::string& name, const std::vector<std::string>& songIds) const {
    return Setlist::create(name, songIds);
}

// Hands out a copy, which stays valid when the list is replaced or an entry removed.
std::optional<Song> SongManager::songWithId(const std::string& id) const {
    for (const auto& s : songs_)
        if (s.id == id) return s;
    return std::nullopt;
}

// Moves the index first and looks afterwards. With three songs and the index at 2, it is set to 3,
// fails the range test and goes back to 2, so listeners get two signals and the current song
// stays.
std::optional<Song> SongManager::nextSong() {
    if (!currentSetlist_) return std::nullopt;
    const int count = static_cast<int>(currentSetlist_->songIds.size());
    setSetlistIndex(setlistIndex_ + 1);
    if (setlistIndex_ >= 0 && setlistIndex_ < count) {
        // An id the library does not hold clears the current song and returns nothing, yet the
        // index stands on that entry, so the next call moves on past it.
        setCurrentSong(songWithId(currentSetlist_->songIds[static_cast<size_t>(setlistIndex_)]));
        return currentSong_;
    }
    // Puts the index back on the last entry, so further calls at the end do not let it grow. A
    // setlist without songs leaves it at -1, from where previousSong brings it to 0.
    setSetlistIndex(count - 1);
    return std::nullopt;
}

std::optional<Song> SongManager::previousSong() {
    if (!currentSetlist_) return std::nullopt;
    // Stops at 0, so a call on the first entry selects that same song again and does not return
    // nothing as nextSong does at its end.
    setSetlistIndex(std::max(setlistIndex_ - 1, 0));
    const auto& ids = currentSetlist_->songIds;
    // An index still past the end (a setlist without songs, or one swapped
    // in while the index pointed further) has no entry to select.
    if (static_cast<size_t>(setlistIndex_) >= ids.size()) return std::nullopt;
    setCurrentSong(songWithId(ids[static_cast<size_t>(setlistIndex_)]));
    return currentSong_;
}

// Selects from the loaded list and reads no file; the setlist and its index are not touched.
std::optional<Song> SongManager::loadSong(const std::string& id) {
    auto song = songWithId(id);
    if (!song) return std::nullopt; // an unknown id leaves the current song as it is
    setCurrentSong(song);
    return currentSong_;
}

// --- SongIngestor ----------------------------------------------------------

Status SongIngestor::createSongPackage(const Song& song, const std::map<std::string, QString>& midiFiles,
                                       const std::map<std::string, QString>& sampleDirs,
                                       const std::optional<std::map<std::string, QString>>& stems,
                                       const std::optional<QString>& clickTrack, const QString& outputDirectory) {
    if (!SongManager::isValidSongId(song.id))
        return fail(QStringLiteral("Could not create package for '%1': invalid song id").arg(q(song.title)));
    // The map keys become file and folder names below, so they are all checked before the first
    // folder is made. A bad name thus leaves nothing on disk.
    const auto checkNames = [](const std::map<std::string, QString>& m) {
        for (const auto& [name, path] : m)
            if (!isPlainName(q(name))) return false;
        return true;
    };
    if (!checkNames(midiFiles) || !checkNames(sampleDirs) || (stems && !checkNames(*stems)))
        return fail(QStringLiteral("Could not create package for '%1': invalid instrument or stem name").arg(q(song.title)));

    const QString package = outputDirectory + QLatin1Char('/') + packageName(song.id);
    for (const char* sub : {"midi", "samples", "stems"}) {
        const QString dir = package + QLatin1Char('/') + QLatin1String(sub);
        if (!QDir().mkpath(dir)) return fail(QStringLiteral("Could not create folder %1").arg(dir));
    }
    QByteArray data;
    if (auto st = encodeSong(song, /*pretty=*/false, data); !st) return st;
    if (auto st = writeFileAtomic(package + QStringLiteral("/song.json"), data, SongManager::kMaxSongJsonBytes); !st)
        return st;

    // The key "bass" becomes midi/bass.mid, and its sample folder samples/bass, the same paths
    // that SongIngestionPipeline::generateSong puts into the record. With other names here, the
    // record would point at nothing.
    for (const auto& [name, file] : midiFiles)
        if (auto st = copyFile(file, package + QStringLiteral("/midi/") + q(name) + QStringLiteral(".mid")); !st)
            return st;
    // copyFolder makes the target itself and refuses one that exists, which is why only the parent
    // "samples" is made above.
    for (const auto& [name, folder] : sampleDirs)
        if (auto st = copyFolder(folder, package + QStringLiteral("/samples/") + q(name)); !st) return st;
    if (stems)
        for (const auto& [name, file] : *stems)
            if (auto st = copyFile(file, package + QStringLiteral("/stems/") + q(name) + QStringLiteral(".wav")); !st)
                return st;
    if (clickTrack)
        if (auto st = copyFile(*clickTrack, package + QStringLiteral("/click.wav")); !st) return st;

    log("SongIngestor", QStringLiteral("Created song package: %1").arg(packageName(song.id)));
    return {};
}

} // namespace vellor
