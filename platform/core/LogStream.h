#pragma once
// Where the log's lines go (see Log.h) unless a capture silences them:
// standard output, or another stream for programs whose standard output
// carries something else (a benchmark's figures go to standard output, its
// log lines to standard error). Set it before any thread logs.
#include <cstdio>

namespace vellor {

void setLogStream(std::FILE* stream);

} // namespace vellor
