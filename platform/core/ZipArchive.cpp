/*
 * Lists, checks, unpacks and packs zip archives, handing results to callbacks. list and packFolder
 * run unzip and zip as child processes through runTool. extractChecked chains the steps: list,
 * refusalReason on the listing, unpack with libarchive on a pool thread, treeRefusalReason on what
 * landed on disk, then the result back on the thread that started the worker. The listing is only
 * what the archive claims, so unpack checks each entry again and counts the bytes it really gets.
 */
#include "platform/core/ZipArchive.h"

#include "platform/core/ProcessRunner.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace vellor::zip {

namespace {

// Full paths, so the PATH of the user's session does not choose the program.
const QString kZip = QStringLiteral("/usr/bin/zip");
const QString kUnzip = QStringLiteral("/usr/bin/unzip");

// zip and unzip read default options from these variables; a run must not
// depend on what the user's shell left there.
QProcessEnvironment toolEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"})
        env.remove(QString::fromLatin1(name));
    // parseListing matches English phrases such as "number of entries", so the tools must not
    // answer in the user's language.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

// Runs one tool; done gets its standard output, or the error.
void runTool(const QString& program, const QStringList& args, const QString& workDir,
             std::chrono::milliseconds timeout, QObject* owner, Scheduler& scheduler, Done<QByteArray> done) {
    ProcessRequest req(program, args);
    req.workingDirectory = workDir;
    req.baseEnvironment = toolEnvironment();
    req.timeout = timeout;
    auto* runner = new ProcessRunner(std::move(req), scheduler, owner);
    QObject::connect(runner, &ProcessRunner::finished, runner,
                     [runner, done = std::move(done)](const ProcessResult& r) {
                         // The runner is still emitting finished here, so it is deleted later
                         // rather than at once.
                         runner->deleteLater();
                         using End = ProcessResult::End;
                         switch (r.end) {
                         case End::timedOut: return done(fail(Error{Error::Kind::TimedOut, r.failure.isEmpty() ? QStringLiteral("timed out") : r.failure}));
                         case End::cancelled: return done(fail(Error{Error::Kind::Cancelled, QStringLiteral("Cancelled")}));
                         case End::failedToStart: return done(fail(Error{Error::Kind::ToolFailed, r.failure}));
                         // In these cases the tool did start, so succeeded() decides, and what the
                         // tool printed becomes the error's text.
                         case End::crashed:
                         case End::exited:
                         case End::outputTooLarge:
                             if (r.succeeded()) return done(r.standardOutput);
                             return done(fail(Error{Error::Kind::ToolFailed, r.text().trimmed()}));
                         }
                     });
    runner->start();
}

// Trailing blank lines are dropped because parseListing compares the number of names with the
// header's count: "a\nb\n" splits into three parts but gives two lines. A blank line in the middle
// stays and counts.
QStringList lines(const QByteArray& bytes) {
    QStringList out;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        out << QString::fromUtf8(line);
    }
    while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

} // namespace

// Pairs the two outputs by position: line i of names goes with line i after the header in details,
// whose first character is the member's type. Output that does not add up is refused as a whole,
// since a shifted pairing would give members the wrong type.
Result<Listing, Error> parseListing(const QByteArray& names, const QByteArray& details) {
    // "unzip -Z": a header telling the number of entries, one line per entry
    // beginning with its mode ("-rw-r--r--", "lrwxrwxrwx", ...), then a
    // trailer with the total unpacked size.
    const QStringList nameLines = lines(names);
    const QStringList detailLines = lines(details);
    static const QRegularExpression header(QStringLiteral("number of entries: (\\d+)\\s*$"));
    static const QRegularExpression trailer(QStringLiteral("^(\\d+) files?, (\\d+) bytes? uncompressed"));
    const auto unreadable = [] {
        return fail(Error{Error::Kind::Refused, QStringLiteral("its member list could not be read")});
    };
    qsizetype first = -1;
    qsizetype count = -1;
    for (qsizetype i = 0; i < detailLines.size() && first < 0; ++i) {
        const auto m = header.match(detailLines[i]);
        if (m.hasMatch()) {
            first = i + 1;
            count = m.captured(1).toLongLong();
        }
    }
    // With the header at index 1 and 3 entries, first is 2 and the trailer must be at index 5, so
    // details needs at least 6 lines. Checking count against the names first also bounds the
    // indexes used below.
    if (first < 0 || count != nameLines.size() || first + count >= detailLines.size()) return unreadable();
    const auto totals = trailer.match(detailLines[first + count]);
    if (!totals.hasMatch()) return unreadable();

    Listing listing;
    bool sizeOk = false;
    listing.totalBytes = totals.captured(2).toULongLong(&sizeOk);
    // A total that does not fit 64 bits fails here; toULongLong would otherwise leave it as 0,
    // which passes a size limit.
    if (!sizeOk) return unreadable();
    listing.members.reserve(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QString& mode = detailLines[first + i];
        // front() needs at least one character.
        if (mode.isEmpty()) return unreadable();
        listing.members.push_back(Member{nameLines[i], mode.front()});
    }
    return listing;
}

// Takes two runs, because -Z1 prints bare names, one per line, while -Z prints the modes and the
// total. done moves from the first callback into the second and is called by whichever ends the
// chain. The scheduler is held by reference, so it must outlive both runs.
void list(const QString& archive, QObject* owner, Done<Listing> done, Scheduler& scheduler) {
    runTool(kUnzip, {QStringLiteral("-Z1"), archive}, {}, kListTimeout, owner, scheduler,
            [archive, owner, done = std::move(done), &scheduler](Result<QByteArray, Error> names) mutable {
                if (!names) return done(fail(names.error()));
                runTool(kUnzip, {QStringLiteral("-Z"), archive}, {}, kListTimeout, owner, scheduler,
                        [names = *names, done = std::move(done)](Result<QByteArray, Error> details) {
                            if (!details) return done(fail(details.error()));
                            done(parseListing(names, *details));
                        });
            });
}

// Gives the first reason found, or an empty string when the listing is accepted. Both limits are
// inclusive: exactly maxEntries members or maxTotalBytes bytes still pass.
QString refusalReason(const Listing& listing, const Limits& limits) {
    if (listing.members.size() > limits.maxEntries)
        return QStringLiteral("it holds %1 entries (at most %2 are accepted)")
            .arg(listing.members.size())
            .arg(limits.maxEntries);
    if (listing.totalBytes > limits.maxTotalBytes)
        return QStringLiteral("it unpacks to %1 bytes, more than the %2 bytes free")
            .arg(listing.totalBytes)
            .arg(limits.maxTotalBytes);
    for (const Member& m : listing.members) {
        const QString& n = m.name;
        if (n.isEmpty()) return QStringLiteral("a member has no name");
        if (n.startsWith(u'/')) return QStringLiteral("member \"%1\" has an absolute path").arg(n);
        if (n.contains(u'\\') || n.contains(QChar(0)))
            return QStringLiteral("member \"%1\" has an invalid path").arg(n);
        // Whole components are compared, so "a/../b" is refused and "a..b" is not. The empty last
        // part of a folder name such as "a/" does no harm.
        for (const QString& part : n.split(u'/'))
            if (part == QLatin1String(".."))
                return QStringLiteral("member \"%1\" points outside the archive").arg(n);
        if (m.type == u'l') return QStringLiteral("member \"%1\" is a symbolic link").arg(n);
        // A type of '?' passes here; unpack looks at the type in the entry itself before it writes
        // anything.
        if (m.type != u'-' && m.type != u'd' && m.type != u'?')
            return QStringLiteral("member \"%1\" is a special file").arg(n);
    }
    return {};
}

QString treeRefusalReason(const QString& folder) {
    const QString root = QFileInfo(folder).absoluteFilePath();
    // Hidden brings in names that start with a dot, System brings in broken links and special
    // files; without these flags such entries would go unseen. Links to folders are reported but
    // not entered, as FollowSymlinks is not set.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = info.absoluteFilePath().mid(root.size() + 1);
        // Tested before the kind, because isDir and isFile answer for the link's target.
        if (info.isSymLink()) return QStringLiteral("\"%1\" is a symbolic link").arg(rel);
        if (!info.isDir() && !info.isFile()) return QStringLiteral("\"%1\" is a special file").arg(rel);
    }
    return {};
}

namespace {

// The reason one member name is refused (the listing's rules), or empty.
QString nameRefusal(const QString& n) {
    // A listing of one plain file puts the name through refusalReason, so names in the listing and
    // names met while unpacking obey the same rules.
    Listing one;
    one.members.push_back(Member{n, u'-'});
    return refusalReason(one, Limits{});
}

// Empties a folder whose unpacking was refused, keeping the folder itself.
void emptyFolder(const QString& folder) {
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // isDir follows links, so without the second test a link to a folder would be taken for a
        // folder. QFile::remove deletes the link and leaves its target alone.
        if (info.isDir() && !info.isSymLink()) QDir(info.absoluteFilePath()).removeRecursively();
        else QFile::remove(info.absoluteFilePath());
    }
}

// Unpacks the listed members of `archive` into `destination` within a budget
// of bytes really written. Runs on a worker thread; `stop` ends it early.
Result<void, Error> unpack(const QString& archive, const QString& destination, const Listing& listing,
                           const Limits& limits, const std::atomic<bool>& stop) {
    const auto refused = [](QString why) { return fail(Error{Error::Kind::Refused, std::move(why)}); };
    QSet<QString> listed;
    for (const Member& m : listing.members) listed.insert(m.name);

    // The budget is the smallest of three figures: the fixed maximum, the declared total plus
    // slack, and the free space less the reserve. With 100 MB declared, 10 MB of slack, 90 MB free
    // and a reserve of 20 MB, it comes to 70 MB, if the maximum is no lower.
    std::uint64_t budget = std::min(limits.maxBudgetBytes, listing.totalBytes + limits.slackBytes);
    const QStorageInfo disk(destination);
    if (disk.isValid()) {
        const auto free = static_cast<std::uint64_t>(std::max<qint64>(disk.bytesAvailable(), 0));
        // The values are unsigned, so free space below the reserve must give 0 rather than wrap
        // round to a huge budget.
        budget = std::min(budget, free > limits.reserveBytes ? free - limits.reserveBytes : 0);
    }

    // The deleter frees the reader on each of the returns below.
    std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    // This reader follows the local headers in file order, whereas unzip lists the central
    // directory at the end of the archive. The two can disagree, which is why each name is looked
    // up in listed.
    archive_read_support_format_zip_streamable(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archive).constData(), 64 * 1024) != ARCHIVE_OK)
        return fail(Error{Error::Kind::ToolFailed, QString::fromUtf8(archive_error_string(reader.get()))});

    const QDir root(destination);
    // Summed over the whole archive and not reset per member: a name that occurs twice overwrites
    // its file, yet both copies use up the budget.
    std::uint64_t written = 0;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        if (stop.load()) return fail(Error{Error::Kind::Cancelled, QStringLiteral("Cancelled")});
        archive_entry* entry = nullptr;
        // Taken before the header is read, so the packed size worked out below includes this
        // entry's header.
        const la_int64_t packedBefore = archive_filter_bytes(reader.get(), -1);
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // Codes below ARCHIVE_WARN are failures; an entry that comes with a mere warning is still
        // unpacked.
        if (r < ARCHIVE_WARN)
            return refused(QStringLiteral("it could not be read: %1").arg(QString::fromUtf8(archive_error_string(reader.get()))));
        const char* rawName = archive_entry_pathname_utf8(entry);
        // An entry without a readable name becomes an empty one, which nameRefusal turns down.
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (const QString why = nameRefusal(name); !why.isEmpty()) return refused(why);
        if (!listed.contains(name)) return refused(QStringLiteral("member \"%1\" is not in its listing").arg(name));
        const auto type = archive_entry_filetype(entry);
        // Type 0 means the entry records no type; a trailing slash then marks a folder.
        const bool folder = type == AE_IFDIR || (type == 0 && name.endsWith(u'/'));
        if (!folder && type != AE_IFREG && type != 0)
            return refused(QStringLiteral("member \"%1\" is a special file").arg(name));
        const QString target = root.filePath(name);
        if (folder) {
            if (!QDir().mkpath(target))
                return fail(Error{Error::Kind::ToolFailed, QStringLiteral("Could not create folder %1").arg(name)});
            // The next header call skips any data the folder entry may carry.
            continue;
        }
        // Only an entry typed as a regular file gets here with a trailing slash, since an untyped
        // one was taken as a folder above.
        if (name.endsWith(u'/')) return refused(QStringLiteral("member \"%1\" is a file named as a folder").arg(name));
        // An archive may hold a file without an entry for its folder, or list the folder later.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return fail(Error{Error::Kind::ToolFailed, QStringLiteral("Could not create the folder of %1").arg(name)});
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(Error{Error::Kind::ToolFailed, QStringLiteral("Could not write %1: %2").arg(name, out.errorString())});
        std::uint64_t member = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
            if (n == 0) break;
            // Ends the unpacking on any negative code, a warning included, unlike the header check
            // above.
            if (n < 0)
                return refused(QStringLiteral("member \"%1\" could not be unpacked: %2")
                                   .arg(name, QString::fromUtf8(archive_error_string(reader.get()))));
            member += static_cast<std::uint64_t>(n);
            written += static_cast<std::uint64_t>(n);
            // Tested before the block is written, so what goes to the disk stays within the
            // budget.
            if (written > budget)
                return refused(QStringLiteral("it unpacks to more than %1 bytes (it declares %2)")
                                   .arg(budget)
                                   .arg(listing.totalBytes));
            // At least 1, so that a member whose packed bytes do not show as progress still gets a
            // limit above zero.
            const auto packed = static_cast<double>(std::max<la_int64_t>(archive_filter_bytes(reader.get(), -1) - packedBefore, 1));
            // Members up to 1 MiB (1 << 20 bytes) are exempt, as small repetitive files can pack
            // very tightly. Beyond that, with a maxRatio of 200, a member that took 10 KB of the
            // archive may grow to 2 MB.
            if (member > (1u << 20) && static_cast<double>(member) > limits.maxRatio * packed)
                return refused(QStringLiteral("member \"%1\" inflates more than %2 times").arg(name).arg(limits.maxRatio));
            if (out.write(buffer.data(), n) != n)
                return fail(Error{Error::Kind::ToolFailed, QStringLiteral("Could not write %1: %2").arg(name, out.errorString())});
            // Asked after each block as well as before each entry, so one large member does not
            // delay the stop.
            if (stop.load()) return fail(Error{Error::Kind::Cancelled, QStringLiteral("Cancelled")});
        }
        // QFile buffers its writes, so a full disk may show only here; the destructor would close
        // the file without reporting it.
        if (!out.flush())
            return fail(Error{Error::Kind::ToolFailed, QStringLiteral("Could not write %1: %2").arg(name, out.errorString())});
    }
    return {};
}

} // namespace

// The destination should hold nothing else, since a failed or cancelled unpacking empties it
// whole. A listing that cannot be read or is refused ends the run before the folder is touched.
void extractChecked(const QString& archive, const QString& destination, const Limits& limits, QObject* owner,
                    Done<Listing> done, Scheduler& scheduler) {
    list(archive, owner,
         [=, done = std::move(done)](Result<Listing, Error> listing) mutable {
             if (!listing) return done(std::move(listing));
             if (QString why = refusalReason(*listing, limits); !why.isEmpty())
                 return done(fail(Error{Error::Kind::Refused, why}));
             // The worker stops when the owner goes; its result then reaches nobody.
             auto stop = std::make_shared<std::atomic<bool>>(false);
             // Lives on this thread until the result is back, whatever happens to the owner.
             auto* receiver = new QObject;
             // With receiver as the context, the connection goes when receiver is deleted, so a
             // long-lived owner does not gather one per run.
             if (owner) QObject::connect(owner, &QObject::destroyed, receiver, [stop] { stop->store(true); });
             // The worker has its own copies of the paths, limits and listing. stop is what both
             // threads use while it runs, hence the atomic, and the shared pointer keeps it alive
             // for whichever side ends last.
             QThreadPool::globalInstance()->start([=, listing = std::move(*listing), done = std::move(done)]() mutable {
                 auto result = unpack(archive, destination, listing, limits, *stop);
                 if (result && !stop->load()) {
                     // Looks at the disk itself, where the earlier checks went by what the archive
                     // says.
                     if (QString why = treeRefusalReason(destination); !why.isEmpty())
                         result = fail(Error{Error::Kind::Refused, why});
                 }
                 // Done on the worker before the result is posted, so the folder has been emptied
                 // by the time done hears of the failure.
                 if (!result) emptyFolder(destination);
                 QMetaObject::invokeMethod(
                     receiver,
                     [receiver, stop, result = std::move(result), listing = std::move(listing),
                      done = std::move(done)]() mutable {
                         receiver->deleteLater();
                         // stop is set only when the owner has been destroyed, and done may refer
                         // to it.
                         if (stop->load()) return;
                         if (!result) return done(fail(result.error()));
                         done(std::move(listing));
                     },
                     Qt::QueuedConnection);
             });
         },
         scheduler);
}

// Running inside folder with "." as the source stores names relative to it. A relative archive
// path would therefore be taken from folder too. -0 stores the files without compressing them. zip
// adds to an archive that already exists and keeps its other members, so an archive of this folder
// alone needs a path where no file is yet.
void packFolder(const QString& folder, const QString& archive, QObject* owner, Done<void> done, Scheduler& scheduler) {
    runTool(kZip, {QStringLiteral("-r"), QStringLiteral("-0"), archive, QStringLiteral(".")}, folder, kPackTimeout,
            owner, scheduler, [done = std::move(done)](Result<QByteArray, Error> run) {
                if (!run) return done(fail(run.error()));
                done({});
            });
}

} // namespace vellor::zip
