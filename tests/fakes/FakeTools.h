#pragma once
// Fake command-line tools for tests: small /bin/sh scripts that append their
// command line to a log (one line per call: the program path, then each
// argument after a space) and act out what the real tool would leave behind.
//
// Fake python3 (writePython):
//   -m venv DIR        creates DIR/bin with copies of itself as python3 and
//                      python, and the fake pip3 (each as the options say);
//   -m ensurepip ...   puts the fake pip3 beside itself, or fails;
//   -c "import M; print('ok')"
//                      prints "ok" when M is listed in $VELLOR_FAKE_MODULES,
//                      else a traceback on stderr;
//   SCRIPT --check     prints "ok" when $VELLOR_FAKE_ANALYSER is "ok", else
//                      fails with a message on stderr.
// Fake pip3 ("install PKG... [--index-url URL]"):
//   prints "Successfully installed ..." (or "Requirement already satisfied"
//   when $VELLOR_FAKE_PIP_SATISFIED is set), and for "demucs" and "yt-dlp"
//   creates that command beside itself. $VELLOR_FAKE_PIP_FAIL lists what
//   fails: a package name (5,000 characters of output: lines "000000000"
//   to "000000499", exit 1, nothing created) or "cpu-torch" (an install with
//   --index-url fails without pip's success words). $VELLOR_FAKE_PIP_HANG
//   names a package whose install never ends.
#include <QString>
#include <QStringList>

namespace vellor::fakes {

struct PythonOptions {
    bool venvMakesPython = true; // "-m venv" leaves bin/python3
    bool venvMakesPip = true;    // ... and bin/pip3
    bool ensurepipWorks = true;
};

class FakeTools {
public:
    // dir holds the fakes and the log of calls; sets VELLOR_FAKE_LOG while alive.
    explicit FakeTools(const QString& dir);
    ~FakeTools();
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    // Writes a fake interpreter at dir/relativePath and returns its path.
    QString writePython(const QString& relativePath, const PythonOptions& options = {});
    // Writes an executable script with the given body at path (any place).
    static void writeScript(const QString& path, const QString& body);

    QString pipSource() const { return dir_ + QStringLiteral("/pip3"); }
    QString dir() const { return dir_; }
    // Every call so far, oldest first.
    QStringList calls() const;
    void clearCalls() const;

private:
    QString dir_;
    QByteArray oldLog_;
    bool hadLog_;
};

} // namespace vellor::fakes
