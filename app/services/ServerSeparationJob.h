#pragma once
// Stem separation by the analysis server, for the import when the local
// Demucs is missing or fails: upload the file ("/separate?stems=<n>"), poll
// "/status/<job id>" every 1.5 s for up to 600 s while reporting an estimated
// progress, download "/download/<job id>" (a zip of WAV files) into a private
// temporary file and install its top-level WAVs into the stems folder, all of
// them or none.
//
//     const auto r = co_await separateViaServer(input, stemsDir, 6,
//                                               [this](const QString& s) { setStatusMessage(s); });
//     if (r) ... r->size() stems installed ... else ... r.error().description() ...
//
// Main thread only. Log tag "[CloudSep]".
#include "platform/core/Result.h"
#include "platform/core/Scheduler.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace vellor {

struct CloudSepError {
    enum class Kind {
        separationFailed, // message: the server's message, or "no stems in archive"
        invalidURL,
        uploadFailed,
        timeout,
        other, // the failing file, network or process step; message: its text
    };
    Kind kind = Kind::other;
    QString message;

    // "Cloud separation failed: <message>", "Invalid server URL", "Failed to
    // upload to cloud", "Cloud separation timed out", or the message.
    QString description() const;
};

struct ServerSeparationOptions {
    QString serverBase; // the settings' "analysisServerURL"
    QString tempDir;    // where the private work folder goes
    std::chrono::milliseconds uploadTimeout = std::chrono::seconds(120);
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(30); // status and download
    Scheduler* scheduler = nullptr;                                      // null: the real one

    static ServerSeparationOptions defaults();
};

// Separates inputFile into `stems` stems on the server and installs them in
// stemsDir (created with its parents). Returns the installed stem names,
// never an empty list: an archive without usable WAVs, damaged or refused,
// fails with separationFailed "no stems in archive". onStatus gets the
// status texts ("Uploading to cloud...", "Cloud: ...", "Downloading stems...").
QCoro::Task<Result<QStringList, CloudSepError>> separateViaServer(
    QString inputFile, QString stemsDir, int stems, std::function<void(const QString&)> onStatus,
    ServerSeparationOptions options = ServerSeparationOptions::defaults());

// The status text of one poll cycle: "Cloud: <message or "Separating
// stems">... <percent>% (~<seconds>s)".
QString cloudProgressText(const QString& message, double shownFraction, double elapsed);

} // namespace vellor
