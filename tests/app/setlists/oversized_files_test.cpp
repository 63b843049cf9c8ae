// Files far larger than anything the app reads whole (sparse, so they cost no
// disk): each is refused with a message before it is read. Every case runs
// in a child process under an address-space limit, so reading one whole
// would fail the case instead of filling the machine's memory.
#include "app/editor/EditorLogic.h"
#include "app/setlists/ArchiveDialogs.h"
#include "app/setlists/BulkImportModel.h"
#include "app/state/SongStateFiles.h"
#include "engine/Audio/InstrumentSampler.h"
#include "engine/MIDI/MIDIFileParser.h"
#include "engine/MIDI/MidiPart.h"
#include "platform/audio/AudioGraph.h"
#include "platform/core/Log.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vellor;
using namespace vellor::test;

namespace {

// A file of `size` bytes that starts with `head` and holds no data blocks
// past it (as `truncate` makes them).
void sparse(const QString& path, const QByteArray& head, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path, head);
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
}

// A WAV header (16-bit stereo, 44.1 kHz) whose data chunk claims `dataBytes`.
QByteArray wavHead(quint32 dataBytes) {
    QByteArray h;
    const auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xFF)); };
    const auto u16 = [&](quint16 v) { h.append(char(v & 0xFF)).append(char(v >> 8)); };
    h += "RIFF";
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    h += "data";
    u32(dataBytes);
    return h;
}

// Virtual memory the process holds now.
rlim_t addressSpaceNow() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Runs `refusal` in a child whose address space may grow by 256 MB at most:
// true when it returned a message containing `expected`. An allocation past
// the limit ends the child with a failure.
bool refusedInChild(const std::function<QString()>& refusal, const std::string& expected) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const rlim_t limit = addressSpaceNow() + rlim_t(256) * 1024 * 1024;
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_AS, &rl);
        int code = 3;
        try {
            const QString message = refusal();
            if (message.contains(QString::fromStdString(expected))) code = 0;
            else std::fprintf(stderr, "message: %s\n", message.toUtf8().constData());
        } catch (const std::bad_alloc&) {
            code = 4;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ChosenFile : public setlists::SongListDialog {
public:
    explicit ChosenFile(QString path) : path_(std::move(path)) {}
    void chooseSongList(setlists::FileChosen chosen) override { chosen(path_); }

private:
    QString path_;
};

TEST(OversizedFiles, AreRefusedWithAMessageBeforeTheyAreRead) {
    QTemporaryDir dir;
    const QString song = dir.filePath("song.vellor");
    sparse(song + "/parts/bass.mid", "MThd", qint64(2) << 30);
    sparse(song + "/samples/C3.wav", wavHead(300u << 20), qint64(300) << 20);
    sparse(song + "/stems/vocals.wav", wavHead(0x7FFFFFF0u), qint64(1900) << 20);
    sparse(song + "/lyrics.txt", "la la la ", qint64(15) << 20);
    sparse(dir.filePath("songs.txt"), "Song | Band\n", qint64(300) << 20);

    struct Case {
        const char* what;
        std::function<QString()> refusal;
        std::string expected;
    };
    const Case cases[] = {
        {"MIDI part",
         [&] {
             auto part = readMidiPart(QStringLiteral("bass"), song + "/parts/bass.mid", 120);
             return part ? QString() : part.error();
         },
         "2.0 GB, larger than the 4 MB allowed"},
        {"MIDI file at import",
         [&] {
             auto notes = MIDIFileParser::parse(song + "/parts/bass.mid");
             return notes ? QString() : notes.error();
         },
         "larger than the 4 MB allowed"},
        {"sample",
         [&] {
             LogCapture logs{true};
             audio::AudioGraph graph;
             InstrumentSampler sampler(graph, QStringLiteral("keys"));
             (void)sampler.loadSamples(song + "/samples");
             return logs.contains("sample left out (C3.wav: 300 MB, larger than the 32 MB allowed)")
                        ? QStringLiteral("refused")
                        : QString();
         },
         "refused"},
        {"analysis stem",
         [&] {
             LogCapture logs{true};
             QString refusal;
             const auto stem = editor::analysisStem(song, &refusal);
             return stem ? QString() : refusal;
         },
         "vocals.wav left out: 1.9 GB, larger than the 256 MB allowed"},
        {"lyrics",
         [&] {
             LogCapture logs{true};
             if (!songfiles::loadLyrics(song).isEmpty()) return QString();
             return QString::fromStdString(logs.lines().empty() ? std::string() : logs.lines().back());
         },
         "[Files] ⚠️ Left out song.vellor/lyrics.txt: 15 MB, larger than the 128 KB allowed"},
        {"song list",
         [&] {
             LogCapture logs{true};
             ChosenFile chosen(dir.filePath("songs.txt"));
             setlists::BulkImportModel model;
             model.setDialogs(&chosen);
             model.loadTextFile();
             return model.rawText().isEmpty() ? model.limitText() : QString();
         },
         "Could not read “songs.txt”: 300 MB, larger than the 256 KB allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(refusedInChild(c.refusal, c.expected));
    }
}

} // namespace
