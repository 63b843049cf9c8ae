/*
 * Writes a shell script that plays yt-dlp, and reads back the arguments and process ids it noted.
 * The options become small files beside the script, which it checks when it runs; the script text
 * itself does not vary. Each write sets or removes every side file, so nothing from an earlier
 * call at that path carries over.
 */
#include "tests/fakes/FakeYtDlp.h"

#include "tests/fakes/FakeTools.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

namespace vellor::fakes {

namespace {

// In the loop, the url test comes before rest is set, so "--" itself is not taken as the address.
// The template "/t/clip.%(ext)s" gives the base "/t/clip", and a source "a.wav" is then copied to
// "/t/clip.wav".
const char* kBody = R"SH(me="$0"
{ pwd; for a in "$@"; do printf '%s\n' "$a"; done; } > "$me.args"
out=""; prev=""; url=""; rest=0; info=0
for a in "$@"; do
  if [ "$rest" = 1 ]; then url="$a"; fi
  [ "$prev" = -o ] && out="$a"
  [ "$a" = --write-info-json ] && [ "$rest" = 0 ] && info=1
  [ "$a" = -- ] && rest=1
  prev="$a"
done
base="${out%'.%(ext)s'}"
if [ -f "$me.quiet" ]; then exec >/dev/null; fi
if [ -f "$me.noise" ]; then
  i=0; n=$(cat "$me.noise")
  while [ $i -lt "$n" ]; do printf 'WARNING: noise %03d\n' $i >&2; i=$((i+1)); done
fi
echo "[generic] Extracting URL: $url"
printf '[download] Destination: %s.webm\n' "$base"
printf '[download]   0.0%% of    3.00MiB at  Unknown B/s ETA Unknown\n'
printf '[down'
sleep 0.1
printf 'load]  45.3%% of    3.00MiB at    1.00MiB/s ETA 00:02\n'
printf '[download]  77.0%% of    3.00MiB at    1.00MiB/s ETA 00:01\n' >&2
if [ -f "$me.hang" ]; then
  sleep 1000 &
  echo "$$ $!" > "$me.pids"
  wait
fi
printf '[download] 100%% of    3.00MiB in 00:00:03\n'
if [ "$info" = 1 ] && [ -f "$me.info" ]; then cp "$me.info" "$base.info.json"; fi
if [ -f "$me.leaves" ]; then
  src=$(cat "$me.leaves")
  cp "$src" "$base.${src##*.}"
  printf '[ExtractAudio] Destination: %s.wav\n' "$base"
else
  echo "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found" >&2
fi
exit "$(cat "$me.exit")"
)SH";

void setSideFile(const QString& path, bool present, const QByteArray& content) {
    if (present)
        test::writeFile(path, content);
    else
        QFile::remove(path);
}

} // namespace

QString writeFakeYtDlp(const QString& path, const YtDlpOptions& options) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    FakeTools::writeScript(path, QString::fromUtf8(kBody));
    setSideFile(path + ".leaves", !options.leaves.isEmpty(), options.leaves.toUtf8());
    setSideFile(path + ".info", !options.info.isEmpty(), options.info);
    setSideFile(path + ".hang", options.hang, "1");
    setSideFile(path + ".noise", options.noiseLines > 0, QByteArray::number(options.noiseLines));
    // Written even for 0, because the script's last line reads its exit code from it.
    setSideFile(path + ".exit", true, QByteArray::number(options.exitCode));
    setSideFile(path + ".quiet", !options.standardOutput, "1");
    QFile::remove(path + ".args");
    QFile::remove(path + ".pids");
    return path;
}

QStringList fakeYtDlpArgs(const QString& path) {
    QString text = QString::fromUtf8(test::readFile(path + ".args"));
    // Just the final newline goes, so an empty last argument survives: "/w\na\n\n" gives "/w", "a"
    // and "".
    if (text.endsWith('\n')) text.chop(1);
    // split would turn empty text into a list of one empty string.
    return text.isEmpty() ? QStringList{} : text.split('\n');
}

QList<qint64> fakeYtDlpPids(const QString& path) {
    QList<qint64> pids;
    // Empty text gives an empty list, so a caller can ask again until the ids are there.
    for (const QString& word : QString::fromUtf8(test::readFile(path + ".pids")).split(' ', Qt::SkipEmptyParts))
        pids << word.trimmed().toLongLong();
    return pids;
}

} // namespace vellor::fakes
