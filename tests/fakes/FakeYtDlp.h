#pragma once
// A fake yt-dlp for page-download tests (a /bin/sh script written with
// FakeTools::writeScript). It writes its working folder and then each
// argument, one a line, to "<path>.args"; reads the output template from
// "-o" and, like yt-dlp, prints what it does:
//   "[download] Destination: <base>.webm", progress lines "[download]  N%"
//   with one split across two writes ("[down" and "load]  45.3%...") and
//   one (77.0%) on standard error, then "[download] 100%...";
//   the info file "<base>.info.json" (with --write-info-json) when asked;
//   the audio "<base>.<ext>" copied from a given file, or nothing, in which
//   case it ends with an "ERROR: ..." line on standard error;
//   or it hangs: starts "sleep" in the background (as yt-dlp starts
//   FFmpeg), writes "<shell pid> <sleep pid>" to "<path>.pids" and waits.
// Standard output and standard error are two pipes: a reader may take in
// what was written to one after what was written later to the other. A test
// that needs the exact end of the combined output silences standard output.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vellor::fakes {

struct YtDlpOptions {
    QString leaves;       // a file copied as "<base>.<its extension>"; empty: no audio
    QByteArray info;      // content of the info file; empty: none written
    bool hang = false;
    int noiseLines = 0;   // lines "WARNING: noise NNN" on standard error first
    int exitCode = 0;
    bool standardOutput = true; // false: nothing on standard output
};

// Writes (or rewrites) the fake at path with these options; returns path.
QString writeFakeYtDlp(const QString& path, const YtDlpOptions& options = {});

// The fake's last command line: its working folder, then its arguments.
QStringList fakeYtDlpArgs(const QString& path);
// "<shell pid> <sleep pid>" of a hanging fake, once it has written them.
QList<qint64> fakeYtDlpPids(const QString& path);

} // namespace vellor::fakes
