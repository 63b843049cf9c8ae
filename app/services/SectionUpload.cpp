/*
 * Sends one audio file to an analysis server and turns the reply into song sections. analyze
 * checks the address before it opens the file, then reads, wraps and sends it, and passes the body
 * of a 200 reply to parseReply on a worker. parseReply works on its argument alone, so it shares
 * no state with the upload. A failure at any step ends the run with a text; nothing is tried
 * again.
 */
#include "app/services/SectionUpload.h"

#include "app/services/AnalysisRun.h"
#include "app/services/HttpClient.h"
#include "app/services/Worker.h"
#include "platform/core/SafeFile.h"

#include <QFileInfo>
#include <QUrl>

namespace vellor {

QCoro::Task<SectionUpload::Outcome> SectionUpload::analyze(QString serverBase, QString audioFile, CancelToken cancel) {
    // An empty base would fail the scheme test below too, as "/analyze" alone has no scheme;
    // testing it here gives the clearer message.
    if (serverBase.isEmpty()) co_return fail(QStringLiteral("No analysis server is set"));
    const QUrl url(serverBase + QStringLiteral("/analyze"));
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return fail(QStringLiteral("The analysis server's address is not usable: ") + serverBase);

    auto bytes = readRegularFile(audioFile, {}, http::kMaxUploadBytes);
    if (!bytes) co_return fail(QStringLiteral("Could not read %1: %2").arg(QFileInfo(audioFile).fileName(), bytes.error().reason));
    http::MultipartBody body;
    // The file's bytes and the body's copy are both in memory at this point, so a large file needs
    // about twice its size. Running out becomes an ordinary error instead of an exception leaving
    // the coroutine.
    try {
        body = http::fileUploadBody(QFileInfo(audioFile).fileName(), *bytes, "application/octet-stream");
    } catch (const std::bad_alloc&) {
        co_return fail(QStringLiteral("%1: not enough memory to send it").arg(QFileInfo(audioFile).fileName()));
    }
    *bytes = QByteArray(); // the body holds its own copy

    http::Request request;
    request.url = url;
    request.headers = {{"Content-Type", body.contentType()}};
    request.body = body.data;
    request.timeout = kTimeout;
    request.maxReplyBytes = kMaxReplyBytes;
    request.cancellation = std::move(cancel);
    const http::Reply reply = co_await http::send(std::move(request));
    // This comes before the status test because a failed transfer has no meaningful status.
    if (reply.transportError) co_return fail(*reply.transportError);
    if (reply.status != 200) co_return fail(QStringLiteral("Server returned error"));
    // Named, not a temporary inside the co_await (see Worker.h).
    auto read = [body = reply.body] { return parseReply(body); };
    Outcome parsed = co_await onWorker(read);
    co_return parsed;
}

SectionUpload::Outcome SectionUpload::parseReply(const QByteArray& body) {
    // Objects past the table's 512 are not even read.
    const auto answer = lenient::object(body, AnalysisError::Service::sections,
                                        {{"sections", std::size_t(ranges::kMaxSections)}});
    if (!answer) {
        if (answer.error().kind == AnalysisError::Kind::parseError) return fail(QStringLiteral("Invalid response"));
        return fail(answer.error().text);
    }
    const nlohmann::json& j = answer->json;
    const auto list = j.find("sections");
    if (list == j.end() || !list->is_array()) return fail(QStringLiteral("Invalid response"));
    // One entry that is not an object refuses the whole reply, while an object with unusable
    // fields is merely skipped in the loop below.
    for (const auto& item : *list)
        if (!item.is_object()) return fail(QStringLiteral("Invalid response"));

    Found found;
    found.sections.reserve(list->size());
    for (const auto& item : *list) {
        const auto name = item.find("name");
        const auto start = lenient::whole(item, "startBar");
        const auto end = lenient::whole(item, "endBar");
        // The type test has to stand before get<std::string>(), which throws for a value that is
        // not a string.
        if (name == item.end() || !name->is_string() || !start || !end) continue;
        found.sections.push_back(SongSection{name->get<std::string>(), *start, *end, 1});
    }
    // Skipped objects are taken off the total, so the count covers usable sections. If 600 were
    // sent, 512 read and 2 of those skipped, 510 are held against 600 - (512 - 510) = 598.
    found.held = holdSections(found.sections, answer->lengthOf("sections") - (list->size() - found.sections.size()),
                              &SongSection::name, QStringLiteral("the analysis server's sections"), "SongEditor");
    return found;
}

} // namespace vellor
