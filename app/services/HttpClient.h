#pragma once
// HTTP for the services (analysis server, language model, separation and
// download jobs): one shared network access manager, a request as a coroutine
// with a reply cap and a total deadline, and file uploads as
// multipart/form-data bodies built byte for byte.
//
//     const auto r = co_await http::uploadFile(url, "/x/song.wav", 60s);
//     if (!r) ... r.error() ...               // the file could not be read
//     else if (r->transportError) ...         // no connection, time-out
//     else if (r->status == 200) ... r->body ...
//
// Main thread only.
#include "platform/core/Cancellation.h"
#include "platform/core/ReplyLimits.h"
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace vellor::http {

// The largest file sent whole in one request (a song's stem for analysis).
constexpr qint64 kMaxUploadBytes = 256ll * 1024 * 1024;

// The process-wide manager (created on first use, main thread).
QNetworkAccessManager& networkAccess();

struct Request {
    QByteArray verb = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The whole request (sending, waiting, the reply) must end within this;
    // past it, it fails as timed out, however slowly data still trickles in.
    std::chrono::milliseconds timeout{60000};
    // Off: a redirect is handed back as its own 3xx reply.
    bool followRedirects = true;
    // A reply body longer than this ends the request as a transport error
    // (checked as it arrives: never more than this and one piece is held).
    qint64 maxReplyBytes = kDefaultMaxReplyBytes;
    // Times the deadline (realScheduler() when null), so tests drive it.
    Scheduler* scheduler = nullptr;
    // The caller's way to end it sooner: a request cancelled (before it is
    // sent or on its way) ends with the transport error "Cancelled".
    CancelToken cancellation;
};

struct Reply {
    // No HTTP reply arrived (no connection, reset, time-out): why.
    std::optional<QString> transportError;
    // The reply's status code; 0 for an answer that was not HTTP.
    int status = 0;
    QByteArray body;
    bool isHttp() const { return !transportError && status > 0; }
};

QCoro::Task<Reply> send(Request request);

// GET url with its body streamed into a new file at path (made readable by
// the owner only; an existing file there is an error), never held whole in
// memory. The status code is not examined: whatever body came is the file.
// Fails (the partial file stays for the caller to remove) on no reply, a
// time-out (the whole download must end within `timeout`), a body above
// maxBytes or a write error; the text says which.
// Success: the number of bytes written.
QCoro::Task<Result<qint64, QString>> downloadToFile(QUrl url, QString path, std::chrono::milliseconds timeout,
                                                    qint64 maxBytes, Scheduler* scheduler = nullptr);

struct MultipartBody {
    QByteArray boundary;
    QByteArray data;
    // "multipart/form-data; boundary=<boundary>"
    QByteArray contentType() const;
};

// A body with one part named "file":
//   --B CRLF
//   Content-Disposition: form-data; name="file"; filename="<name>" CRLF
//   Content-Type: <partType> CRLF CRLF
//   <bytes> CRLF --B-- CRLF
// The boundary is a new upper-case UUID unless given. In the file name '"',
// CR and LF are written as %22, %0D and %0A so a name cannot end the header
// or add lines to it; everything else (spaces, accents) goes as UTF-8.
MultipartBody fileUploadBody(const QString& fileName, const QByteArray& bytes,
                             const QByteArray& partType = "audio/wav", QByteArray boundary = {});

// Reads the whole file and POSTs it as the part "file" (type "audio/wav").
// A file that cannot be read (not a regular file, over kMaxUploadBytes:
// refused before reading) is the error; nothing is sent then.
QCoro::Task<Result<Reply, QString>> uploadFile(QUrl url, QString filePath, std::chrono::milliseconds timeout,
                                               CancelToken cancellation = {});

} // namespace vellor::http
