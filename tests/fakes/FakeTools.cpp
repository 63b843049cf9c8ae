/*
 * Writes shell scripts that play python3 and pip3, and reads back the log of their calls.
 * writeScript puts a shebang and a logging line before a body; writePython adds option settings in
 * between, while the constructor writes the pip script that the Python ones copy into place when
 * they run. The log's path travels in an environment variable, so a process must start while the
 * object lives to be recorded in its file.
 */
#include "tests/fakes/FakeTools.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vellor::fakes {

namespace {

const char* kRecord = R"(LOG="${VELLOR_FAKE_LOG:-/dev/null}"
{ printf '%s' "$0"; for a in "$@"; do printf ' %s' "$a"; done; echo; } >> "$LOG"
)";

// Copying "$0" carries the option lines along, so an interpreter inside a venv behaves like its
// maker. The sed call takes "torch" from "import torch; print('ok')", its dots matching either
// kind of quote; other code gives an empty name and fails. A failed venv still leaves DIR/bin
// behind.
const char* kPython = R"(case "$1" in
-m)
  case "$2" in
  venv)
    dir="$3"
    mkdir -p "$dir/bin"
    if [ "$VENV_PYTHON" = 1 ]; then
      cp "$0" "$dir/bin/python3"
      cp "$0" "$dir/bin/python"
      if [ "$VENV_PIP" = 1 ]; then cp "$PIP_SOURCE" "$dir/bin/pip3"; fi
    else
      echo "Error: venv could not create the interpreter" >&2
      exit 1
    fi
    exit 0 ;;
  ensurepip)
    if [ "$ENSUREPIP" = 1 ]; then
      cp "$PIP_SOURCE" "$(dirname "$0")/pip3"
      echo "Successfully installed pip-23.0.1"
      exit 0
    fi
    echo "ensurepip is disabled in this Python" >&2
    exit 1 ;;
  esac ;;
-c)
  mod=$(printf '%s' "$2" | sed -n 's/^import \([A-Za-z0-9_.]*\); print(.ok.)$/\1/p')
  for m in $VELLOR_FAKE_MODULES; do
    if [ -n "$mod" ] && [ "$m" = "$mod" ]; then echo ok; exit 0; fi
  done
  echo "Traceback (most recent call last): ModuleNotFoundError: No module named '$mod'" >&2
  exit 1 ;;
esac
if [ "$2" = "--check" ]; then
  if [ "$VELLOR_FAKE_ANALYSER" = ok ]; then echo ok; exit 0; fi
  echo "analyser check failed: ${VELLOR_FAKE_ANALYSER:-VELLOR_ANALYZER is not set}" >&2
  exit 1
fi
echo "fake python: unexpected arguments" >&2
exit 2
)";

// The first package decides the outcome: "install torch torchaudio --index-url U" gives first
// "torch" and index "U". pkgs starts with a space, which is why the final messages have none
// before it. Being offline is checked first, then the failures, then the hang, and a command is
// created after those.
const char* kPip = R"([ "$1" = install ] || { echo "fake pip: unexpected arguments" >&2; exit 2; }
shift
pkgs=""
index=""
while [ $# -gt 0 ]; do
  case "$1" in
  --index-url) index="$2"; shift 2 ;;
  *) pkgs="$pkgs $1"; shift ;;
  esac
done
set -- $pkgs
first="$1"
if [ -n "$VELLOR_FAKE_PIP_OFFLINE" ]; then
  echo "WARNING: Retrying (Retry(total=4, connect=None, read=None, redirect=None, status=None)) after connection broken by 'NewConnectionError('<pip._vendor.urllib3.connection.HTTPSConnection object at 0x7f3a2c1d0e50>: Failed to establish a new connection: [Errno -2] Name or service not known')': /simple/$first/"
  printf 'ERROR: Could not find a version that satisfies the requirement %s (from versions: none)\n' "$first" >&2
  echo "ERROR: No matching distribution found for $first" >&2
  exit 1
fi
for f in $VELLOR_FAKE_PIP_FAIL; do
  if [ "$f" = cpu-torch ] && [ -n "$index" ]; then
    echo "ERROR: No matching distribution found for torch" >&2
    exit 1
  fi
  if [ "$f" = "$first" ]; then
    i=0
    while [ $i -lt 500 ]; do printf '%09d\n' $i; i=$((i+1)); done
    exit 1
  fi
done
if [ -n "$VELLOR_FAKE_PIP_HANG" ] && [ "$VELLOR_FAKE_PIP_HANG" = "$first" ]; then
  echo "Collecting $first"
  sleep 1000 &
  wait
fi
bindir=$(dirname "$0")
case "$first" in
demucs|yt-dlp) printf '#!/bin/sh\necho %s\n' "$first" > "$bindir/$first"; chmod +x "$bindir/$first" ;;
esac
if [ -n "$VELLOR_FAKE_PIP_SATISFIED" ]; then
  echo "Requirement already satisfied:$pkgs"
else
  echo "Successfully installed$pkgs"
fi
)";

QString flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

// Both values are read before the body replaces the variable. The flag tells an unset variable
// from an empty one, which qgetenv returns alike.
FakeTools::FakeTools(const QString& dir)
    : dir_(dir), oldLog_(qgetenv("VELLOR_FAKE_LOG")), hadLog_(qEnvironmentVariableIsSet("VELLOR_FAKE_LOG")) {
    QDir().mkpath(dir_);
    qputenv("VELLOR_FAKE_LOG", (dir_ + QStringLiteral("/calls.log")).toLocal8Bit());
    writeScript(pipSource(), QString::fromUtf8(kPip));
}

FakeTools::~FakeTools() {
    if (hadLog_) qputenv("VELLOR_FAKE_LOG", oldLog_);
    else qunsetenv("VELLOR_FAKE_LOG");
}

void FakeTools::writeScript(const QString& path, const QString& body) {
    // The shebang must be the first bytes, and the log line precedes the body so that calls which
    // exit early are recorded too.
    test::writeFile(path, (QStringLiteral("#!/bin/sh\n") + QString::fromUtf8(kRecord) + body).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup);
}

QString FakeTools::writePython(const QString& relativePath, const PythonOptions& options) {
    const QString path = dir_ + QLatin1Char('/') + relativePath;
    // Single quotes keep a path with spaces in one piece; dir must not contain a single quote.
    const QString settings = QStringLiteral("VENV_PYTHON=%1\nVENV_PIP=%2\nENSUREPIP=%3\nPIP_SOURCE='%4'\n")
                                 .arg(flag(options.venvMakesPython), flag(options.venvMakesPip),
                                      flag(options.ensurepipWorks), pipSource());
    writeScript(path, settings + QString::fromUtf8(kPython));
    return path;
}

QStringList FakeTools::calls() const {
    return QString::fromUtf8(test::readFile(dir_ + QStringLiteral("/calls.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void FakeTools::clearCalls() const { QFile::remove(dir_ + QStringLiteral("/calls.log")); }

} // namespace vellor::fakes
