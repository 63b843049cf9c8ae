#pragma once
// The chart (a PDF file) the stage shows, opened and drawn on a thread of its
// own. The PDF library serialises every call of every document behind one
// lock, and a damaged or huge file can keep it parsing for seconds: the main
// thread never calls it, not even to ask a page's size.
//
// setSource() names the chart to show; `status` goes "opening", then "ready"
// (with its pages' sizes) or "unreadable" (with `problem`, the file's name
// and why). A file over the size bound, not a regular file, or one the
// library cannot open or finds no page in is unreadable. What became of each
// file is remembered by its version (FileStamp): a chart shown again opens at
// once while its document is still open (the last kKeptOpen are), and a file
// that could not be read is not tried again until it changes. An opening no
// longer wanted (another chart asked for, the reader going) fails at its
// next read of the file, so it ends soon and holds up nothing; a reader that
// goes waits at most kStopWait for its thread, which else ends by itself.
//
// Pages are drawn by render() on the chart thread; the image comes back on
// the main thread.
//
// The live view's model makes one for its screen. Main thread only.
#include "platform/core/SafeFile.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QThread>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vellor::live {

class ChartReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the live view's model makes it")
    // "none", "opening", "ready", "unreadable".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // Why the chart cannot be read: its file's name and the reason.
    Q_PROPERTY(QString problem READ problem NOTIFY statusChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY statusChanged)
    // The width of the widest page, in points.
    Q_PROPERTY(double widestPage READ widestPage NOTIFY statusChanged)

public:
    enum class Status { none, opening, ready, unreadable };
    // Documents kept open, and files whose outcome is remembered.
    static constexpr int kKeptOpen = 4;
    static constexpr std::size_t kRemembered = 64;
    // Pages shown of a longer document.
    static constexpr int kMaxPages = 2000;
    // The largest drawing of one page: sides and pixels.
    static constexpr int kMaxSide = 8192;
    static constexpr qint64 kMaxPixels = 16ll * 1024 * 1024;
    // How long a reader that goes waits for its thread.
    static constexpr std::chrono::milliseconds kStopWait{20};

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
    // The open document shown (0 when none): changes when another opens.
    quint64 document() const { return shown_.document; }

    // Set to drop a drawing asked for.
    using Ticket = std::shared_ptr<std::atomic<bool>>;
    // Draws page `page` of the chart shown, `pixels` big (within the bounds
    // above, keeping its shape); `done` gets the image (null when the page
    // cannot be drawn) on the main thread, unless the ticket was set or
    // `context` has gone first. Nothing without a chart ready.
    Ticket render(int page, QSize pixels, QObject* context, std::function<void(const QImage&)> done);

signals:
    void statusChanged();
    // An opening of `path` ended: `problem` is empty when it opened.
    void opened(const QString& path, const QString& problem);

private:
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
        Ticket dropped;
    };
    struct Drawing {
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
        Ticket ticket;
    };
    class Desk;
    struct Link;

    void show(Outcome outcome);
    void openedOnDesk(quint64 document, Outcome outcome);
    void forget(std::map<QString, Known>::iterator it);
    void keepWithinBounds();
    void drawn(quint64 drawing, const QImage& image);
    // Runs `work` (given the link) on the chart thread.
    template <class F>
    void onDesk(F work);

    qint64 maxBytes_;
    QThread* thread_;
    QObject* deskContext_; // lives on thread_
    // Shared with the work on the chart thread, which may outlive the reader.
    std::shared_ptr<Link> link_;
    QString source_;
    Outcome shown_;
    std::map<QString, Known> known_;           // by path
    std::map<quint64, Opening> openings_;      // by document
    std::map<quint64, Drawing> drawings_;
    quint64 nextDocument_ = 0, nextDrawing_ = 0, uses_ = 0;
};

} // namespace vellor::live
