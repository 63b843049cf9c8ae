#pragma once
// A fake FFmpeg for conversion tests (a /bin/sh script written with
// FakeTools::writeScript, so its calls are logged). Its last argument is the
// output file; it logs "existed" when that file was there at its start, then
// acts by $VELLOR_FAKE_FFMPEG:
//   (unset)  copies $VELLOR_FAKE_FFMPEG_WAV to the output, exit 0
//   none     40 lines "line00000".."line00039" on standard error, no output, exit 1
//   exit1    copies the WAV to the output, "boom" on standard error, exit 1
//   garbage  writes text to the output, exit 0
//   latin1   bytes that are not UTF-8 on standard error, no output, exit 1
#include <QString>

namespace vellor::fakes {

// Writes the fake at path (folders created) and returns path.
QString writeFakeFFmpeg(const QString& path);

} // namespace vellor::fakes
