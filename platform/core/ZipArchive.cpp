#include "platform/core/ZipArchive.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>

namespace vellor::zip {

namespace {

const QString kZip = QStringLiteral("/usr/bin/zip");
const QString kUnzip = QStringLiteral("/usr/bin/unzip");
// A listing larger than this is not an archive we would take anyway.
constexpr qsizetype kMaxCapturedOutput = 64 * 1024 * 1024;

struct Run {
    bool finished = false; // ran to its end (any status)
    int status = -1;
    QByteArray output;
    std::optional<Error> error;
};

// zip and unzip read default options from these variables; a run must not
// depend on what the user's shell left there.
QProcessEnvironment toolEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

QString outputText(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    if (decode.hasError()) return {};
    return text.trimmed();
}

// Runs a tool with an argument list (never a shell), standard output and
// error captured together and drained while it runs.
Run runTool(const QString& program, const QStringList& args, const QString& workDir, const Cancel* cancel,
            Timeout timeout) {
    Run run;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(toolEnvironment());
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args, QIODevice::ReadOnly);
    if (!p.waitForStarted(30000)) {
        run.error = Error{Error::Kind::ToolFailed,
                          QStringLiteral("Could not start %1: %2").arg(program, p.errorString())};
        return run;
    }
    QDeadlineTimer deadline(timeout);
    auto stop = [&](Error e) {
        p.kill();
        p.waitForFinished(-1);
        run.error = std::move(e);
    };
    while (p.state() != QProcess::NotRunning) {
        p.waitForFinished(100); // keeps reading both channels meanwhile
        run.output += p.readAll();
        if (run.output.size() > kMaxCapturedOutput) {
            stop({Error::Kind::ToolFailed, QStringLiteral("%1 printed too much output").arg(program)});
            return run;
        }
        if (cancel && cancel->load()) {
            stop({Error::Kind::Cancelled, QStringLiteral("Cancelled")});
            return run;
        }
        if (deadline.hasExpired() && p.state() != QProcess::NotRunning) {
            stop({Error::Kind::TimedOut, QStringLiteral("%1 timed out").arg(program)});
            return run;
        }
    }
    run.output += p.readAll();
    if (p.exitStatus() != QProcess::NormalExit) {
        run.error = Error{Error::Kind::ToolFailed, outputText(run.output)};
        return run;
    }
    run.finished = true;
    run.status = p.exitCode();
    return run;
}

// The error of a run that did not end with status 0.
std::optional<Error> failure(const Run& run) {
    if (run.error) return run.error;
    if (run.status != 0) return Error{Error::Kind::ToolFailed, outputText(run.output)};
    return std::nullopt;
}

QStringList lines(const QByteArray& bytes) {
    QStringList out;
    for (const QByteArray& line : bytes.split('\n')) {
        QByteArray l = line;
        if (l.endsWith('\r')) l.chop(1);
        out << QString::fromUtf8(l);
    }
    while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

} // namespace

Result<Listing, Error> list(const QString& archive, const Cancel* cancel, Timeout timeout) {
    // Names, one a line.
    const Run names = runTool(kUnzip, {QStringLiteral("-Z1"), archive}, {}, cancel, timeout);
    if (auto e = failure(names)) return fail(*e);
    // Types and sizes: a header telling the number of entries, one line per
    // entry beginning with its mode ("-rw-r--r--", "lrwxrwxrwx", ...), then
    // a trailer with the total unpacked size.
    const Run details = runTool(kUnzip, {QStringLiteral("-Z"), archive}, {}, cancel, timeout);
    if (auto e = failure(details)) return fail(*e);

    const QStringList nameLines = lines(names.output);
    const QStringList detailLines = lines(details.output);
    static const QRegularExpression header(QStringLiteral("number of entries: (\\d+)\\s*$"));
    static const QRegularExpression trailer(QStringLiteral("^(\\d+) files?, (\\d+) bytes? uncompressed"));
    qsizetype first = -1;
    qsizetype count = -1;
    for (qsizetype i = 0; i < detailLines.size(); ++i) {
        const auto m = header.match(detailLines[i]);
        if (m.hasMatch()) {
            first = i + 1;
            count = m.captured(1).toLongLong();
            break;
        }
    }
    const auto unreadable = [] {
        return fail(Error{Error::Kind::Refused, QStringLiteral("the archive's member list could not be read")});
    };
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
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = info.absoluteFilePath().mid(QFileInfo(folder).absoluteFilePath().size() + 1);
        if (info.isSymLink()) return QStringLiteral("\"%1\" is a symbolic link").arg(rel);
        if (!info.isDir() && !info.isFile()) return QStringLiteral("\"%1\" is a special file").arg(rel);
    }
    return {};
}

Result<Listing, Error> extractChecked(const QString& archive, const QString& destination, const Limits& limits,
                                      const Cancel* cancel, Timeout timeout) {
    auto listing = list(archive, cancel, std::min(timeout, kListTimeout));
    if (!listing) return listing;
    if (QString why = refusalReason(*listing, limits); !why.isEmpty())
        return fail(Error{Error::Kind::Refused, why});
    const Run run = runTool(kUnzip, {QStringLiteral("-o"), archive, QStringLiteral("-d"), destination}, {}, cancel,
                            timeout);
    if (auto e = failure(run)) return fail(*e);
    if (QString why = treeRefusalReason(destination); !why.isEmpty())
        return fail(Error{Error::Kind::Refused, why});
    return listing;
}

Result<void, Error> packFolder(const QString& folder, const QString& archive, const Cancel* cancel, Timeout timeout) {
    const Run run = runTool(kZip, {QStringLiteral("-r"), QStringLiteral("-0"), archive, QStringLiteral(".")}, folder,
                            cancel, timeout);
    if (auto e = failure(run)) return fail(*e);
    return {};
}

} // namespace vellor::zip
