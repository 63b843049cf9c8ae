/*
 * Runs HTTP requests as coroutines over one shared manager and turns each ending into a reply, a
 * byte count or an error text. send() holds the body in memory, downloadToFile() moves it piece by
 * piece into a file, and uploadFile() builds a multipart body and hands it to send(). Both
 * transfer paths put limitReply on the reply before awaiting it, and afterwards read what it
 * recorded together with Qt's own error. The order of those checks decides which reason the caller
 * sees.
 */
#include "app/services/HttpClient.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Log.h"
#include "platform/core/SafeFile.h"
#include "platform/core/Uuid.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace vellor::http {
namespace {

// Deletion is left to the event loop because the coroutine may resume from inside the reply's own
// finished signal.
struct ReplyDeleter {
    void operator()(QNetworkReply* r) const {
        if (r) r->deleteLater();
    }
};

// For example, ConnectionRefusedError is 1 and counts as transport, while ContentNotFoundError is
// 203 and does not.
bool isTransportError(QNetworkReply::NetworkError e) {
    // Connection and proxy failures (codes below 200); the others describe an
    // HTTP reply that did arrive (404, 500...).
    return e != QNetworkReply::NoError && static_cast<int>(e) < 200;
}

} // namespace

QNetworkAccessManager& networkAccess() {
    // Never deleted, so no static destructor touches it after the application object is gone.
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return *manager;
}

QCoro::Task<Reply> send(Request request) {
    const QString cancelled = QStringLiteral("Cancelled");
    if (isCancelled(request.cancellation)) co_return Reply{cancelled, 0, {}};
    QNetworkRequest req(request.url);
    for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
    // Qt restarts this time-out whenever data moves, so it catches a stalled transfer; the
    // deadline for the whole request is left to limitReply.
    req.setTransferTimeout(static_cast<int>(request.timeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                             : QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        networkAccess().sendCustomRequest(req, request.verb, request.body));
    const auto ended = limitReply(reply.get(), ReplyLimits{request.maxReplyBytes, request.timeout, request.scheduler});
    // Queued, so the abort runs from the event loop and not inside the caller's cancel. With the
    // reply as receiver, the connection ends when the reply is deleted.
    if (request.cancellation)
        QObject::connect(request.cancellation.get(), &Cancellation::cancelled, reply.get(), &QNetworkReply::abort,
                         Qt::QueuedConnection);
    co_await reply.get();

    Reply out;
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Must come before the time-out test: a cancellation aborts the reply too, and its
    // OperationCanceledError would otherwise be reported as a time-out.
    if (isCancelled(request.cancellation)) {
        out.transportError = cancelled;
    } else if (ended->tooLarge || reply->bytesAvailable() > request.maxReplyBytes) {
        out.transportError = ReplyEnd{true, false}.reason(request.maxReplyBytes);
    } else if (ended->timedOut || error == QNetworkReply::OperationCanceledError) {
        // Besides a cancellation, only the deadline and the transfer time-out abort our requests.
        out.transportError = QStringLiteral("The request timed out.");
    } else if (isTransportError(error) || (error != QNetworkReply::NoError && !status.isValid())) {
        out.transportError = reply->errorString();
    } else {
        // An HTTP error such as 404 also lands here, with its status and body, and leaves
        // transportError unset.
        out.status = status.isValid() ? status.toInt() : 0;
        out.body = reply->readAll();
    }
    co_return out;
}

QCoro::Task<Result<qint64, QString>> downloadToFile(QUrl url, QString path, std::chrono::milliseconds timeout,
                                                    qint64 maxBytes, Scheduler* scheduler) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        co_return fail(QStringLiteral("Could not create %1: %2").arg(path, file.errorString()));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    QNetworkRequest req(url);
    req.setTransferTimeout(static_cast<int>(timeout.count()));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(networkAccess().get(req));
    // The file takes what the cap allows; the reply's own buffer stays small.
    const auto ended = limitReply(reply.get(), ReplyLimits{maxBytes, timeout, scheduler});
    reply->setReadBufferSize(1024 * 1024);

    qint64 written = 0;
    QString stopReason; // set when we end the transfer ourselves
    // Runs on each readyRead and once more after the end. A chunk that would pass the cap is
    // dropped whole: with maxBytes 100 and 90 written, a chunk of 20 makes 110, so the file stays
    // at 90. Once stopReason is set, later calls do nothing.
    const auto take = [&] {
        if (!stopReason.isEmpty()) return;
        const QByteArray chunk = reply->readAll();
        if (written + chunk.size() > maxBytes) {
            stopReason = QStringLiteral("The download is larger than %1 bytes").arg(maxBytes);
        } else if (file.write(chunk) != chunk.size()) {
            stopReason = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        } else {
            written += chunk.size();
            return;
        }
        // Aborting here would finish the reply inside its own signal.
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const QMetaObject::Connection reading = QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    co_await reply.get();
    // Disconnected first, so the last call below is the only one left that can change written and
    // stopReason.
    QObject::disconnect(reading);
    take(); // what arrived with the end

    // Tested before the reply's error, since our own abort shows up there as
    // OperationCanceledError and would read as a time-out.
    if (!stopReason.isEmpty()) co_return fail(stopReason);
    if (ended->tooLarge) co_return fail(QStringLiteral("The download is larger than %1 bytes").arg(maxBytes));
    const auto error = reply->error();
    if (ended->timedOut || error == QNetworkReply::OperationCanceledError) co_return fail(QStringLiteral("The request timed out."));
    if (isTransportError(error) || (error != QNetworkReply::NoError &&
                                    !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()))
        co_return fail(reply->errorString());
    // QFile buffers its writes, so a full disk may show only here; without this check a short file
    // could be returned as a success.
    if (!file.flush()) co_return fail(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    co_return written;
}

QByteArray MultipartBody::contentType() const { return QByteArrayLiteral("multipart/form-data; boundary=") + boundary; }

MultipartBody fileUploadBody(const QString& fileName, const QByteArray& bytes, const QByteArray& partType,
                             QByteArray boundary) {
    // A boundary passed in must not occur in the bytes, which are not searched for it.
    MultipartBody b;
    b.boundary = boundary.isEmpty() ? newUuid().toUtf8() : std::move(boundary);
    QByteArray name = fileName.toUtf8();
    // For example, a"b.wav is sent as a%22b.wav.
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    // The 200 covers the fixed text: with a 36-character boundary and "audio/wav" it comes to 169
    // bytes, so appending needs no second allocation.
    b.data.reserve(bytes.size() + name.size() + 200);
    b.data += "--" + b.boundary + "\r\n";
    b.data += "Content-Disposition: form-data; name=\"file\"; filename=\"" + name + "\"\r\n";
    b.data += "Content-Type: " + partType + "\r\n\r\n";
    b.data += bytes;
    b.data += "\r\n--" + b.boundary + "--\r\n";
    return b;
}

QCoro::Task<Result<Reply, QString>> uploadFile(QUrl url, QString filePath, std::chrono::milliseconds timeout,
                                               CancelToken cancellation) {
    auto bytes = readRegularFile(filePath, {}, kMaxUploadBytes);
    if (!bytes) co_return fail(QStringLiteral("Could not read %1: %2").arg(QFileInfo(filePath).fileName(), bytes.error().reason));
    MultipartBody body;
    // The file's bytes and the body exist side by side here, up to about twice kMaxUploadBytes, so
    // running out of memory is returned as an error.
    try {
        body = fileUploadBody(QFileInfo(filePath).fileName(), *bytes);
    } catch (const std::bad_alloc&) {
        co_return fail(QStringLiteral("%1: not enough memory to send it").arg(QFileInfo(filePath).fileName()));
    }
    *bytes = QByteArray(); // the body holds its own copy
    Request r;
    r.url = std::move(url);
    // The header must name the same boundary that separates the data, so both come from the one
    // body.
    r.headers = {{"Content-Type", body.contentType()}};
    r.body = body.data;
    r.timeout = timeout;
    r.cancellation = std::move(cancellation);
    // From here on a failure is in the reply's transportError, not in the Result's error.
    co_return co_await send(std::move(r));
}

} // namespace vellor::http
