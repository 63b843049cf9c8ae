#pragma once
// Fake analysers for tests: programs that stand where VELLOR_ANALYZER points
// (the analysis scripts hand over to it: "bpm-key <audio>", "sections <audio>
// [--bpm X] --beats-per-bar N") and answer badly in one way each, as a
// broken or hostile analyser (or server) might. They run with Debian's
// Python (/usr/bin/python3).
#include <QString>

#include <vector>

namespace vellor::fakes {

enum class AnalyserFault {
    none,          // a good answer: 128 BPM, "D minor", "intro" 1–8 and "verse 1" 9–16
    sectionFlood,  // 60,000 sections (a good tempo and key)
    keyFlood,      // a key of 10 MiB (a good tempo, good sections)
    hugeTempo,     // a tempo of 1e308 (a good key)
    tinyTempo,     // a tempo of 1e-300 (a good key)
    notANumber,    // NaN for the tempo: no JSON at all
    malformed,     // "{bpm: 120" (no JSON)
    wrongTypes,    // "fast" for the tempo, 5 for the key, a text for the sections
    array,         // [] instead of an object
    nothing,       // exits 0 without a word
    exitOne,       // "cannot read the audio" on standard error, exit 1
    crash,         // killed by SIGSEGV without a word
    errorFlood,    // 50 MiB on standard error, in lines of 1 MiB, then a good answer
    outputFlood,   // 100 MiB on standard output
};

struct AnalyserCase {
    AnalyserFault fault;
    const char* name;
};

// Every fault (not `none`), with a name for test traces.
const std::vector<AnalyserCase>& analyserFaults();

// Writes the fake analyser at `path` (folders created) and returns path.
QString writeFakeAnalyser(const QString& path, AnalyserFault fault);

// An analyser that hangs: it writes its process id to "<path>.pid" and then
// never answers (it waits for a signal; SIGTERM ends it).
QString writeHangingAnalyser(const QString& path);

} // namespace vellor::fakes
