/*
 * Writes a shell script that plays FFmpeg's command line, picking its output, messages and exit
 * code from an environment variable when it runs, so one written script serves several cases.
 */
#include "tests/fakes/FakeFFmpeg.h"

#include "tests/fakes/FakeTools.h"

namespace vellor::fakes {
namespace {

// $LOG comes from the lines writeScript puts before this body. Besides the cases in the header,
// "banner" prints just start-up lines, while "reason" ends with an actual error line. An unknown
// value acts like an unset one.
constexpr const char* kFFmpeg = R"SH(
for a; do out="$a"; done
[ -e "$out" ] && echo "existed" >> "$LOG"
case "$VELLOR_FAKE_FFMPEG" in
  none)
    i=0
    while [ $i -lt 40 ]; do printf 'line%05d\n' $i >&2; i=$((i+1)); done
    exit 1 ;;
  exit1) cp "$VELLOR_FAKE_FFMPEG_WAV" "$out"; echo boom >&2; exit 1 ;;
  garbage) echo "not audio" > "$out"; exit 0 ;;
  latin1) printf 'caf\351 \377\n' >&2; exit 1 ;;
  banner)
    printf 'ffmpeg version 5.1.4 Copyright (c) 2000-2023 the FFmpeg developers\n  built with gcc 12\n' >&2
    printf '  configuration: --prefix=/usr --enable-gpl\n  libavutil      57. 28.100 / 57. 28.100\n' >&2
    printf '  libpostproc    56.  6.100 / 56.  6.100\n' >&2
    exit 1 ;;
  reason)
    printf 'ffmpeg version 5.1.4 Copyright (c) 2000-2023 the FFmpeg developers\n  libpostproc    56.  6.100 / 56.  6.100\n' >&2
    printf 'in.mp3: Invalid data found when processing input\n' >&2
    exit 1 ;;
  *) cp "$VELLOR_FAKE_FFMPEG_WAV" "$out"; exit 0 ;;
esac
)SH";

} // namespace

QString writeFakeFFmpeg(const QString& path) {
    FakeTools::writeScript(path, QString::fromUtf8(kFFmpeg));
    return path;
}

} // namespace vellor::fakes
