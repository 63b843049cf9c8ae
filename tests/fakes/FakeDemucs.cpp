/*
 * Builds a shell script that plays a Python interpreter running Demucs, and gives tests the WAV
 * bytes to compare with what that script writes. A wav() function holding the printf text goes in
 * front of a fixed body, which calls it for each stem. The same sound is spelled twice, as octal
 * escapes for the shell and as a C++ byte array, so both must change together.
 */
#include "tests/fakes/FakeDemucs.h"

#include "tests/fakes/FakeTools.h"

#include <QDir>
#include <QFileInfo>

namespace vellor::fakes {

namespace {

// 44-byte header of a 44.1 kHz 16-bit stereo WAV with one silent frame.
const char* kWavPrintf =
    R"('RIFF\050\000\000\000WAVEfmt \020\000\000\000\001\000\002\000\104\254\000\000\020\261\002\000\004\000\020\000data\004\000\000\000\000\000\000\000')";

// Stems go under the input's base name without its last extension: "a.b.mp3" gives "a.b". For
// ".mp3" that leaves nothing, so the whole name is kept.
const char* kBody = R"(
if [ "$1" != -m ]; then
  script="$1"; shift
  exec /bin/sh "$script" "$@"
fi
[ "$2" = demucs ] && [ "$3" = -n ] && [ "$5" = -o ] || { echo "fake python: unexpected arguments" >&2; exit 2; }
model="$4"; root="$6"; input="$7"
base=$(basename "$input"); name="${base%.*}"; [ -n "$name" ] || name="$base"
printf '\r  0%%|          | 0/10 [00:00<?, ?seconds/s]' >&2
printf '\r 45%%|####      | 4/10 [00:02<00:03, 1.50seconds/s]' >&2
printf '\r100%%|##########| 10/10 [00:05<00:00, 1.80seconds/s]\n' >&2
stems="drums bass other vocals"
[ "$model" = htdemucs_6s ] && stems="$stems guitar piano"
write() { mkdir -p "$1"; for s in $stems; do wav > "$1/$s.wav"; done; }
case "$VELLOR_FAKE_DEMUCS" in
"") write "$root/$model/$name" ;;
fail)
  echo 'Traceback (most recent call last):' >&2
  echo '  File "demucs/separate.py", line 1' >&2
  echo 'RuntimeError: CUDA out of memory' >&2
  exit 1 ;;
nowav) mkdir -p "$root/$model/$name"; echo notes > "$root/$model/$name/notes.txt" ;;
step2) mkdir -p "$root/$model/$name"; write "$root/$model/renamed" ;;
step3) write "$root/deep/er" ;;
mixed)
  mkdir -p "$root/$model/$name"
  wav > "$root/$model/$name/vocals.wav"; wav > "$root/$model/$name/drums.WAV"; wav > "$root/$model/$name/.wav" ;;
hang)
  sleep 1000 &
  echo "$$ $!" > "$VELLOR_FAKE_DEMUCS_PIDS"
  wait ;;
esac
exit 0
)";

} // namespace

QString writeFakeDemucsPython(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The inserted text brings its own single quotes, so the shell hands the backslash escapes to
    // printf untouched.
    const QString wav = QStringLiteral("wav() { printf %1; }\n").arg(QString::fromUtf8(kWavPrintf));
    FakeTools::writeScript(path, wav + QString::fromUtf8(kBody));
    return path;
}

QByteArray fakeStemWav() {
    static const unsigned char bytes[] = {'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                                          ' ', 16,  0,   0,   0,   1,   0,   2,   0,   0x44, 0xAC, 0,  0,  0x10, 0xB1,
                                          2,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a', 4,   0,   0,   0,   0,
                                          0,   0,   0};
    // The explicit size matters because the data holds zero bytes: 44 of header plus 4 of sound
    // make 48.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

} // namespace vellor::fakes
