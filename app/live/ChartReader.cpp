/*
 * Opens and draws PDF charts through runs of a separate program and turns their output into page
 * sizes and images. setSource() answers from known_ when the file's stamp is unchanged, and
 * otherwise starts a run that ends in openEnded(), which remembers the outcome and shows it.
 * render() queues drawings that tendDrawings() starts, two at a time, and drawEnded() delivers.
 * Every change of what is shown goes through show(), and the document number ties drawings to the
 * opening they belong to. Erasing an entry from openings_ or drawings_ also ends its run, through
 * EndRun.
 */
#include "app/live/ChartReader.h"

#include "platform/core/Paths.h"
#include "platform/core/ProcessRunner.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellor::live {

namespace {

// vellor-chart's exit code for a file it cannot read (its reason on standard
// output).
constexpr int kUnreadableExit = 2;
// What an opening's answer may take: a line for each page.
constexpr qsizetype kMostPagesAnswer = 64 + qsizetype(ChartReader::kMaxPages) * 64;

// A page as it is laid out: one of no size (or none that is a number) as a
// Letter page, and none larger than 200 inches a side.
QSizeF shownSize(QSizeF points) {
    const double w = points.width(), h = points.height();
    if (!(std::isfinite(w) && w >= 1 && std::isfinite(h) && h >= 1)) return {612, 792};
    return {std::min(w, 14400.0), std::min(h, 14400.0)};
}

QSize boundedPixels(QSize pixels) {
    const double w = std::max(pixels.width(), 1), h = std::max(pixels.height(), 1);
    // The strictest of four limits sets one scale for both sides, which keeps the shape. 16384 by
    // 1024 is halved by the side limit to 8192 by 512; 8192 by 8192 passes the side limit but has
    // four times the pixels allowed, so the square root gives 0.5 and 4096 by 4096.
    const double scale = std::min({1.0, ChartReader::kMaxSide / w, ChartReader::kMaxSide / h,
                                   std::sqrt(double(ChartReader::kMaxPixels) / (w * h))});
    return {std::max(1, int(w * scale)), std::max(1, int(h * scale))};
}

// Why a run gave no answer, as the chart's problem says it.
QString whyNot(const ProcessResult& result) {
    switch (result.end) {
    case ProcessResult::End::failedToStart: return result.failure;
    case ProcessResult::End::exited:
        // The program's own reason is folded onto one line and cut to 200 characters. A blank
        // reason, another exit code, or a normal exit whose answer did not parse gets the general
        // wording below.
        if (result.exitCode == kUnreadableExit) {
            const QString reason = result.stdoutText().simplified();
            if (!reason.isEmpty()) return reason.left(200);
        }
        return QStringLiteral("damaged, or it holds no page");
    default: return QStringLiteral("damaged, or too large to read");
    }
}

// The pages an opening's answer lists: none when it is not one.
std::optional<std::vector<QSizeF>> pagesOf(const QByteArray& answer) {
    // The answer is a count line followed by one "width height" line for each page: "pages 2",
    // "612 792", "0 0" gives two pages of 612 by 792, the second through shownSize(). One
    // malformed line rejects the whole answer, while lines after the last page are ignored.
    const QList<QByteArray> lines = answer.split('\n');
    bool ok = false;
    const int count = lines.isEmpty() || !lines[0].startsWith("pages ") ? 0 : lines[0].mid(6).toInt(&ok);
    // The count is checked against the limit and the lines present before it is used to reserve
    // memory or to index.
    if (!ok || count < 1 || count > ChartReader::kMaxPages || lines.size() < count + 1) return std::nullopt;
    std::vector<QSizeF> pages;
    pages.reserve(std::size_t(count));
    for (int i = 1; i <= count; ++i) {
        const QList<QByteArray> sides = lines[i].split(' ');
        bool wOk = false, hOk = false;
        const double w = sides.size() == 2 ? sides[0].toDouble(&wOk) : 0, h = sides.size() == 2 ? sides[1].toDouble(&hOk) : 0;
        if (!wOk || !hOk) return std::nullopt;
        pages.push_back(shownSize({w, h}));
    }
    return pages;
}

// A drawing's answer as an image `pixels` big: null when it is not one.
QImage imageOf(const std::vector<QByteArray>& pieces, QSize pixels) {
    const qsizetype row = qsizetype(pixels.width()) * 4;
    qsizetype size = 0;
    for (const QByteArray& piece : pieces) size += piece.size();
    // The total must match exactly; this is what keeps the copying below inside the image.
    if (size != row * pixels.height()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    qsizetype at = 0; // bytes of the image filled
    for (const QByteArray& piece : pieces) {
        for (qsizetype from = 0; from < piece.size();) {
            const qsizetype y = at / row, x = at % row;
            // Pieces may break anywhere, so each copy stops at the end of the row or of the piece,
            // whichever comes first. At 2 pixels wide a row is 8 bytes: a 12-byte piece fills row
            // 0 and half of row 1, and the next piece goes on from byte 4 of that row.
            const qsizetype n = std::min(row - x, piece.size() - from);
            std::memcpy(image.scanLine(int(y)) + x, piece.constData() + from, std::size_t(n));
            from += n;
            at += n;
        }
    }
    return image;
}

} // namespace

void ChartReader::EndRun::operator()(ProcessRunner* run) const {
    // Listeners go first, so a run that is no longer wanted cannot reach openEnded() or
    // drawEnded(). This must come before the deleteLater connection below, which it would
    // otherwise remove as well.
    QObject::disconnect(run, &ProcessRunner::finished, nullptr, nullptr);
    if (run->isFinished() || !run->isStarted()) {
        run->deleteLater();
        return;
    }
    // Its whole group gets SIGTERM at once (the PDF library does not hold
    // it off), SIGKILL 2 s later.
    QObject::connect(run, &ProcessRunner::finished, run, &QObject::deleteLater);
    run->cancel();
}

ChartReader::ChartReader(qint64 maxBytes, QObject* parent) : QObject(parent), maxBytes_(maxBytes) {}

// The runs still going are ended with their runners, without waiting.
ChartReader::~ChartReader() = default;

QString ChartReader::status() const {
    switch (shown_.status) {
    case Status::none: return QStringLiteral("none");
    case Status::opening: return QStringLiteral("opening");
    case Status::ready: return QStringLiteral("ready");
    case Status::unreadable: return QStringLiteral("unreadable");
    case Status::slow: return QStringLiteral("slow");
    }
    return QStringLiteral("none");
}

double ChartReader::widestPage() const {
    double widest = 0;
    for (const QSizeF& page : shown_.pages) widest = std::max(widest, page.width());
    return widest;
}

QSizeF ChartReader::pageSize(int page) const {
    return page >= 0 && page < pageCount() ? shown_.pages[static_cast<std::size_t>(page)] : QSizeF();
}

ChartReader::Run ChartReader::run(QStringList arguments, qsizetype mostOutput, bool inPieces) {
    ProcessRequest request(paths::chartProgram(), std::move(arguments));
    request.timeout = kMostTime;
    request.maxOutputBytes = mostOutput;
    request.outputInPieces = inPieces;
    request.keptErrorBytes = 4096;
    return Run(new ProcessRunner(std::move(request)));
}

void ChartReader::setSource(const QString& path) {
    const auto underWay = [] {
        Outcome outcome;
        outcome.status = Status::opening;
        return outcome;
    };
    // Set before anything is shown or remembered, because openEnded() and keepWithinBounds()
    // compare paths with it.
    source_ = path;
    // An opening of another chart is no longer wanted: it ends here.
    std::erase_if(openings_, [&](const auto& o) { return o.second.path != path; });
    if (path.isEmpty()) return show({});
    const QString name = QFileInfo(path).fileName();
    auto file = openRegularFile(path, {}, maxBytes_);
    // The file is opened here only to check it and take its stamp; the program is given the path
    // and opens the file itself.
    const std::optional<FileStamp> stamp = file ? fileStamp(*file) : std::nullopt;
    if (!stamp) {
        Outcome refused;
        refused.status = Status::unreadable;
        refused.problem = name + QStringLiteral(": ") + (file ? QStringLiteral("not a regular file") : file.error().reason);
        return show(refused);
    }
    if (auto it = known_.find(path); it != known_.end()) {
        // Same version: the old outcome is shown with its document number, without a run. A
        // changed file is forgotten and opened anew.
        if (it->second.stamp == *stamp) {
            it->second.used = ++uses_;
            return show(it->second.outcome);
        }
        known_.erase(it);
    }
    // What is left is an opening of this same path. If the file has changed since it began, it is
    // ended; if not, it is kept, so asking twice does not start a second run.
    std::erase_if(openings_, [&](const auto& o) { return !(o.second.stamp == *stamp); });
    if (!openings_.empty()) return show(underWay());

    const quint64 opening = ++nextOpening_;
    auto runner = run({QStringLiteral("pages"), QFileInfo(path).absoluteFilePath(), QString::number(maxBytes_),
                       QString::number(kMaxPages)},
                      kMostPagesAnswer, false);
    // The id is captured rather than the entry, since the entry may be erased before the run ends;
    // openEnded() then finds nothing and returns.
    connect(runner.get(), &ProcessRunner::finished, this,
            [this, opening](const ProcessResult& result) { openEnded(opening, result); });
    runner->start();
    openings_[opening] = Opening{path, *stamp, std::move(runner)};
    show(underWay());
}

void ChartReader::openEnded(quint64 id, const ProcessResult& result) {
    const auto it = openings_.find(id);
    if (it == openings_.end()) return;
    // Taken out of the map before any signal goes out, because a listener may call setSource(),
    // which changes openings_.
    Opening opening = std::move(it->second);
    openings_.erase(it);
    opening.run.release()->deleteLater(); // it is telling of its end

    const QString name = QFileInfo(opening.path).fileName();
    Outcome outcome;
    const auto pages = result.succeeded() ? pagesOf(result.standardOutput) : std::nullopt;
    if (pages) {
        outcome.status = Status::ready;
        outcome.document = ++nextDocument_;
        outcome.pages = *pages;
    } else if (result.end == ProcessResult::End::timedOut) {
        outcome.status = Status::slow;
        outcome.problem = name + QStringLiteral(": took longer than %1 s to open").arg(kMostTime.count());
    } else {
        outcome.status = Status::unreadable;
        outcome.problem = name + QStringLiteral(": ") + whyNot(result);
    }
    // Failures and timeouts are remembered as well, so the same version of the file is not run
    // again.
    remember(opening.path, opening.stamp, outcome);
    if (opening.path == source_) show(outcome);
    emit opened(opening.path, outcome.problem);
}

void ChartReader::remember(const QString& path, const FileStamp& stamp, const Outcome& outcome) {
    known_[path] = Known{stamp, outcome, ++uses_};
    keepWithinBounds();
}

void ChartReader::keepWithinBounds() {
    // The least used first, never the chart shown.
    while (known_.size() > kRemembered) {
        // A linear search for the smallest use number. Entries are added one at a time, so
        // normally one is removed: the 65th file pushes out the one shown longest ago.
        auto found = known_.end();
        for (auto it = known_.begin(); it != known_.end(); ++it) {
            if (it->first == source_) continue;
            if (found == known_.end() || it->second.used < found->second.used) found = it;
        }
        if (found == known_.end()) break;
        known_.erase(found);
    }
}

void ChartReader::show(Outcome outcome) {
    // Pages need no comparing: each successful opening takes a new document number, and the other
    // outcomes carry no pages.
    if (outcome.status == shown_.status && outcome.document == shown_.document && outcome.problem == shown_.problem)
        return;
    shown_ = std::move(outcome);
    // Drawings of the previous document are ended before listeners hear of the change, which frees
    // their places for new pages.
    tendDrawings();
    emit statusChanged();
}

ChartReader::Ticket ChartReader::render(int page, QSize pixels, QObject* context, std::function<void(const QImage&)> done) {
    // A null ticket means that nothing was queued and `done` will not be called.
    if (shown_.status != Status::ready || page < 0 || page >= pageCount()) return nullptr;
    const Ticket ticket = std::make_shared<std::atomic<bool>>(false);
    Drawing& d = drawings_[++nextDrawing_];
    d.document = shown_.document;
    d.path = source_;
    d.page = page;
    d.pixels = boundedPixels(pixels);
    d.context = context;
    d.done = std::move(done);
    d.ticket = ticket;
    tendDrawings();
    return ticket;
}

void ChartReader::drop(const Ticket& ticket) {
    if (!ticket) return;
    // The flag marks the drawing as unwanted, and the tending that follows erases it and so ends
    // its run. A holder may also set the flag alone; the drawing then goes at the next tending.
    ticket->store(true);
    tendDrawings();
}

void ChartReader::tendDrawings() {
    // Erasing comes before counting, so the places of dropped drawings can be filled in the same
    // pass.
    std::erase_if(drawings_, [this](const auto& d) {
        return d.second.ticket->load() || !d.second.context || d.second.document != shown_.document;
    });
    int running = int(std::count_if(drawings_.begin(), drawings_.end(), [](const auto& d) { return d.second.run != nullptr; }));
    // Ids only grow and the map is sorted by them, so the drawings that have waited longest start
    // first.
    for (auto& [id, d] : drawings_) {
        if (running >= kDrawingsAtOnce) break;
        if (d.run) continue;
        d.run = run({QStringLiteral("draw"), QFileInfo(d.path).absoluteFilePath(), QString::number(maxBytes_),
                     QString::number(d.page), QString::number(d.pixels.width()), QString::number(d.pixels.height())},
                    qsizetype(d.pixels.width()) * d.pixels.height() * 4, true);
        connect(d.run.get(), &ProcessRunner::finished, this,
                [this, id = id](const ProcessResult& result) { drawEnded(id, result); });
        d.run->start();
        ++running;
    }
}

void ChartReader::drawEnded(quint64 id, const ProcessResult& result) {
    const auto it = drawings_.find(id);
    if (it == drawings_.end()) return;
    // Moved out first: the signals and `done` below may lead back into render() or drop(), which
    // change drawings_.
    Drawing d = std::move(it->second);
    drawings_.erase(it);
    d.run.release()->deleteLater(); // it is telling of its end

    const QImage image = result.succeeded() ? imageOf(result.standardOutputPieces, d.pixels) : QImage();
    if (result.end == ProcessResult::End::timedOut) {
        // The chart takes too long to show: given up, until its file changes.
        if (const auto known = known_.find(d.path); known != known_.end() && known->second.outcome.document == d.document) {
            Outcome slow;
            slow.status = Status::slow;
            slow.problem = QFileInfo(d.path).fileName() +
                           QStringLiteral(": page %1 took longer than %2 s to draw").arg(d.page + 1).arg(kMostTime.count());
            known->second.outcome = slow;
            // The slow outcome has document 0, so showing it also ends the chart's other drawings.
            if (d.path == source_ && shown_.document == d.document) show(slow);
        }
    }
    // Checked only now, because showing the slow outcome above may have made a listener drop this
    // drawing.
    if (!d.ticket->load() && d.context) d.done(image);
    // The run that ended has freed a place, so a waiting drawing can start.
    tendDrawings();
}

} // namespace vellor::live
