/*
 * Turns a song's data into the texts, colours and widths the page shows, as functions that keep no
 * state between calls. The structure map is the involved part: segmentWidths shares the map out by
 * bars, with structureTotalBars as the divisor, then redistributes until small segments sit at a
 * floor and the rest fits.
 */
#include "app/song/SongPageLogic.h"

#include "app/ui/ChannelDisplay.h"
#include "app/ui/Palette.h"

#include <array>
#include <cmath>

namespace vellor::song {

std::vector<MetaBadge> metaBadges(const Song& song) {
    std::vector<MetaBadge> out;
    out.push_back({QStringLiteral("BPM"), ui::wholeBpmText(song.bpm)});
    if (song.key) out.push_back({QStringLiteral("KEY"), QString::fromStdString(*song.key)});
    out.push_back({QStringLiteral("TIME"), ui::metreText(song.timeSignature.beats, song.timeSignature.noteValue)});
    out.push_back({QStringLiteral("DURATION"), ui::formatTime(song.duration)});
    return out;
}

QString positionText(int bar, int beat) {
    // Widened to 64 bits before adding one, so the largest int does not overflow.
    return QStringLiteral("Bar %1 · Beat %2").arg(qint64(bar) + 1).arg(qint64(beat) + 1);
}

QString stemCounterText(int count) { return QString::number(count) + QLatin1Char('/') + QString::number(kMaxStems); }

QString instrumentSymbol(const QString& key) {
    if (key == QLatin1String("vocals")) return QStringLiteral("mic.fill");
    if (key == QLatin1String("bass")) return QStringLiteral("guitars");
    if (key == QLatin1String("drums")) return QStringLiteral("waveform.path");
    if (key == QLatin1String("guitar")) return QStringLiteral("guitars.fill");
    if (key == QLatin1String("piano")) return QStringLiteral("pianokeys");
    if (key == QLatin1String("click")) return QStringLiteral("metronome.fill");
    return QStringLiteral("music.note");
}

QColor sectionColor(int position) {
    using namespace ui::palette;
    static constexpr std::array<ui::Rgb, 8> colours{systemGreen, systemBlue, systemPurple, systemOrange,
                                                   systemPink,  systemCyan, systemMint,   systemIndigo};
    // The remainder keeps the dividend's sign, so the second step brings negatives into range: -1
    // gives -1, then 7, the last colour.
    const int i = ((position % 8) + 8) % 8;
    return ui::toColor(colours[std::size_t(i)], 0.6);
}

std::int64_t structureTotalBars(const std::vector<SongSection>& structure) {
    if (structure.empty()) return 1;
    // Never below 1, because segmentWidths divides by the result.
    return std::max<std::int64_t>(1, structure.back().endBar);
}

std::vector<double> segmentWidths(const std::vector<SongSection>& structure, double available) {
    const std::size_t n = structure.size();
    if (n == 0) return {};
    if (!std::isfinite(available)) available = 0;
    const double total = double(structureTotalBars(structure));
    // What each segment asks for, and what the map can give (1 pt gap each).
    std::vector<double> wanted(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = available * (double(structure[i].barCount()) / total) - 1;
        // A section with a zero or negative bar count asks for nothing instead of a negative
        // width.
        wanted[i] = std::isfinite(w) ? std::max(0.0, w) : 0.0;
    }
    const double budget = std::max(0.0, available - double(n));
    // At 100 wide, 20 sections leave a budget of 80 and so a floor of 4 instead of 12.
    const double floor = std::min(kMinSegmentWidth, budget / double(n));
    // Segments under the floor take it; the others share the rest in
    // proportion to what they ask, never above it. Each round fixes at least
    // one more segment at the floor or ends.
    std::vector<bool> atFloor(n, false);
    double scale = 1;
    // Sections of 1 and 19 bars at 100 wide ask 4 and 94 of a budget of 98. The first round puts
    // the 4 at the floor of 12, the second scales 94 by 86/94, giving 12 and 86. Counting to n
    // inclusive leaves a round to work out the scale again after the last segment is fixed.
    for (std::size_t round = 0; round <= n; ++round) {
        double floors = 0, asked = 0;
        for (std::size_t i = 0; i < n; ++i) (atFloor[i] ? floors : asked) += atFloor[i] ? floor : wanted[i];
        // With every segment at the floor nothing is asked, and the guard avoids dividing by zero.
        scale = asked > 0 ? std::min(1.0, std::max(0.0, budget - floors) / asked) : 1.0;
        bool moved = false;
        for (std::size_t i = 0; i < n; ++i)
            if (!atFloor[i] && wanted[i] * scale < floor) atFloor[i] = moved = true;
        if (!moved) break;
    }
    std::vector<double> widths(n);
    for (std::size_t i = 0; i < n; ++i) widths[i] = atFloor[i] ? floor : wanted[i] * scale;
    return widths;
}

QString barRangeText(const SongSection& section) {
    return QStringLiteral("Bar %1–%2").arg(section.startBar).arg(section.endBar);
}

QString barCountText(const SongSection& section) { return QStringLiteral("(%1 bars)").arg(section.barCount()); }

} // namespace vellor::song
