#include "app/live/ChartReader.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>

namespace vellor::live {

namespace {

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

ChartReader::ChartReader(qint64 maxBytes, QObject* parent)
    : QObject(parent), maxBytes_(maxBytes), stopping_(std::make_shared<std::atomic<bool>>(false)) {
    desk_ = std::make_unique<Desk>(stopping_);
    deskContext_ = new QObject;
    deskContext_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, deskContext_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("Chart reader"));
}

ChartReader::~ChartReader() {
    // An opening under way fails at its next read; the documents close on
    // their own thread.
    stopping_->store(true);
    if (thread_.isRunning()) {
        onDesk([desk = desk_.get()] { desk->closeAll(); });
        thread_.quit();
        thread_.wait();
    } else {
        delete deskContext_;
    }
}

template <class F>
void ChartReader::onDesk(F work) {
    if (!thread_.isRunning()) thread_.start(QThread::IdlePriority);
    QMetaObject::invokeMethod(deskContext_, std::move(work), Qt::QueuedConnection);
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
    onDesk([this, desk = desk_.get(), document, opened, name, dropped] {
        const Outcome outcome = desk->open(document, std::move(*opened), name, dropped);
        QMetaObject::invokeMethod(this, [this, document, outcome] { openedOnDesk(document, outcome); },
                                  Qt::QueuedConnection);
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
        onDesk([desk = desk_.get(), document] { desk->close(document); });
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
    onDesk([this, desk = desk_.get(), stopping = stopping_, document = shown_.document, page,
            pixels = boundedPixels(pixels), ticket, drawing] {
        QImage image;
        if (!ticket->load() && !stopping->load()) image = desk->render(document, page, pixels);
        QMetaObject::invokeMethod(this, [this, drawing, image] { drawn(drawing, image); }, Qt::QueuedConnection);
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
