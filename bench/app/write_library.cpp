// Writes the app benchmark's library into $XDG_DATA_HOME: the song "bench"
// (12 stems that pulse on every beat at 120 BPM in 4/4, SECONDS long) and
// SETLISTS setlists that play it ("Bench Set", "Bench Set 2", ...; 1 unless
// told).
//   vellor-bench-library [SECONDS [SETLISTS]]
#include "app/state/SetlistRecords.h"
#include "bench/engine/StemSong.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Json.h"
#include "platform/core/LogStream.h"
#include "platform/core/Paths.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    using namespace vellor;
    setLogStream(stderr);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int setlistCount = argc > 2 ? std::atoi(argv[2]) : 1;
    if (seconds <= 0 || setlistCount <= 0) {
        std::fputs("vellor-bench-library: SECONDS and SETLISTS must be positive whole numbers\n", stderr);
        return 1;
    }
    try {
        const QString songs = paths::songsDir(), setlists = paths::setlistsDir();
        QDir().mkpath(songs);
        QDir().mkpath(setlists);
        Song song = bench::writeStemSong(songs, "bench", "Bench", 12, seconds, bench::pulsingStems());
        song.artist = "Band";
        song.timeSignature = {4, 4};
        song.duration = seconds;
        if (Status s = writeFileAtomic(songs + "/bench.vellor/song.json", json::toBytes(json::pretty(song.toJson()))); !s)
            throw std::runtime_error(s.error().toStdString());
        for (int i = 1; i <= setlistCount; ++i) {
            const PerformanceSetlist set(i == 1 ? std::string("Bench Set") : "Bench Set " + std::to_string(i),
                                         {SetlistEntry(song.id, song.title, song.artist, 120.0, seconds, "")});
            if (Status s = writeFileAtomic(setlists + "/" + QString::fromStdString(set.id) + ".json",
                                           json::toBytes(set.toFileText()));
                !s)
                throw std::runtime_error(s.error().toStdString());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vellor-bench-library: %s\n", e.what());
        return 1;
    }
    return 0;
}
