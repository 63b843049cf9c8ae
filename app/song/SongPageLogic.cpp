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
    const int i = ((position % 8) + 8) % 8;
    return ui::toColor(colours[std::size_t(i)], 0.6);
}

std::int64_t structureTotalBars(const std::vector<SongSection>& structure) {
    if (structure.empty()) return 1;
    return std::max<std::int64_t>(1, structure.back().endBar);
}

double segmentWidth(const SongSection& section, std::int64_t totalBars, double available) {
    const double fraction = double(section.barCount()) / double(std::max<std::int64_t>(1, totalBars));
    const double width = available * fraction - 1;
    return std::isfinite(width) ? std::max(kMinSegmentWidth, width) : kMinSegmentWidth;
}

QString barRangeText(const SongSection& section) {
    return QStringLiteral("Bar %1–%2").arg(section.startBar).arg(section.endBar);
}

QString barCountText(const SongSection& section) { return QStringLiteral("(%1 bars)").arg(section.barCount()); }

} // namespace vellor::song
