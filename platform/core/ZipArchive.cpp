#include "platform/core/ZipArchive.h"

#include "platform/core/ProcessRunner.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace vellor::zip {

namespace {

const QString kZip = QStringLiteral("/usr/bin/zip");
const QString kUnzip = QStringLiteral("/usr/bin/unzip");

// zip and unzip read default options from these variables; a run must not
// depend on what the user's shell left there.
QProcessEnvironment toolEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"})
        env.remove(QString::fromLatin1(name));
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
                         runner->deleteLater();
                         using End = ProcessResult::End;
                         switch (r.end) {
                         case End::timedOut: return done(fail(Error{Error::Kind::TimedOut, r.failure.isEmpty() ? QStringLiteral("timed out") : r.failure}));
                         case End::cancelled: return done(fail(Error{Error::Kind::Cancelled, QStringLiteral("Cancelled")}));
                         case End::failedToStart: return done(fail(Error{Error::Kind::ToolFailed, r.failure}));
                         case End::crashed:
                         case End::exited:
                             if (r.succeeded()) return done(r.standardOutput);
                             return done(fail(Error{Error::Kind::ToolFailed, r.text().trimmed()}));
                         }
                     });
    runner->start();
}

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
    if (first < 0 || count != nameLines.size() || first + count >= detailLines.size()) return unreadable();
    const auto totals = trailer.match(detailLines[first + count]);
    if (!totals.hasMatch()) return unreadable();

    Listing listing;
    bool sizeOk = false;
    listing.totalBytes = totals.captured(2).toULongLong(&sizeOk);
    if (!sizeOk) return unreadable();
    listing.members.reserve(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QString& mode = detailLines[first + i];
        if (mode.isEmpty()) return unreadable();
        listing.members.push_back(Member{nameLines[i], mode.front()});
    }
    return listing;
}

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
        for (const QString& part : n.split(u'/'))
            if (part == QLatin1String(".."))
                return QStringLiteral("member \"%1\" points outside the archive").arg(n);
        if (m.type == u'l') return QStringLiteral("member \"%1\" is a symbolic link").arg(n);
        if (m.type != u'-' && m.type != u'd') return QStringLiteral("member \"%1\" is a special file").arg(n);
    }
    return {};
}

QString treeRefusalReason(const QString& folder) {
    const QString root = QFileInfo(folder).absoluteFilePath();
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = info.absoluteFilePath().mid(root.size() + 1);
        if (info.isSymLink()) return QStringLiteral("\"%1\" is a symbolic link").arg(rel);
        if (!info.isDir() && !info.isFile()) return QStringLiteral("\"%1\" is a special file").arg(rel);
    }
    return {};
}

void extractChecked(const QString& archive, const QString& destination, const Limits& limits, QObject* owner,
                    Done<Listing> done, Scheduler& scheduler) {
    list(archive, owner,
         [=, done = std::move(done), &scheduler](Result<Listing, Error> listing) mutable {
             if (!listing) return done(std::move(listing));
             if (QString why = refusalReason(*listing, limits); !why.isEmpty())
                 return done(fail(Error{Error::Kind::Refused, why}));
             runTool(kUnzip, {QStringLiteral("-o"), archive, QStringLiteral("-d"), destination}, {}, kPackTimeout,
                     owner, scheduler,
                     [destination, listing = std::move(*listing), done = std::move(done)](
                         Result<QByteArray, Error> run) mutable {
                         if (!run) return done(fail(run.error()));
                         if (QString why = treeRefusalReason(destination); !why.isEmpty())
                             return done(fail(Error{Error::Kind::Refused, why}));
                         done(std::move(listing));
                     });
         },
         scheduler);
}

void packFolder(const QString& folder, const QString& archive, QObject* owner, Done<void> done, Scheduler& scheduler) {
    runTool(kZip, {QStringLiteral("-r"), QStringLiteral("-0"), archive, QStringLiteral(".")}, folder, kPackTimeout,
            owner, scheduler, [done = std::move(done)](Result<QByteArray, Error> run) {
                if (!run) return done(fail(run.error()));
                done({});
            });
}

} // namespace vellor::zip
