/*
 * Builds small Python programs on disk that play the analyser in tests, each giving one kind of
 * answer. A script is a shared head, which reads the command and defines the good answers,
 * followed by a short tail that picks what to print or how to die. Both public writers go through
 * one helper that joins the parts and makes the file executable, while the list of faults lets a
 * test loop over the bad tails.
 */
#include "tests/fakes/FakeAnalyser.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vellor::fakes {

namespace {

// Shared head: the command, a good answer for each command, and how to say it.
const char* kHead = R"(#!/usr/bin/python3
import json, os, signal, sys
command = sys.argv[1] if len(sys.argv) > 1 else ""
GOOD_KEY = {"bpm": 128.0, "bpmConfidence": 0.9, "key": "D minor", "keyConfidence": 0.8, "duration": 2.0,
            "bpmCandidates": [], "keyCandidates": []}
GOOD_SECTIONS = {"bpm": 128.0, "beatsPerBar": 4, "totalBars": 16,
                 "sections": [{"name": "intro", "startBar": 1, "endBar": 8},
                              {"name": "verse 1", "startBar": 9, "endBar": 16}]}
def answer(obj):
    sys.stdout.write(json.dumps(obj))
    sys.stdout.flush()
def good():
    answer(GOOD_KEY if command == "bpm-key" else GOOD_SECTIONS)
)";

// The returned text runs after kHead, so it may use command, answer(), good() and the GOOD_ tables
// without defining them.
const char* body(AnalyserFault fault) {
    switch (fault) {
    case AnalyserFault::none: return "good()\n";
    case AnalyserFault::sectionFlood:
        return R"(if command == "bpm-key":
    good()
else:
    answer({"bpm": 128.0, "beatsPerBar": 4, "totalBars": 60000,
            "sections": [{"name": "S%d" % i, "startTime": i * 2.0, "endTime": i * 2.0 + 2, "startBar": i + 1,
                          "endBar": i + 1, "confidence": 0.5} for i in range(60000)]})
)";
    case AnalyserFault::keyFlood:
        return R"(if command == "bpm-key":
    answer(dict(GOOD_KEY, key="K" * (10 * 1024 * 1024)))
else:
    good()
)";
    // 1e308 still fits a double (the largest is about 1.8e308), so this stays valid JSON with a
    // finite number.
    case AnalyserFault::hugeTempo:
        return R"(answer(dict(GOOD_KEY, bpm=1e308) if command == "bpm-key" else dict(GOOD_SECTIONS, bpm=1e308))
)";
    case AnalyserFault::tinyTempo:
        return R"(answer(dict(GOOD_KEY, bpm=1e-300) if command == "bpm-key" else dict(GOOD_SECTIONS, bpm=1e-300))
)";
    // json.dumps writes a bare NaN by default, a token that standard JSON does not have.
    case AnalyserFault::notANumber:
        return R"(answer(dict(GOOD_KEY, bpm=float("nan")) if command == "bpm-key" else dict(GOOD_SECTIONS, bpm=float("nan")))
)";
    case AnalyserFault::malformed:
        return R"(sys.stdout.write("{bpm: 120")
)";
    case AnalyserFault::wrongTypes:
        return R"(answer({"bpm": "fast", "key": 5} if command == "bpm-key" else {"bpm": "fast", "sections": "intro"})
)";
    case AnalyserFault::array:
        return R"(answer([])
)";
    case AnalyserFault::nothing:
        return R"(sys.exit(0)
)";
    case AnalyserFault::exitOne:
        return R"(sys.stderr.write("cannot read the audio\n")
sys.exit(1)
)";
    case AnalyserFault::crash:
        return R"(sys.stdout.flush()
os.kill(os.getpid(), signal.SIGSEGV)
)";
    // Each line is 1,048,575 letters plus a newline, exactly 1 MiB. If the reader leaves a
    // standard error pipe undrained, the script blocks in this loop and never reaches good().
    case AnalyserFault::errorFlood:
        return R"(line = b"E" * (1024 * 1024 - 1) + b"\n"
for _ in range(50):
    sys.stderr.buffer.write(line)
sys.stderr.flush()
good()
)";
    case AnalyserFault::outputFlood:
        return R"(chunk = b"x" * (1024 * 1024)
for _ in range(100):
    sys.stdout.buffer.write(chunk)
)";
    }
    return "";
}

} // namespace

const std::vector<AnalyserCase>& analyserFaults() {
    // Kept by hand: a new AnalyserFault needs an entry here as well as a case in body().
    static const std::vector<AnalyserCase> all{
        {AnalyserFault::sectionFlood, "60,000 sections"},
        {AnalyserFault::keyFlood, "a 10 MiB key"},
        {AnalyserFault::hugeTempo, "tempo 1e308"},
        {AnalyserFault::tinyTempo, "tempo 1e-300"},
        {AnalyserFault::notANumber, "NaN"},
        {AnalyserFault::malformed, "malformed"},
        {AnalyserFault::wrongTypes, "wrong types"},
        {AnalyserFault::array, "an array"},
        {AnalyserFault::nothing, "nothing"},
        {AnalyserFault::exitOne, "exit 1"},
        {AnalyserFault::crash, "a crash"},
        {AnalyserFault::errorFlood, "50 MiB on standard error"},
        {AnalyserFault::outputFlood, "100 MiB on standard output"},
    };
    return all;
}

namespace {

QString writeAnalyser(const QString& path, const QByteArray& body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // kHead must come first, as "#!" has to be the file's first two bytes for the system to start
    // Python.
    test::writeFile(path, QByteArray(kHead) + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

QString writeFakeAnalyser(const QString& path, AnalyserFault fault) { return writeAnalyser(path, body(fault)); }

// CPython closes the unnamed file as soon as the statement ends, so the process id is written out
// before the pause begins.
QString writeHangingAnalyser(const QString& path) {
    return writeAnalyser(path, R"(open(sys.argv[0] + ".pid", "w").write(str(os.getpid()))
signal.pause()
)");
}

} // namespace vellor::fakes
