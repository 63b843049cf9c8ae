/*
 * Derives a song's placeholder colours and initial from its own data alone. The hash of the id
 * picks one of six colour pairs, so renaming a song keeps its colours.
 */
#include "app/library/SongRows.h"

#include "app/ui/Palette.h"

#include <QTextBoundaryFinder>


namespace vellor::library {

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // Unsigned matters: a signed byte of 0x80 or more would sign-extend and change the hash's
    // upper bits.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

int colorIndexForSong(const Song& song) { return static_cast<int>(fnv1a(song.id) % 6); }

std::pair<QColor, QColor> colorForSong(const Song& song) {
    using namespace ui::palette;
    static const ui::Rgb pairs[6][2] = {{systemGreen, systemTeal},  {systemPurple, systemPink},
                                        {systemOrange, systemRed},  {systemBlue, systemCyan},
                                        {systemIndigo, systemPurple}, {systemMint, systemGreen}};
    const auto& p = pairs[colorIndexForSong(song)];
    return {ui::toColor(p[0]), ui::toColor(p[1])};
}

QString initialOf(const QString& title) {
    if (title.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    // Cutting at a grapheme keeps an emoji or a letter with combining accents whole.
    const qsizetype end = finder.toNextBoundary();
    return title.left(end > 0 ? end : title.size());
}

} // namespace vellor::library
