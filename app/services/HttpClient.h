#pragma once
// HTTP for the services (analysis server, language model, separation and
// download jobs): one shared network access manager, a request as a coroutine
// with a transfer time-out, and file uploads as multipart/form-data bodies
// built byte for byte.
//
//     const auto r = co_await http::uploadFile(url, "/x/song.wav", 60s);
//     if (!r) ... r.error() ...               // the file could not be read
//     else if (r->transportError) ...         // no connection, time-out
//     else if (r->status == 200) ... r->body ...
//
// Main thread only.
#include "platform/core/Result.h"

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

// The process-wide manager (created on first use, main thread).
QNetworkAccessManager& networkAccess();

struct Request {
    QByteArray verb = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Longest silence on the connection before the request fails.
    std::chrono::milliseconds timeout{60000};
    // Off: a redirect is handed back as its own 3xx reply.
    bool followRedirects = true;
    // A reply body longer than this ends the request as a transport error
    // (none: any size).
    std::optional<qint64> maxReplyBytes;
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
// time-out, a body above maxBytes or a write error; the text says which.
// Success: the number of bytes written.
QCoro::Task<Result<qint64, QString>> downloadToFile(QUrl url, QString path, std::chrono::milliseconds timeout,
                                                    qint64 maxBytes);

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
// A file that cannot be read is the error; nothing is sent then.
QCoro::Task<Result<Reply, QString>> uploadFile(QUrl url, QString filePath, std::chrono::milliseconds timeout);

} // namespace vellor::http
