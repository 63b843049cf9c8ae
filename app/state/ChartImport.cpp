#include "app/state/ChartImport.h"

#include "app/state/SongStateFiles.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"
#include "platform/core/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace vellor {

namespace {

// The log lines are the notes panel's, which asks for every chart.
constexpr const char* kTag = "NotesPanel";
constexpr qint64 kCopyPiece = 1 << 20;

// What went wrong copying the chart; none when done. Runs on a worker: files only.
std::optional<QString> copyChart(const QString& source, const OpenedFolder& folder, const QString& name) {
    const QString destination = folder.filePath(name);
    const bool same = QFileInfo(source).canonicalFilePath() == QFileInfo(destination).canonicalFilePath() &&
                      QFileInfo(destination).isFile() && !QFileInfo(destination).isSymLink();
    if (same) return std::nullopt;
    auto in = openRegularFile(source, {}, songfiles::kMaxChartBytes);
    if (!in) return QFileInfo(source).fileName() + QStringLiteral(": ") + in.error().reason;
    QFile reader;
    if (!reader.open(in->fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return source + QStringLiteral(": ") + reader.errorString();
    if (!reader.peek(5).startsWith("%PDF-")) return QStringLiteral("%1 is not a PDF document").arg(QFileInfo(source).fileName());
    AtomicWriter out;
    if (auto opened = out.open(folder, name, songfiles::kMaxChartBytes); !opened) return opened.error();
    // Copied a piece at a time: a chart of any size never sits in memory whole.
    QByteArray piece;
    while (!(piece = reader.read(kCopyPiece)).isEmpty())
        if (auto put = out.write(piece.constData(), piece.size()); !put) return put.error();
    if (reader.error() != QFileDevice::NoError) return source + QStringLiteral(": ") + reader.errorString();
    if (auto done = out.commit(); !done) return done.error();
    return std::nullopt;
}

} // namespace

ChartImport::ChartImport(QObject* parent) : QObject(parent) {
    // The watcher tells only while it lives: a copy that outlasts the
    // application state ends on its worker with no one to tell.
    connect(&copy_, &QFutureWatcherBase::finished, this, &ChartImport::copied);
}

bool ChartImport::start(const QString& songId, const QString& source, const OpenedFolder& folder, const QString& name) {
    if (busy_) return false;
    busy_ = true;
    songId_ = songId;
    destination_ = folder.filePath(name);
    copy_.setFuture(QtConcurrent::run([source, folder, name] { return copyChart(source, folder, name); }));
    return true;
}

void ChartImport::copied() {
    const std::optional<QString> failed = copy_.result();
    busy_ = false;
    QString problem;
    if (failed) {
        log(kTag, QStringLiteral("❌ Failed to import PDF: ") + oneLine(*failed));
        problem = QStringLiteral("Failed to save PDF: ") + *failed;
    } else if (QFileInfo(destination_).isFile()) {
        log(kTag, QStringLiteral("✅ Saved PDF to: ") + destination_);
    } else {
        problem = QStringLiteral("File copy failed — file not found at destination");
    }
    emit finished(songId_, destination_, problem);
}

} // namespace vellor
