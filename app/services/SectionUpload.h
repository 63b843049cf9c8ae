#pragma once
// The song editor's own section request: one stem uploaded to the analysis
// server's "/analyze" as the part "file" of a multipart body (type
// "application/octet-stream"), the reply read as a list of named bar ranges.
//
// Success needs status 200 and a JSON object whose "sections" is an array of
// objects; an object becomes a section when "name" is a text and "startBar"
// and "endBar" are whole numbers (8.0 counts, 8.5 does not), else it is left
// out. Every section gets repeat count 1. Anything else fails: an empty or
// invalid base (nothing is sent), a file that cannot be read, no reply within
// 60 s of silence, a reply above 1 MiB, another status ("Server returned
// error"), a body that is not JSON, or JSON of another shape ("Invalid
// response"). The error's text is for the log; the editor only falls back.
// The sections are held to the song's value table: the first 512, names cut
// to its length; `held` says what was held.
//
// Main thread only.
#include "engine/Models/Song.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <vector>

namespace vellor {

struct SectionUpload {
    static constexpr std::chrono::seconds kTimeout{60};
    static constexpr qint64 kMaxReplyBytes = 1 << 20;

    struct Found {
        std::vector<SongSection> sections;
        QString held; // "the first 512 of 60000 sections kept", or empty
    };
    using Outcome = Result<Found, QString>;

    // Uploads `audioFile` to serverBase + "/analyze"; `cancel` aborts it
    // (the error "Cancelled").
    static QCoro::Task<Outcome> analyze(QString serverBase, QString audioFile, CancelToken cancel = {});

    // The sections of a reply body that came with status 200.
    static Outcome parseReply(const QByteArray& body);
};

} // namespace vellor
