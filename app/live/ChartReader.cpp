#include "app/live/ChartReader.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>

#include <QDeadlineTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vellor::live {

namespace {

// The chart thread's nice level.
constexpr int kNice = 10;

// The chart's file as the PDF library reads it: every read fails once the
// opening is no longer wanted or the reader is going, which ends even a
// parse that would search the whole file.
class WantedFile : public QFile {
public:
    WantedFile(ChartReader::Ticket dropped, std::shared_ptr<std::atomic<bool>> stopping)
        : dropped_(std::move(dropped)), stopping_(std::move(stopping)) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (dropped_->load() || stopping_->load()) return -1;
        return QFile::readData(data, maxSize);
    }

private:
    ChartReader::Ticket dropped_;
    std::shared_ptr<std::atomic<bool>> stopping_;
};

QString why(QPdfDocument::Error error) {
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("locked with a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme: return QStringLiteral("encrypted in a way that cannot be read");
    case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("not a valid PDF document");
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("it cannot be opened");
    default: return QStringLiteral("damaged, or it holds no page");
    }
}

// A page as it is laid out: one of no size (or none that is a number) as a
// Letter page, and none larger than 200 inches a side.
QSizeF shownSize(QSizeF points) {
    const double w = points.width(), h = points.height();
    if (!(std::isfinite(w) && w >= 1 && std::isfinite(h) && h >= 1)) return {612, 792};
    return {std::min(w, 14400.0), std::min(h, 14400.0)};
}

QSize boundedPixels(QSize pixels) {
    const double w = std::max(pixels.width(), 1), h = std::max(pixels.height(), 1);
    const double scale = std::min({1.0, ChartReader::kMaxSide / w, ChartReader::kMaxSide / h,
                                   std::sqrt(double(ChartReader::kMaxPixels) / (w * h))});
    return {std::max(1, int(w * scale)), std::max(1, int(h * scale))};
}

} // namespace

// What the chart thread keeps: the open documents, each with the file it
// reads. Used on the chart thread only.
class ChartReader::Desk {
public:
    explicit Desk(std::shared_ptr<std::atomic<bool>> stopping) : stopping_(std::move(stopping)) {}

    // Status none when the opening was dropped.
    Outcome open(quint64 document, OpenedFile file, const QString& name, const Ticket& dropped) {
        Outcome out;
        const auto unreadable = [&](const QString& reason) {
            out.status = Status::unreadable;
            out.problem = name + QStringLiteral(": ") + reason;
            return out;
        };
        auto reading = std::make_unique<WantedFile>(dropped, stopping_);
        if (!reading->open(file.release(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
            return unreadable(reading->errorString());
        auto pdf = std::make_unique<QPdfDocument>();
        pdf->load(reading.get());
        if (dropped->load() || stopping_->load()) return out;
        if (pdf->status() != QPdfDocument::Status::Ready || pdf->pageCount() < 1) return unreadable(why(pdf->error()));
        const int pages = std::min(pdf->pageCount(), kMaxPages);
        out.pages.reserve(static_cast<std::size_t>(pages));
        for (int i = 0; i < pages; ++i) out.pages.push_back(shownSize(pdf->pagePointSize(i)));
        out.status = Status::ready;
        out.document = document;
        docs_[document] = Open{std::move(reading), std::move(pdf)};
        return out;
    }

    QImage render(quint64 document, int page, QSize pixels) {
        const auto it = docs_.find(document);
        if (it == docs_.end() || page < 0 || page >= it->second.pdf->pageCount()) return {};
        return it->second.pdf->render(page, pixels);
    }

    void close(quint64 document) { docs_.erase(document); }
    void closeAll() { docs_.clear(); }

private:
    struct Open {
        std::unique_ptr<WantedFile> file;
        std::unique_ptr<QPdfDocument> pdf; // goes before the file it reads
    };
    std::map<quint64, Open> docs_;
    std::shared_ptr<std::atomic<bool>> stopping_;
};

// What the work on the chart thread shares with the reader: the desk, the
// flag that stops it, and the way back to the reader, cut when it goes.
struct ChartReader::Link {
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
    Desk desk{stopping};
    std::mutex backLock;
    ChartReader* reader = nullptr;

    // `then` on the main thread, while the reader is there.
    template <class F>
    void back(F then) {
        const std::lock_guard lock(backLock);
        if (reader) QMetaObject::invokeMethod(reader, std::move(then), Qt::QueuedConnection);
    }
};

ChartReader::ChartReader(qint64 maxBytes, QObject* parent)
    : QObject(parent), maxBytes_(maxBytes), thread_(new QThread), deskContext_(new QObject),
      link_(std::make_shared<Link>()) {
    link_->reader = this;
    deskContext_->moveToThread(thread_);
    connect(thread_, &QThread::finished, deskContext_, &QObject::deleteLater);
    thread_->setObjectName(QStringLiteral("Chart reader"));
}

ChartReader::~ChartReader() {
    {
        const std::lock_guard lock(link_->backLock);
        link_->reader = nullptr;
    }
    // An opening under way fails at its next read; the documents close on
    // their own thread.
    link_->stopping->store(true);
    if (!thread_->isRunning()) {
        delete deskContext_;
        delete thread_;
        return;
    }
    onDesk([](Link& link) { link.desk.closeAll(); });
    thread_->quit();
    if (thread_->wait(QDeadlineTimer(kStopWait))) {
        delete thread_;
        return;
    }
    // A page still drawing: the thread ends by itself, and goes then.
    QThread* thread = thread_;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) thread->deleteLater();
}

template <class F>
void ChartReader::onDesk(F work) {
    if (!thread_->isRunning() && !thread_->isFinished()) {
        thread_->start();
        // Below the stage's threads, yet never starved by a busy machine.
        QMetaObject::invokeMethod(deskContext_, [] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice); },
                                  Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(deskContext_, [link = link_, work = std::move(work)] { work(*link); },
                              Qt::QueuedConnection);
}

QString ChartReader::status() const {
    switch (shown_.status) {
    case Status::none: return QStringLiteral("none");
    case Status::opening: return QStringLiteral("opening");
    case Status::ready: return QStringLiteral("ready");
    case Status::unreadable: return QStringLiteral("unreadable");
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

void ChartReader::setSource(const QString& path) {
    const auto underWay = [] {
        Outcome outcome;
        outcome.status = Status::opening;
        return outcome;
    };
    source_ = path;
    for (auto& [document, opening] : openings_)
        if (opening.path != path) opening.dropped->store(true);
    if (path.isEmpty()) return show({});
    const QString name = QFileInfo(path).fileName();
    auto file = openRegularFile(path, {}, maxBytes_);
    const std::optional<FileStamp> stamp = file ? fileStamp(*file) : std::nullopt;
    if (!stamp) {
        Outcome refused;
        refused.status = Status::unreadable;
        refused.problem = name + QStringLiteral(": ") + (file ? QStringLiteral("not a regular file") : file.error().reason);
        return show(refused);
    }
    if (auto it = known_.find(path); it != known_.end()) {
        if (it->second.stamp == *stamp) {
            it->second.used = ++uses_;
            return show(it->second.outcome);
        }
        forget(it);
    }
    for (const auto& [document, opening] : openings_)
        if (opening.path == path && opening.stamp == *stamp && !opening.dropped->load()) return show(underWay());

    const quint64 document = ++nextDocument_;
    const Ticket dropped = std::make_shared<std::atomic<bool>>(false);
    openings_[document] = Opening{path, *stamp, dropped};
    auto opened = std::make_shared<OpenedFile>(std::move(*file));
    onDesk([this, document, opened, name, dropped](Link& link) {
        const Outcome outcome = link.desk.open(document, std::move(*opened), name, dropped);
        link.back([this, document, outcome] { openedOnDesk(document, outcome); });
    });
    show(underWay());
}

void ChartReader::openedOnDesk(quint64 document, Outcome outcome) {
    const auto it = openings_.find(document);
    if (it == openings_.end()) return;
    const Opening opening = it->second;
    openings_.erase(it);
    if (outcome.status == Status::none) return; // dropped
    if (auto old = known_.find(opening.path); old != known_.end()) forget(old);
    known_[opening.path] = Known{opening.stamp, outcome, ++uses_};
    keepWithinBounds();
    if (opening.path == source_) show(outcome);
    emit opened(opening.path, outcome.problem);
}

void ChartReader::forget(std::map<QString, Known>::iterator it) {
    if (const quint64 document = it->second.outcome.document)
        onDesk([document](Link& link) { link.desk.close(document); });
    known_.erase(it);
}

void ChartReader::keepWithinBounds() {
    // The least used first, never the chart shown.
    const auto leastUsed = [this](bool openOnly) {
        auto found = known_.end();
        for (auto it = known_.begin(); it != known_.end(); ++it) {
            if (it->first == source_ || (openOnly && !it->second.outcome.document)) continue;
            if (found == known_.end() || it->second.used < found->second.used) found = it;
        }
        return found;
    };
    const auto openCount = [this] {
        return std::count_if(known_.begin(), known_.end(), [](const auto& k) { return k.second.outcome.document != 0; });
    };
    while (openCount() > kKeptOpen) {
        const auto it = leastUsed(true);
        if (it == known_.end()) break;
        forget(it);
    }
    while (known_.size() > kRemembered) {
        const auto it = leastUsed(false);
        if (it == known_.end()) break;
        forget(it);
    }
}

void ChartReader::show(Outcome outcome) {
    if (outcome.status == shown_.status && outcome.document == shown_.document && outcome.problem == shown_.problem)
        return;
    shown_ = std::move(outcome);
    emit statusChanged();
}

ChartReader::Ticket ChartReader::render(int page, QSize pixels, QObject* context, std::function<void(const QImage&)> done) {
    if (shown_.status != Status::ready || page < 0 || page >= pageCount()) return nullptr;
    const Ticket ticket = std::make_shared<std::atomic<bool>>(false);
    const quint64 drawing = ++nextDrawing_;
    drawings_[drawing] = Drawing{context, std::move(done), ticket};
    onDesk([this, document = shown_.document, page, pixels = boundedPixels(pixels), ticket, drawing](Link& link) {
        QImage image;
        if (!ticket->load() && !link.stopping->load()) image = link.desk.render(document, page, pixels);
        link.back([this, drawing, image] { drawn(drawing, image); });
    });
    return ticket;
}

void ChartReader::drawn(quint64 drawing, const QImage& image) {
    const auto it = drawings_.find(drawing);
    if (it == drawings_.end()) return;
    const Drawing d = std::move(it->second);
    drawings_.erase(it);
    if (!d.ticket->load() && d.context) d.done(image);
}

} // namespace vellor::live
