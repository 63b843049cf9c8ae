#pragma once
// Bounds for one outgoing HTTP request, shared by everything that talks to a
// server: the reply's body may not pass a cap (a reply whose unread data or
// whose progress passes it is ended as soon as the data arrives), and the
// whole request must end by a deadline, however slowly data still trickles
// in. Main thread only.
#include "platform/core/Scheduler.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkReply;

namespace vellor {

// What a reply may hold unless its purpose needs more.
inline constexpr qint64 kDefaultMaxReplyBytes = 1024 * 1024;

struct ReplyLimits {
    qint64 maxBytes = kDefaultMaxReplyBytes;
    std::chrono::milliseconds deadline{30000};
    Scheduler* scheduler = nullptr; // realScheduler() when null (tests drive the deadline)
};

// Why a limited reply was ended by us (both false: it ended by itself).
struct ReplyEnd {
    bool tooLarge = false;
    bool timedOut = false;
    // "The reply is larger than N bytes", "The request timed out.", or empty.
    QString reason(qint64 maxBytes) const;
};

// Applies the limits to a reply that has just been sent; the returned state
// says, once it has finished, whether the cap or the deadline ended it.
std::shared_ptr<const ReplyEnd> limitReply(QNetworkReply* reply, const ReplyLimits& limits);

// A server's text cut for one log line: control characters escaped, at most
// `maxChars` characters, "…" where it was cut.
QString logExcerpt(const QByteArray& body, int maxChars = 300);

} // namespace vellor
