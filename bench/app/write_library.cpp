// Writes the app benchmarks' library into $XDG_DATA_HOME: the song "bench"
// (12 stems that pulse on every beat at 120 BPM in 4/4, SECONDS long) and
// SETLISTS setlists that play it ("Bench Set", "Bench Set 2", ...; 1 unless
// told).
//   vellor-bench-library [SECONDS [SETLISTS]] [--songs N] [--trims] [--big-mb M]
// --songs N   every setlist plays N songs: "bench" and N-1 short two-stem
//             songs ("bench-2", ...)
// --trims     every song has a trim file
// --big-mb M  one more setlist, "Big Set", of about M MB: the same songs
//             again and again, each entry with a mix of its own
#include "app/state/SetlistRecords.h"
#include "bench/engine/StemSong.h"
#include "engine/Models/TrimSettings.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Json.h"
#include "platform/core/LogStream.h"
#include "platform/core/Paths.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

using namespace vellor;

void write(const QString& path, const QByteArray& bytes) {
    if (Status s = writeFileAtomic(path, bytes); !s) throw std::runtime_error(s.error().toStdString());
}

void writeSetlist(const QString& folder, const PerformanceSetlist& set) {
    write(folder + "/" + QString::fromStdString(set.id) + ".json", json::toBytes(set.toFileText()));
}

std::vector<SetlistEntry> entriesOf(const std::vector<Song>& songs) {
    std::vector<SetlistEntry> entries;
    for (const Song& s : songs) entries.emplace_back(s.id, s.title, s.artist, s.bpm, s.duration, "");
    return entries;
}

// A setlist of about `megabytes` MB: the songs over and over, each entry
// with a saved mix of twelve channels and a line of notes.
PerformanceSetlist bigSetlist(const std::vector<Song>& songs, int megabytes) {
    MixerSnapshot mix;
    for (int c = 0; c < 12; ++c) {
        const QString channel = QStringLiteral("stem%1").arg(c);
        mix.stemVolumes[channel] = 0.8f;
        mix.stemMutes[channel] = false;
        mix.stemSolos[channel] = false;
    }
    mix.masterVolume = 1.0f;
    mix.clickEnabled = true;
    mix.clickVolume = 0.5f;
    mix.countInBars = 1;
    PerformanceSetlist set("Big Set");
    const std::string notes = "Watch the drummer for the last chorus; capo 2 on the acoustic.";
    const auto entry = [&](std::size_t i) {
        const Song& song = songs[i % songs.size()];
        SetlistEntry e(song.id, song.title, song.artist, song.bpm, song.duration, notes);
        e.mixerSnapshot = mix;
        return e;
    };
    const auto fileBytes = [&](std::size_t entries) {
        PerformanceSetlist s = set;
        for (std::size_t i = 0; i < entries; ++i) s.entries.push_back(entry(i));
        return s.toFileText().size();
    };
    const std::size_t perEntry = fileBytes(2) - fileBytes(1);
    const std::size_t count = std::size_t(megabytes) * 1024 * 1024 / perEntry;
    set.entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) set.entries.push_back(entry(i));
    return set;
}

} // namespace

int main(int argc, char** argv) {
    setLogStream(stderr);
    QCoreApplication app(argc, argv);
    std::vector<int> numbers;
    int songCount = 1, bigMegabytes = 0;
    bool trims = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--songs") && i + 1 < argc) songCount = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--big-mb") && i + 1 < argc) bigMegabytes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--trims")) trims = true;
        else numbers.push_back(std::atoi(argv[i]));
    }
    const int seconds = numbers.size() > 0 ? numbers[0] : 60;
    const int setlistCount = numbers.size() > 1 ? numbers[1] : 1;
    if (seconds <= 0 || setlistCount <= 0 || songCount <= 0 || bigMegabytes < 0 || numbers.size() > 2) {
        std::fputs("vellor-bench-library: SECONDS, SETLISTS and --songs must be positive whole numbers\n", stderr);
        return 1;
    }
    try {
        const QString songsDir = paths::songsDir(), setlists = paths::setlistsDir();
        QDir().mkpath(songsDir);
        QDir().mkpath(setlists);
        std::vector<Song> songs;
        for (int n = 1; n <= songCount; ++n) {
            const std::string id = n == 1 ? std::string("bench") : "bench-" + std::to_string(n);
            const std::string title = n == 1 ? std::string("Bench") : "Bench " + std::to_string(n);
            const int length = n == 1 ? seconds : 10;
            Song song = bench::writeStemSong(songsDir, id, title, n == 1 ? 12 : 2, length, bench::pulsingStems());
            song.artist = "Band";
            song.timeSignature = {4, 4};
            song.duration = length;
            const QString package = songsDir + "/" + QString::fromStdString(id) + ".vellor";
            write(package + "/song.json", json::toBytes(json::pretty(song.toJson())));
            if (trims)
                if (Status s = TrimSettings{1.0, length - 1.0}.save(package); !s)
                    throw std::runtime_error(s.error().toStdString());
            songs.push_back(std::move(song));
        }
        for (int i = 1; i <= setlistCount; ++i)
            writeSetlist(setlists, PerformanceSetlist(i == 1 ? std::string("Bench Set") : "Bench Set " + std::to_string(i),
                                                      entriesOf(songs)));
        if (bigMegabytes > 0) writeSetlist(setlists, bigSetlist(songs, bigMegabytes));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vellor-bench-library: %s\n", e.what());
        return 1;
    }
    return 0;
}
