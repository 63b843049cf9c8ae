#include "platform/core/ReplyLimits.h"

#include "platform/core/Log.h"

#include <QNetworkReply>
#include <QPointer>

namespace vellor {

QString ReplyEnd::reason(qint64 maxBytes) const {
    if (tooLarge) return QStringLiteral("The reply is larger than %1 bytes").arg(maxBytes);
    if (timedOut) return QStringLiteral("The request timed out.");
    return {};
}

std::shared_ptr<const ReplyEnd> limitReply(QNetworkReply* reply, const ReplyLimits& limits) {
    auto end = std::make_shared<ReplyEnd>();
    const qint64 cap = limits.maxBytes;
    // The reply's buffer is held to the cap, yet the network thread reads on
    // and progress is reported at most every 100 ms, by when a fast server
    // can have delivered hundreds of megabytes (or all it sends, so that no
    // progress past the cap is ever reported): what waits unread is checked
    // as each piece arrives, the progress for readers that take it as it comes.
    reply->setReadBufferSize(cap + 1);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [end, cap, reply] {
        if (end->tooLarge || end->timedOut || reply->bytesAvailable() <= cap) return;
        end->tooLarge = true;
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [end, cap, reply](qint64 received, qint64 total) {
        if (end->tooLarge || end->timedOut || (received <= cap && total <= cap)) return;
        end->tooLarge = true;
        // Aborting here would finish the reply inside its own signal.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    Scheduler& scheduler = limits.scheduler ? *limits.scheduler : realScheduler();
    QPointer<QNetworkReply> guard(reply);
    const auto deadline = scheduler.after(
        limits.deadline,
        [guard, end] {
            if (!guard || guard->isFinished() || end->tooLarge) return;
            end->timedOut = true;
            guard->abort();
        },
        reply);
    QObject::connect(reply, &QNetworkReply::finished, reply, [&scheduler, deadline] { scheduler.cancel(deadline); });
    return end;
}

QString logExcerpt(const QByteArray& body, int maxChars) {
    const qsizetype window = qsizetype(maxChars) * 4; // UTF-8 takes at most four bytes a character
    QString text = oneLine(QString::fromUtf8(body.left(window)));
    if (text.size() > maxChars || body.size() > window) text = text.left(maxChars) + QStringLiteral("…");
    return text;
}

} // namespace vellor
