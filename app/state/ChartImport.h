#pragma once
// A chart PDF copied into a song's package as its "notes.pdf", for the whole
// application one at a time: the stage's notes panel asks for it, and the
// copy belongs here, not to the panel, so it goes on when the panel closes
// and a panel opened meanwhile is refused a second one. A chart may be
// hundreds of megabytes: it is copied and synced on a worker, and its
// outcome comes back on the main thread, to whichever panel is open then.
//
// Owned by AppState (chartImport()). Main thread only.
#include "platform/core/AtomicFile.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <optional>

namespace vellor {

class ChartImport : public QObject {
    Q_OBJECT
public:
    explicit ChartImport(QObject* parent = nullptr);

    // A copy is under way (until finished() has been told).
    bool busy() const { return busy_; }
    // Copies `source` over `destination`, the chart of the song `songId`:
    // beside the old chart, synced, then renamed over it, so a failed copy
    // keeps the old one and a link in its place is replaced, never written
    // through. The package's own chart picked again is left as it is. False,
    // and nothing started, while another copy is under way.
    // Into `name` of the opened folder: every step of the write made there.
    bool start(const QString& songId, const QString& source, const OpenedFolder& folder, const QString& name);

signals:
    // A copy ended: `problem` is what to tell the user ("Failed to save PDF:
    // ..."), empty when the chart is in place at `destination`.
    void finished(const QString& songId, const QString& destination, const QString& problem);

private:
    void copied();

    QFutureWatcher<std::optional<QString>> copy_;
    bool busy_ = false;
    QString songId_;
    QString destination_;
};

} // namespace vellor
