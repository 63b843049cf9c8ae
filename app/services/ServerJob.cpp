/*
 * Holds the steps of a server job that do not depend on what the job makes: reading its id,
 * building addresses, polling its status and unpacking its archive. jobIdOf hands back the id
 * unchecked, and jobUrl is where it is tested before it enters an address. pollJob leaves the
 * meaning of a status to its callback and ends by itself just on a time limit or a failed request.
 * Both coroutines keep a reference to the scheduler they are given, so it must outlive them.
 */
#include "app/services/ServerJob.h"

#include "app/services/HttpClient.h"
#include "platform/core/Json.h"
#include "platform/core/ZipArchive.h"

#include <QObject>
#include <QRegularExpression>
#include <QStorageInfo>

#include <algorithm>

namespace vellor::serverjob {

namespace {

// Awaits a callback-style operation: start(done) must call done once, never
// from inside start; the coroutine resumes from the event loop.
template <class T>
class CallbackAwaiter {
public:
    explicit CallbackAwaiter(std::function<void(std::function<void(T)>)> start) : start_(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // The callback writes into this awaiter, so the awaiter must stay alive until the value
        // arrives. The value is stored before the resume is posted, because await_resume reads it
        // without a check.
        start_([this, handle](T value) {
            value_ = std::move(value);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }
    // The value is moved out, so an awaiter serves one co_await.
    T await_resume() { return std::move(*value_); }

private:
    std::function<void(std::function<void(T)>)> start_;
    std::optional<T> value_;
};

} // namespace

bool isValidJobId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

std::optional<QString> jobIdOf(const QByteArray& body) {
    const auto reply = json::tryParse(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    if (!reply || !reply->is_object()) return std::nullopt;
    const auto it = reply->find("job_id");
    if (it == reply->end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QUrl> serverUrl(const QString& text) {
    // Strict mode refuses text that QUrl's tolerant mode would repair, such as a space in the
    // path. Text like "localhost:5000" fails as well: it parses as the scheme "localhost" with no
    // host.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return std::nullopt;
    return url;
}

std::optional<QUrl> jobUrl(const QString& base, const QString& route, const QString& jobId) {
    if (!isValidJobId(jobId)) return std::nullopt;
    // The parts are joined as they stand. A base ending in "/" with the route "/status/" gives
    // "//status/".
    return serverUrl(base + route + jobId);
}

QCoro::Task<Result<void, PollFailure>> pollJob(QUrl statusUrl, PollOptions options,
                                               std::function<PollNext(const PollCycle&)> onStatus) {
    Scheduler& scheduler = options.scheduler ? *options.scheduler : realScheduler();
    const Scheduler::Duration start = scheduler.now();
    const auto secondsSinceStart = [&] { return std::chrono::duration<double>(scheduler.now() - start).count(); };
    for (;;) {
        const double elapsed = secondsSinceStart();
        // The limit is tested before the wait, so a cycle that starts exactly at the limit still
        // waits and asks once more. The timeout can therefore be reported one interval and one
        // request late.
        if (scheduler.now() - start > options.limit) co_return fail(PollFailure{PollFailure::Kind::timedOut, {}});
        co_await sleepOn(scheduler, options.interval);

        http::Request request;
        request.verb = "GET";
        request.url = statusUrl;
        request.timeout = options.requestTimeout;
        const http::Reply reply = co_await http::send(std::move(request));
        if (reply.transportError) co_return fail(PollFailure{PollFailure::Kind::transport, *reply.transportError});

        const auto body = json::tryParse(std::string_view(reply.body.constData(), static_cast<size_t>(reply.body.size())));
        // An unreadable reply goes back to the limit test and the wait, so it neither spins nor
        // polls past the limit. The HTTP status is not looked at; the body alone decides.
        if (!body || !body->is_object()) continue;
        const auto status = body->find("status");
        if (status == body->end() || !status->is_string()) continue;
        // The cycle refers to this pass's parsed body, so onStatus must copy whatever it wants to
        // keep.
        const PollCycle cycle{*body, QString::fromStdString(status->get<std::string>()), elapsed, secondsSinceStart()};
        if (onStatus(cycle) == PollNext::stop) co_return {};
    }
}

QCoro::Task<Result<std::vector<StemSource>, QString>> unpackWavStems(QString archive, QString folder,
                                                                     ArchiveLimits limits, Scheduler* scheduler) {
    Scheduler& clock = scheduler ? *scheduler : realScheduler();
    const qint64 free = QStorageInfo(folder).bytesAvailable();
    // bytesAvailable gives -1 when the storage is not valid; unclamped, that would become a huge
    // unsigned number. With 1 GiB free and a 4 GiB limit, 1 GiB applies; with unknown space the
    // limit is 0.
    const zip::Limits checks{limits.maxEntries, std::min<std::uint64_t>(limits.maxBytes, free > 0 ? free : 0)};
    QObject owner; // ends the unzip runs should this task end first
    using Outcome = Result<zip::Listing, zip::Error>;
    // Nothing is unpacked yet: the lambda runs at the co_await below. Its references stay valid
    // because what they name lives in this coroutine's frame.
    CallbackAwaiter<Outcome> extracting([&](std::function<void(Outcome)> done) {
        zip::extractChecked(archive, folder, checks, &owner, std::move(done), clock);
    });
    const Outcome unpacked = co_await extracting;
    if (!unpacked) co_return fail(unpacked.error().text);
    std::vector<StemSource> stems = wavStemsIn(folder);
    if (stems.empty()) co_return fail(QStringLiteral("no WAV file at its top level"));
    co_return stems;
}

} // namespace vellor::serverjob
