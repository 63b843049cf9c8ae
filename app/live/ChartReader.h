#pragma once
// The chart (a PDF file) the stage shows, opened and drawn by a program of
// its own (vellor-chart, see paths::chartProgram()), one run for each
// opening and each drawing. The PDF library cannot be interrupted and a
// damaged or huge file can keep it busy for ever, so it never runs in this
// process: a run no longer wanted (another chart asked for, a drawing
// dropped, the reader going) is killed at once, whatever it is doing, and
// one that takes longer than kMostTime is given up. Nothing waits for a run:
// the next chart starts opening at once. A run's memory is bounded by the
// program itself, and a drawing's size by kMaxSide and kMaxPixels.
//
// setSource() names the chart to show; `status` goes "opening", then "ready"
// (with its pages' sizes), "unreadable" (with `problem`, the file's name and
// why) or "slow" (it took longer than kMostTime to open, or a page of it to
// draw; `problem` says which). A file over the size bound, not a regular
// file, or one the library cannot open or finds no page in is unreadable.
// What became of each file is remembered by its version (FileStamp): a chart
// shown again is ready at once, and a file that could not be read, or took
// too long, is not tried again until it changes.
//
// Pages are drawn by render(); the image comes back on the main thread.
//
// The live view's model makes one for its screen. Main thread only.
#include "platform/core/SafeFile.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vellor {
class ProcessRunner;
struct ProcessResult;
} // namespace vellor

namespace vellor::live {

class ChartReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the live view's model makes it")
    // "none", "opening", "ready", "unreadable", "slow".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // Why the chart cannot be read: its file's name and the reason.
    Q_PROPERTY(QString problem READ problem NOTIFY statusChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY statusChanged)
    // The width of the widest page, in points.
    Q_PROPERTY(double widestPage READ widestPage NOTIFY statusChanged)

public:
    enum class Status { none, opening, ready, unreadable, slow };
    // Files whose outcome is remembered.
    static constexpr std::size_t kRemembered = 64;
    // Pages shown of a longer document.
    static constexpr int kMaxPages = 2000;
    // The largest drawing of one page: sides and pixels.
    static constexpr int kMaxSide = 8192;
    static constexpr qint64 kMaxPixels = 16ll * 1024 * 1024;
    // The longest an opening, or the drawing of a page, may take.
    static constexpr std::chrono::seconds kMostTime{5};
    // Drawings run at once; more wait their turn.
    static constexpr int kDrawingsAtOnce = 2;

    // Files larger than `maxBytes` are not opened.
    explicit ChartReader(qint64 maxBytes, QObject* parent = nullptr);
    ~ChartReader() override;

    // The chart to show: a PDF file's path, or empty for none. Asked again,
    // the file is looked at again: a version not seen before opens anew.
    void setSource(const QString& path);
    const QString& source() const { return source_; }

    Status state() const { return shown_.status; }
    QString status() const;
    QString problem() const { return shown_.problem; }
    int pageCount() const { return static_cast<int>(shown_.pages.size()); }
    double widestPage() const;
    // A page's size in points (an empty size outside the document).
    Q_INVOKABLE QSizeF pageSize(int page) const;
    // The document shown (0 when none): changes when another opens.
    quint64 document() const { return shown_.document; }

    // What a drawing asked for is known by; drop() (or setting it) drops it.
    using Ticket = std::shared_ptr<std::atomic<bool>>;
    // Draws page `page` of the chart shown, `pixels` big (within the bounds
    // above, keeping its shape); `done` gets the image (null when the page
    // cannot be drawn) on the main thread, unless the ticket was set or
    // `context` has gone first. Nothing without a chart ready.
    Ticket render(int page, QSize pixels, QObject* context, std::function<void(const QImage&)> done);
    // Sets the ticket and ends its drawing at once.
    void drop(const Ticket& ticket);

signals:
    void statusChanged();
    // An opening of `path` ended: `problem` is empty when it opened.
    void opened(const QString& path, const QString& problem);

private:
    // A run of the chart program; one that goes while it runs is told to
    // stop and goes once it has, and nothing waits for it.
    struct EndRun {
        void operator()(ProcessRunner* run) const;
    };
    using Run = std::unique_ptr<ProcessRunner, EndRun>;
    struct Outcome {
        Status status = Status::none;
        quint64 document = 0;
        std::vector<QSizeF> pages; // points
        QString problem;
    };
    struct Known {
        FileStamp stamp;
        Outcome outcome;
        quint64 used = 0;
    };
    struct Opening {
        QString path;
        FileStamp stamp;
        Run run;
    };
    struct Drawing {
        quint64 document = 0;
        QString path;
        int page = 0;
        QSize pixels;
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
        Ticket ticket;
        Run run; // none while it waits its turn
    };

    void show(Outcome outcome);
    void openEnded(quint64 opening, const ProcessResult& result);
    void drawEnded(quint64 drawing, const ProcessResult& result);
    // Remembers what became of `path` in its version `stamp`.
    void remember(const QString& path, const FileStamp& stamp, const Outcome& outcome);
    void keepWithinBounds();
    // Ends drawings dropped or of a document no longer shown; starts those
    // waiting while there is room.
    void tendDrawings();
    Run run(QStringList arguments, qsizetype mostOutput, bool inPieces);

    qint64 maxBytes_;
    QString source_;
    Outcome shown_;
    std::map<QString, Known> known_; // by path
    std::map<quint64, Opening> openings_; // at most one: the source's
    std::map<quint64, Drawing> drawings_; // in the order asked for
    quint64 nextDocument_ = 0, nextOpening_ = 0, nextDrawing_ = 0, uses_ = 0;
};

} // namespace vellor::live
